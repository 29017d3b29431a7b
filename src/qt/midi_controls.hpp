#pragma once

// MIDI mappings in bexo-qt: the "MIDI Controls" window, which lists every
// mapping with a way to remove it and learns new ones without a panel (with
// the plugin's own UI shown), and what keeps each dial's mark, that window
// and the Escape key that stops learning up to date with the host's
// mappings.  Main thread only.

#include <QDialog>
#include <QObject>
#include <cstdint>

class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class QShortcut;
class QTableWidget;
struct Host;

/// The "MIDI Controls" window.
class MidiControlsDialog : public QDialog {
  Q_OBJECT

public:
  MidiControlsDialog(Host* host, QWidget* parent);

  /// Show the host's mappings and what learning waits for.
  void refresh();

protected:
  /// Escape stops learning first, and closes the window only when nothing
  /// waits.
  void keyPressEvent(QKeyEvent* event) override;

private slots:
  void removeChosen();
  void learnChosen();

private:
  Host* host;
  QTableWidget* table;
  QComboBox* controls;
  QLabel* status;
};

/// Add "MIDI Controls..." to `fileMenu`, and what keeps the window's
/// parts up to date with the mappings, to `window`.
void addMidiControlsAction(Host* host, QMainWindow* window, QMenu* fileMenu);

/// Bring the dials' marks, the "MIDI Controls" window and the Escape key of
/// `window` (the main window, or any widget inside it) up to date with the
/// host's mappings, if they changed since they were last shown.
void showMidiMappings(Host* host, QWidget* window);
