/*
 * Builds bexo-qt's option parser and uses it in two passes. answerInformationRequest scans the raw
 * argv for a help or version option before any Qt application exists: it prints the version
 * directly, or prints the help text under a bare QCoreApplication. readCommandLine then parses
 * QCoreApplication::arguments(), so it needs an application object, and copies the values into a
 * CommandLine. Each pass builds its own Parser, so the help text and the accepted options come
 * from one definition.
 */
#include "qt/command_line.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {

struct Parser {
  Parser() {
    parser.setApplicationDescription(
        QStringLiteral("Run an LV2 plugin as a JACK client, with its own Qt user interface or a "
                       "panel of dials."));
    // In this mode everything after the first positional argument is taken as positional too, so
    // options after PLUGIN_STATE are not parsed as options.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(midiMap);
    parser.addOption(oscPort);
    parser.addOption(oscHost);
    parser.addPositionalArgument(
        QStringLiteral("PLUGIN_STATE"),
        QStringLiteral("A plugin URI, a preset URI, a state file, or a folder in which a state was "
                       "saved. Qt's own options come before it."),
        QStringLiteral("PLUGIN_STATE"));
  }

  QCommandLineParser parser;
  // Qt's own help option would offer "--help-all", whose list of Qt's GUI
  // options needs a display.
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Print this help and exit.")};
  // -V as in bexo-gtk, where -v is not taken either.
  QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")},
                             QStringLiteral("Print the version and exit.")};
  QCommandLineOption midiMap{
      QStringLiteral("midi-map"),
      QStringLiteral("Map a MIDI controller of the \"midi-control\" input to a control, as "
                     "SYMBOL=CC or SYMBOL=CC/CHANNEL (CC 0-119, CHANNEL 1-16); repeatable."),
      QStringLiteral("MAPPING")};
  QCommandLineOption oscPort{QStringLiteral("osc-port"),
                             QStringLiteral("Take OSC messages on this UDP and TCP port."),
                             QStringLiteral("PORT")};
  QCommandLineOption oscHost{
      QStringLiteral("osc-host"),
      QStringLiteral("Listen for OSC on this address, not the loopback one."),
      QStringLiteral("ADDRESS")};
};

bool isInformationOption(const char* arg) {
  for (const char* option : {"-h", "--help", "-V", "--version"}) {
    if (std::strcmp(arg, option) == 0) {
      return true;
    }
  }
  return false;
}

} // namespace

bool answerInformationRequest(int argc, char** argv) {
  const char* request = nullptr;
  // The scan stops at "--" or at the first information option, and that first one decides: "-V
  // --help" prints only the version.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0 && !request; ++i) {
    request = isInformationOption(argv[i]) ? argv[i] : nullptr;
  }
  if (!request) {
    return false;
  }
  if (std::strcmp(request, "-V") == 0 || std::strcmp(request, "--version") == 0) {
    std::printf("bexo-qt %s\n", BEXO_VERSION);
    return true;
  }
  // The usage line names the program as it was started; a core
  // application needs no display.
  int coreArgc = 1;
  // coreArgc is 1, so the core application sees only the program name, which helpText uses for the
  // usage line, and none of the options.
  const QCoreApplication core(coreArgc, argv);
  const Parser p;
  std::fputs(p.parser.helpText().toLocal8Bit().constData(), stdout);
  return true;
}

bool readCommandLine(CommandLine* line, QByteArray* error) {
  Parser p;
  // parse, unlike process, returns false for an unknown option and leaves the reporting to the
  // caller.
  if (!p.parser.parse(QCoreApplication::arguments())) {
    *error = p.parser.errorText().toLocal8Bit();
    return false;
  }
  const QStringList positional = p.parser.positionalArguments();
  // Only the first positional argument is kept; none gives an empty argument.
  line->argument = positional.isEmpty() ? QByteArray() : positional.constFirst().toLocal8Bit();
  // values gives every --midi-map in command-line order, so repeated mappings are all kept.
  for (const QString& mapping : p.parser.values(p.midiMap)) {
    line->midiMaps.append(mapping.toLocal8Bit());
  }
  // An option that was not given yields an empty value, which CommandLine reads as no OSC server
  // or the loopback address.
  line->oscPort = p.parser.value(p.oscPort).toLocal8Bit();
  line->oscHost = p.parser.value(p.oscHost).toLocal8Bit();
  return true;
}
