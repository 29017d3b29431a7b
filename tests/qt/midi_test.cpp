// bexo-qt's MIDI control with an open host on the private JACK server: the
// command line's mapping moves the dial when a client of the test sends the
// controller; the dial's context menu learns a controller and forgets it;
// "MIDI Controls" lists, removes and learns mappings, and Escape there stops
// the learning.  Screenshots of the learning dial and of the list go to the
// build's artifacts directory.

#include "fixtures/controls/controls_ports.hpp"
#include "harness/jack_world.hpp"
#include "harness/wait_for.hpp"
#include "qt/midi_controls.hpp"
#include "qt_host.hpp"
#include "state/midi_mappings.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

class QtMidi : public QtHostTest {
protected:
  // The menu, the window's MIDI parts and the panel, as bexo-qt makes them,
  // and a client of the test's own on the MIDI control input.
  void start(const char* option) {
    ASSERT_EQ(open("urn:bexo:test:controls", option), 0);
    window_owner = std::make_unique<QMainWindow>(); // once the application exists
    QMainWindow& window = *window_owner;
    file = window.menuBar()->addMenu(QStringLiteral("&File"));
    addMidiControlsAction(&host(), &window, file);
    window.setCentralWidget(makeControlPanel(&host()));
    window.resize(900, 700);
    ASSERT_EQ(rig->activate(), 0);
    ASSERT_TRUE(source.ok() && source.activate());
    ASSERT_TRUE(connect_ports(source.client, source.midi_name(0),
                              jack_port_name(rig->backend.midi_control)));
    gain = static_cast<Controller*>(host().ports[controls::Gain].widget);
    ASSERT_NE(gain, nullptr);
  }

  // Sends a controller and updates until `done` holds.  The audio thread
  // reads its MIDI before it takes what the UI side sent in the same cycle,
  // so a cycle or two pass first for a change just made (a learn).
  bool send(uint8_t status, uint8_t controller, uint8_t value, const std::function<bool()>& done) {
    const uint64_t until = source.cycles.load() + 2;
    return wait_for([&] { return source.cycles.load() >= until; }) &&
           source.queue_midi(0, 0, {status, controller, value}) && update_until(done);
  }

  bool update_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return wait_for(
        [&] {
          periodic_update(&host());
          showMidiMappings(&host(), window_owner.get());
          return done();
        },
        limit, 5ms);
  }

  Control* control(const char* symbol) { return find_control_by_symbol(&host().controls, symbol); }

  // Opens the dial's context menu and chooses the entry whose text starts
  // with `entry`, as a right click and a click on it do.
  void choose_from_menu(const QString& entry) {
    QTimer::singleShot(0, [entry] {
      QWidget* popup = QApplication::activePopupWidget();
      auto* menu = qobject_cast<QMenu*>(popup);
      ASSERT_NE(menu, nullptr) << "no context menu";
      for (QAction* action : menu->actions()) {
        if (action->text().startsWith(entry)) {
          action->trigger();
        }
      }
      menu->close();
    });
    gain->midiMenuRequested(QPoint(20, 20));
  }

  void save(QWidget* widget, const char* name) {
    widget->grab().save(QStringLiteral(BEXO_ARTIFACTS_DIR "/%1.png").arg(name));
  }

  void TearDown() override {
    window_owner.reset(); // its widgets hold nodes of the host's world
    QtHostTest::TearDown();
  }

  std::unique_ptr<QMainWindow> window_owner;
  QMenu* file = nullptr;
  Source source{0, 1};
  Controller* gain = nullptr;
};

TEST_F(QtMidi, AMappedControllerTurnsTheDialAndTheMenuLearnsAndForgets) {
  start("--midi-map=gain=7");
  EXPECT_EQ(gain->midiMarkWidget()->text(), "CC 7");
  ASSERT_TRUE(send(0xB0, 7, 127, [&] { return gain->dialValue() == 2.0f; }));

  choose_from_menu("Learn MIDI Control");
  EXPECT_EQ(gain->midiMarkWidget()->text(), midi_learning_mark);
  EXPECT_EQ(gain->midiMarkWidget()->toolTip(), midi_learning_label);
  save(window_owner.get(), "bexo-qt-midi-learning");
  ASSERT_TRUE(send(0xB1, 10, 0,
                   [&] { return midi_mapping_of(&host(), control("gain")).controller == 10; }));
  EXPECT_EQ(gain->midiMarkWidget()->text(), "CC 10 (channel 2)");
  EXPECT_EQ(gain->dialValue(), 0.0f) << "the controller that was learned also sets the control";
  ASSERT_TRUE(send(0xB0, 7, 127, [] { return true; }));
  update_until([] { return false; }, 300ms); // a while, for a change that must not come
  EXPECT_EQ(gain->dialValue(), 0.0f) << "controller 7 was the gain's until it learned another";

  choose_from_menu("Forget MIDI Control (CC 10)");
  EXPECT_EQ(gain->midiMarkWidget()->text(), "");
  EXPECT_EQ(midi_mappings_text(&host()), "");
}

TEST_F(QtMidi, MidiControlsListsRemovesAndLearnsAndEscapeStopsLearning) {
  start("--midi-map=gain=7/3");
  file->actions().constFirst()->trigger();
  auto* dialog = window_owner->findChild<MidiControlsDialog*>(QStringLiteral("midiControls"));
  ASSERT_NE(dialog, nullptr);
  auto* table = dialog->findChild<QTableWidget*>();
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->item(0, 0)->text(), "Gain");
  EXPECT_EQ(table->item(0, 1)->text(), "CC 7 (channel 3)");
  dialog->resize(420, 320);
  save(dialog, "bexo-qt-midi-controls");

  table->selectRow(0);
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == "&Remove") {
      button->click();
    }
  }
  EXPECT_EQ(table->rowCount(), 0);
  EXPECT_EQ(midi_mappings_text(&host()), "");

  // Learning from the list, with no panel needed.
  auto* controls = dialog->findChild<QComboBox*>();
  controls->setCurrentIndex(controls->findText(QStringLiteral("Mute")));
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == "&Learn") {
      button->click();
    }
  }
  EXPECT_EQ(midi_mapping_learning(&host()), control("mute"));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(dialog, &escape);
  EXPECT_EQ(midi_mapping_learning(&host()), nullptr) << "Escape stops the learning";
  EXPECT_TRUE(dialog->isVisible()) << "and only a second Escape closes the window";

  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == "&Learn") {
      button->click();
    }
  }
  ASSERT_TRUE(send(0xB0, 64, 127, [&] { return table->rowCount() == 1; }));
  EXPECT_EQ(table->item(0, 0)->text(), "Mute");
  EXPECT_EQ(table->item(0, 1)->text(), "CC 64 (channel 1)");
}

} // namespace
