#pragma once

// bexo-qt: the Qt 6 Widgets front end.  A main window with File and
// Presets menus holds the plugin's own Qt UI or a generic panel of dials
// (control_panel.hpp), laid out by a flow layout (flow_layout.hpp).  This
// header has the Presets menu's entries; the File menu's entry that saves
// the whole state is in save_state_action.hpp; the window and the Frontend
// operations are in bexo_qt.cpp, which defines bexo_frontend.

#include <QAction>
#include <lilv/lilv.h>

class QMainWindow;
class QMenu;
struct Host;
struct StateHost;

/// One entry of the Presets menu; choosing it restores its preset.
class PresetAction : public QAction {
  Q_OBJECT

public:
  PresetAction(StateHost* host, const LilvNode* preset, QMenu* menu);
  ~PresetAction() override;

public slots:
  void presetChosen();

private:
  StateHost* host;
  LilvNode* preset; ///< Our own copy.
};

/// Sink for scan_presets: adds one PresetAction to the menu in `data`.
int appendPresetAction(StateHost* host, const LilvNode* preset, const LilvNode* label, void* data);

/// Shows the generic panel as the window's contents in place of the
/// plugin's own UI, whose process ended.
void showGenericPanel(Host* host, QMainWindow* window);
