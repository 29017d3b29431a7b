/*
 * Keeps the Qt side of MIDI mappings in step with the host. addMidiControlsAction attaches a named
 * MidiMappingsView to the main window; it holds the Escape shortcut, the single dialog and the
 * value of the host's midi_map_changes last shown. showMidiMappings finds that view from any
 * widget. Only when the counter has moved does it refresh each Controller's mark, enable or
 * disable Escape, and refresh the dialog. Each place here that learns or forgets a mapping calls
 * showMidiMappings afterwards.
 */
#include "qt/midi_controls.hpp"

#include "engine/midi_map.hpp"
#include "host/host.hpp"
#include "qt/controller.hpp"
#include "state/control.hpp"
#include "state/midi_mappings.hpp"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Falls back to the symbol when the control has no label, and to an empty text when it has
// neither.
QString nameOf(const Control* control) {
  const LilvNode* name = control->label ? control->label.get() : control->symbol.get();
  return QString::fromUtf8(name ? lilv_node_as_string(name) : "");
}

constexpr char viewName[] = "bexoMidiMappingsView";

// The main window's record of what it shows of the mappings, found by its
// name.
class MidiMappingsView : public QObject {
public:
  // Parented to the window, so the view is deleted with it and findChild can reach it.
  MidiMappingsView(Host* host, QMainWindow* window)
      : QObject(window), host(host), escape(new QShortcut(QKeySequence(Qt::Key_Escape), window)) {
    setObjectName(QString::fromLatin1(viewName));
    // Only while a control waits, so that Escape reaches a plugin's UI
    // otherwise.
    escape->setEnabled(false);
    // A null control ends learning; the refresh that follows disables this shortcut again.
    QObject::connect(escape, &QShortcut::activated, this, [host, window] {
      midi_mapping_learn(host, nullptr);
      showMidiMappings(host, window);
    });
  }

  Host* host;
  QShortcut* escape;
  // QPointer turns null once the dialog is deleted, so the action then makes a new one; closing
  // only hides it, and the same dialog is shown again.
  QPointer<MidiControlsDialog> dialog;
  uint64_t shown = 0; ///< The host's midi_map_changes when last shown.
};

MidiMappingsView* viewOf(QWidget* widget) {
  // From a widget in the dialog, window() is the dialog, whose parent leads to the main window;
  // the main window has no parent and stays as it is.
  QWidget* window = widget ? widget->window() : nullptr;
  // The dialog's parent is the main window, which has the view.
  if (window && window->parentWidget()) {
    window = window->parentWidget()->window();
  }
  // Only direct children are searched, as the view is parented to the main window itself; the name
  // is what identifies the view for the static_cast.
  return window ? static_cast<MidiMappingsView*>(window->findChild<QObject*>(
                      QString::fromLatin1(viewName), Qt::FindDirectChildrenOnly))
                : nullptr;
}

void showMarks(Host* host) {
  for (Port& port : host->ports) {
    // Ports without a widget are skipped; any widget set here is taken to be a Controller.
    if (auto* controller = static_cast<Controller*>(port.widget)) {
      controller->showMidiMapping();
    }
  }
}

} // namespace

MidiControlsDialog::MidiControlsDialog(Host* host, QWidget* parent)
    : QDialog(parent), host(host), table(new QTableWidget(0, 2)), controls(new QComboBox()),
      status(new QLabel()) {
  setObjectName(QStringLiteral("midiControls"));
  setWindowTitle(QStringLiteral("MIDI Controls"));
  table->setHorizontalHeaderLabels({QStringLiteral("Control"), QStringLiteral("Controller")});
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Only controls that midi_target_refusal accepts are offered; each item's data is the target id
  // that learnChosen maps back to a control.
  for (const ControlPtr& control : host->controls.controls) {
    if (!midi_target_refusal(host, control.get())) {
      controls->addItem(nameOf(control.get()), midi_target_of(host, control.get()));
    }
  }
  auto* remove = new QPushButton(QStringLiteral("&Remove"));
  auto* learn = new QPushButton(QStringLiteral("&Learn"));
  auto* close = new QPushButton(QStringLiteral("&Close"));
  connect(remove, &QPushButton::clicked, this, &MidiControlsDialog::removeChosen);
  connect(learn, &QPushButton::clicked, this, &MidiControlsDialog::learnChosen);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  auto* learnRow = new QHBoxLayout();
  learnRow->addWidget(new QLabel(QStringLiteral("Map")));
  learnRow->addWidget(controls, 1);
  learnRow->addWidget(learn);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(remove);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table);
  layout->addLayout(buttons);
  layout->addLayout(learnRow);
  layout->addWidget(status);
  refresh();
}

