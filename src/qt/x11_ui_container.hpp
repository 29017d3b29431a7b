#pragma once

// A plugin's X11 UI inside the main window.  suil has no wrapper into Qt 6,
// so bexo-qt embeds such a UI itself: the UI makes its window as a child of
// this widget's own X window, and the widget passes sizes both ways (the
// UI's requests through the ui:resize feature, the user's resizing through
// the UI's resize interface and the child window's geometry).

#include <QSize>
#include <QWidget>

struct Host;

class X11UiContainer : public QWidget {
public:
  /// The UI type this widget embeds.
  static constexpr char uiType[] = "http://lv2plug.in/ns/extensions/ui#X11UI";

  /// Whether windows of the display can be embedded at all: under X11 only.
  static bool available();

  explicit X11UiContainer(Host* host, QWidget* parent = nullptr);

  /// Instantiates the host's UI in this widget; false when suil could not
  /// (the widget is then of no use).
  bool embed();

  QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

  /// Instantiates the host's UI with the X window `parent` to go into;
  /// returns the UI's own window inside it, or 0 when the UI could not be
  /// made.  This widget's type makes an X11 UI through suil.
  virtual unsigned long makeUi(unsigned long parent);

  /// The UI asks for `size`, in device-independent pixels.
  void takeUiSize(QSize size);

  Host* host;

private:
  static int requestResize(void* handle, int width, int height);
  void takeChildSizeLimits();
  QSize childWindowSize() const;

  unsigned long child = 0; ///< The UI's window.
  QSize uiSize;            ///< In device-independent pixels.
  bool resizable = true;
};
