// The arguments of `tracera`: the sub-command, its class and instruction, and
// the options of a run (scene, machine settings and faults, host
// installation, output files, dialog input).
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace apps {

// Exit codes of the command line.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,       // the command ran and did not measure (or a file could not be written)
  kExitUsage = 2,        // the arguments were wrong
  kExitBadInput = 3,     // a scene or installation that cannot be used
  kExitTimeout = 4,      // the host was never told that the command finished
  kExitOutOfTolerance = 5,  // everything was measured and a characteristic lies outside its tolerance
};

// The longest --timeout: a week, in seconds.
inline constexpr double kMaxTimeoutSeconds = 7 * 24 * 3600;

enum class SubCommand { Help, Version, List, Run, Program, Evaluate };

// What the arguments asked for.
struct Arguments {
  SubCommand command = SubCommand::Help;
  QString helpTopic;                // `tracera help CLASS` / `tracera list CLASS`
  QString className;                // as typed
  QString instruction;              // exactly as typed
  QString sceneFile;                // --scene
  QJsonObject machine;              // settings and faults from options, as scene keys (checked)
  QJsonValue noise;                 // --noise: the probing noise of every feature (undefined: the scene's)
  QJsonObject sceneKeys;            // --set KEY=VALUE: top-level scene keys
  QStringList machineOptionsGiven;  // the options behind `machine` and `sceneKeys`, for the report
  QString workDirectory;            // --work (empty: the default)
  QString installDirectory;         // --install (an existing host installation)
  QString transcriptFile;           // --transcript
  QString plotFile;                 // --plot
  QString reportFile;               // --report (JSON; "-" is standard output)
  QString resultsDirectory;         // --results (empty: a dated folder in the work folder)
  QString values;                   // --values for a setup dialog
  bool valuesGiven = false;
  bool cancel = false;              // --cancel a setup dialog
  bool show = false;                // --show: visible windows
  bool quiet = false;               // --quiet: only the result lines
  bool bus = false;                 // --bus: the agent in a process of its own, over the session bus
  double timeoutSeconds = 120;      // --timeout
  QString programFile;              // `tracera program FILE`
  bool stopOnError = false;         // --stop-on-error: a program stops at its first failing command
  QString evaluateKind;             // `tracera evaluate KIND POINTS`
  QString pointsFile;
  double gaussianCutoff = 0;        // --gaussian (0: no filter)
};

// The result of parsing: the arguments, or a message for a usage error.
struct ParseResult {
  Arguments args;
  QString error;  // non-empty: print it with a hint and exit kExitUsage
};

// Parses argv without its program name. Options may stand anywhere after
// `run`; "--" ends them (for an instruction that starts with "-").
ParseResult ParseArguments(const QStringList& argv);

// The text of `tracera --help`.
QString UsageText();
// One line pointing a user at --help, for usage errors.
QString UsageHint();

// The folder tracera sets its own host installation up in when neither
// --work nor --install is given.
QString DefaultWorkDirectory();

}  // namespace apps
