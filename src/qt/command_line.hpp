#pragma once

// bexo-qt's command line: Qt's own options, which QApplication takes,
// "--help", "--version", "--midi-map", "--osc-port", "--osc-host", and the
// one plugin-or-state argument.

#include <QByteArray>
#include <QList>

/// What bexo-qt's own options and its argument ask for.
struct CommandLine {
  QByteArray argument;        ///< The plugin or state to open; empty for none.
  QList<QByteArray> midiMaps; ///< Each --midi-map's "SYMBOL=CC[/CHANNEL]", in order.
  QByteArray oscPort;         ///< --osc-port's port; empty for no OSC server.
  QByteArray oscHost;         ///< --osc-host's address; empty for the loopback one.
};

/// Answer "--help" and "--version" (or "-h", "-V") wherever they stand
/// before a "--", on the standard output stream and without a display, so
/// that they work on a console.  Returns whether one was answered.
bool answerInformationRequest(int argc, char** argv);

/// Read the arguments that QApplication left into `line`.  Everything after it
/// is ignored; "--" ends the options, so that a path starting with "-" can
/// follow.  Returns false, with the reason in `error`, for an option that
/// neither Qt nor bexo-qt knows.
bool readCommandLine(CommandLine* line, QByteArray* error);
