#pragma once

// A plugin's GTK 2 UI inside the main window, in bexo-qt's own process.
// GTK 2 comes from a module of the project's (gtk2_ui/), loaded the first
// time such a UI is shown; the UI's widget goes into a GtkPlug whose
// window is a child of this widget's X window, and the plug's window is
// then embedded as an X11 UI's is.  The UI runs in-process, so it gets
// instance-access and data-access, which UIs such as Calf's draw their
// graphs with.

#include "qt/x11_ui_container.hpp"

class Gtk2UiContainer : public X11UiContainer {
public:
  /// The UI type this widget embeds.
  static constexpr char uiType[] = "http://lv2plug.in/ns/extensions/ui#GtkUI";

  /// Why GTK 2 UIs cannot be shown in this process, as a phrase for the
  /// log, or null when they can: under X11 only, with the module
  /// installed, and never once GTK 3 is loaded (Qt's GTK platform theme
  /// loads it), since the two cannot share a process.
  static const char* refusal();

  using X11UiContainer::X11UiContainer;
  ~Gtk2UiContainer() override;

protected:
  unsigned long makeUi(unsigned long parent) override;

private:
  static void sizeRequested(void* data, int width, int height);

  void* plug = nullptr; ///< The GtkPlug that holds the UI's widget.
};
