#pragma once

// One dial of the generic panel: a flat group box titled with the port's
// name, holding the value's text above a QDial, and below it the MIDI
// controller that drives it, with a context menu to learn or forget one.

#include <QGroupBox>
#include <QString>
#include <map>
#include <vector>

class QDial;
class QLabel;
class QVBoxLayout;
struct Control;
struct Host;
struct Port;

/// A dial with a value text for one control port of the generic panel.
/// Turning it sets the port's control, which sends the value to the plugin;
/// showValue moves it without sending anything.
class Controller : public QGroupBox {
  Q_OBJECT

public:
  Controller(Host* host, Port* port, QWidget* parent = nullptr);

  void applyRange(float min, float max);
  void showValue(float value);
  float dialValue() const;
  QString valueText(float value);
  int textWidth(const QString& text) const;

  QDial* dialWidget() const { return dial; }
  QLabel* valueLabelWidget() const { return valueLabel; }
  /// The mark of its MIDI mapping; null when no controller can drive it.
  QLabel* midiMarkWidget() const { return midiMark; }

  /// Show what controller drives the control, or that it waits for one.
  void showMidiMapping();

public slots:
  void dialChanged(int value);
  /// The context menu: "Learn MIDI Control", and "Forget MIDI Control
  /// (CC n)" when mapped.
  void midiMenuRequested(const QPoint& position);

private:
  void readScalePoints();
  void addMidiMark(QVBoxLayout* layout);
  void setTitleAndToolTip();

  QDial* dial;
  Host* host;
  Port* port;
  Control* control; ///< The port's control, which a turn of the dial sets.
  QLabel* valueLabel;
  QLabel* midiMark = nullptr;
  QString portName;
  int stepCount = 10000;
  float rangeMax = 1.0f;
  float rangeMin = 0.0f;
  bool integerMode = false;
  bool enumMode = false;
  bool logMode = false;
  std::vector<float> scaleValues;
  std::map<float, QString> scaleLabels;
};
