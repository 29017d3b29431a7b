#pragma once

// The File menu's "Save As...": the plugin's whole state saved into a
// directory the user picks.

#include <QAction>

class QWidget;
struct StateHost;

/// Saves the plugin's whole state into a directory the user picks; one
/// that holds other files is written into only after the user agreed.  A
/// failed save says why in the log.
class SaveStateAction : public QAction {
  Q_OBJECT

public:
  SaveStateAction(StateHost* host, QWidget* window);

public slots:
  void saveChosen();

private:
  StateHost* host;
  QWidget* window;
};