void MidiControlsDialog::refresh() {
  // The table is rebuilt from nothing each time, so rows match the host's current mappings, and
  // any selection is lost.
  table->setRowCount(0);
  for (const ControlPtr& control : host->controls.controls) {
    const MidiBinding binding = midi_mapping_of(host, control.get());
    if (binding.controller == midi_none) {
      continue;
    }
    const int row = table->rowCount();
    table->insertRow(row);
    auto* name = new QTableWidgetItem(nameOf(control.get()));
    // The target id kept in UserRole lets removeChosen find the control from a selected row.
    name->setData(Qt::UserRole, midi_target_of(host, control.get()));
    table->setItem(row, 0, name);
    table->setItem(row, 1,
                   new QTableWidgetItem(QString::fromStdString(midi_binding_label(binding))));
  }
  const Control* learning = midi_mapping_learning(host);
  status->setText(learning ? nameOf(learning) + QStringLiteral(": ") + midi_learning_label
                           : QString());
}

void MidiControlsDialog::keyPressEvent(QKeyEvent* event) {
  // When nothing waits, the base class handles Escape, which closes the dialog.
  if (event->key() == Qt::Key_Escape && midi_mapping_learning(host)) {
    midi_mapping_learn(host, nullptr);
    showMidiMappings(host, this);
    return;
  }
  QDialog::keyPressEvent(event);
}

void MidiControlsDialog::removeChosen() {
  // The selected rows' target ids are collected first; an id that no longer names a control is
  // skipped.
  QList<uint32_t> targets;
  for (const QModelIndex& index : table->selectionModel()->selectedRows()) {
    targets.append(table->item(index.row(), 0)->data(Qt::UserRole).toUInt());
  }
  for (const uint32_t target : targets) {
    if (Control* control = midi_target_control(host, target)) {
      midi_mapping_forget(host, control); // a failure says why in the log
    }
  }
  // A single refresh after all removals updates the marks, the table and Escape.
  showMidiMappings(host, this);
}

void MidiControlsDialog::learnChosen() {
  Control* control = midi_target_control(host, controls->currentData().toUInt());
  // Null when the combo box is empty, and then nothing is learned.
  if (control) {
    midi_mapping_learn(host, control);
    showMidiMappings(host, this);
  }
}

void addMidiControlsAction(Host* host, QMainWindow* window, QMenu* fileMenu) {
  auto* view = new MidiMappingsView(host, window);
  auto* action = new QAction(QStringLiteral("&MIDI Controls..."), window);
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  action->setStatusTip(QStringLiteral("List, remove and learn the MIDI controllers of controls"));
  QObject::connect(action, &QAction::triggered, window, [host, window, view] {
    // A dialog is made on first use, or after the previous one was deleted, and then reused.
    if (!view->dialog) {
      view->dialog = new MidiControlsDialog(host, window);
    }
    view->dialog->show();
    view->dialog->raise();
    view->dialog->activateWindow();
  });
  fileMenu->addAction(action);
}

void showMidiMappings(Host* host, QWidget* window) {
  MidiMappingsView* view = viewOf(window);
  // The change counter makes repeated calls cheap: nothing is redrawn unless a mapping or the
  // learning state moved it since the last call.
  if (!view || view->shown == host->midi_map_changes) {
    return;
  }
  view->shown = host->midi_map_changes;
  view->escape->setEnabled(midi_mapping_learning(host) != nullptr);
  showMarks(host);
  if (view->dialog) {
    view->dialog->refresh();
  }
}
