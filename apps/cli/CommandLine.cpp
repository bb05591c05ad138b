/*
 * Parses tracera's command line into Arguments and builds its usage text. ParseArguments walks
 * argv once, separating positional words from options. It then picks the subcommand from the first
 * positional word and checks which options go with it. Machine options come from one table that
 * drives both the usage text and the parsing. Each value is converted according to its ValueKind
 * and checked by loading a small scene overlay through the scene reader. Only then is it merged
 * into the machine object; the noise is kept separately. Values given with --set go into sceneKeys
 * without this check.
 */
#include "apps/cli/CommandLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <vector>

#include "sim/Scene.h"

namespace apps {

namespace {

// How an option's value goes into the scene.
enum class ValueKind {
  Number,      // one number
  Numbers,     // a comma-separated list of numbers (fixed count when count > 0)
  Integers,    // a comma-separated list of whole numbers
  Flag,        // no value: sets the key to true
  FlagFalse,   // no value: sets the key to false
  Text,        // one text
  Append,      // a text appended to a list (the option may repeat)
};

// A machine setting or fault that an option sets in the scene.
struct MachineOption {
  const char* name;     // without "--"
  const char* metavar;  // "" for a flag
  ValueKind kind;
  int count;            // values expected for Numbers (0: any)
  const char* key;      // the scene key
  const char* help;
};

// Each option writes one key of the scene's "machine" object; a scene file
// may set the same keys.
const std::vector<MachineOption>& MachineOptions() {
  // The table order is the order the usage text shows. A count of 1 with Integers stores a single
  // number rather than a list, e.g. --latency.
  static const std::vector<MachineOption> options = {
      {"probe-diameter", "D", ValueKind::Number, 1, "probeDiameter", "probe ball diameter (PR)"},
      {"deflection", "D", ValueKind::Number, 1, "deflection", "soft probe deflection (KD)"},
      {"k1", "V", ValueKind::Number, 1, "k1", "K1 setting"},
      {"speeds", "V1,V2", ValueKind::Numbers, 2, "speeds", "first and second scan speed (KS)"},
      {"sd", "V", ValueKind::Number, 1, "sd", "speed setting SD"},
      {"al", "D", ValueKind::Number, 1, "al", "approach and retreat distance (AL)"},
      {"cl", "D", ValueKind::Number, 1, "cl", "clearance (CL)"},
      {"tu", "A,B,C", ValueKind::Numbers, 3, "tu", "the three TU values"},
      {"tv", "A,B,C", ValueKind::Numbers, 3, "tv", "the three TV values"},
      {"fs", "N", ValueKind::Integers, 1, "fs", "FS setting"},
      {"kt", "D", ValueKind::Number, 1, "kt", "track move target zone (KT)"},
      {"decimals", "L[,A]", ValueKind::Integers, 0, "decimals", "display decimals of lengths and angles (S6A)"},
      {"inches", "", ValueKind::Flag, 0, "inches", "the machine works in inches"},
      {"plane", "XY|YZ|ZX", ValueKind::Text, 0, "plane", "working plane"},
      {"offline", "", ValueKind::FlagFalse, 0, "online", "run without motion (MpOnline false)"},
      {"pass-modes", "M[,M...]", ValueKind::Integers, 0, "passModes",
       "scan mode the controller answers to each AS set-up (0, 1, 2)"},
      {"deflection-status", "S[,S...]", ValueKind::Integers, 0, "deflectStatuses",
       "deflection status after each pass (1 = good)"},
      {"fail", "CMD[=S0]", ValueKind::Append, 0, "fail",
       "commands starting with CMD (or the N-th command: #N) fail with s0 = S0 (default 1); repeatable"},
      {"hang", "CMD", ValueKind::Append, 0, "hang", "the request holding CMD (or #N) never completes; repeatable"},
      {"latency", "MS", ValueKind::Integers, 1, "latencyMs", "milliseconds the machine takes for each request"},
      {"status-while-running", "S", ValueKind::Integers, 1, "statusWhileRunning",
       "s0 the host shows while a request runs (-190, -191: deflection watch)"},
      {"language", "LCID", ValueKind::Integers, 1, "language", "the host's language (1033 English, 1031 German)"},
      {"noise", "D", ValueKind::Number, 1, "noise", "standard deviation of the probing noise"},
      {"seed", "N", ValueKind::Integers, 1, "seed", "seed of the noise"},
  };
  return options;
}

// Exact, case-sensitive match on the name without "--"; the first entry in the table wins.
const MachineOption* FindMachineOption(const QString& name) {
  for (const MachineOption& o : MachineOptions())
    if (name == QLatin1String(o.name)) return &o;
  return nullptr;
}

// Reads a number the way a metrology engineer types it: a point as decimal
// separator, whatever the locale.
bool ReadNumber(const QString& text, double& value) {
  bool ok = false;
  value = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(value);
}

// Where an option's value goes in the scene: a top-level key, or a key of
// its "settings" object.
struct SceneKey {
  QString key;
  bool inSettings = false;
};
SceneKey SceneKeyOf(const QString& optionKey) {
  // Compared in capitals: "k1" becomes {"K1", in settings} and "speeds" becomes KS in settings.
  // Every other key keeps its own name at the top level.
  static const QStringList settings = {"K1", "SD", "AL", "CL", "TU", "TV", "FS", "KT"};
  if (optionKey == "speeds") return {"KS", true};
  if (settings.contains(optionKey.toUpper())) return {optionKey.toUpper(), true};
  if (optionKey == "plane") return {"workingPlane", false};
  if (optionKey == "fail") return {"failures", false};
  if (optionKey == "hang") return {"hangs", false};
  return {optionKey, false};
}

// A command rule of --fail or --hang in the scene's form: "#N" the N-th
// command (from 1), else every command starting with the text; "=S" the
// status of a failure. "" or the error.
QString FaultRule(const QString& value, bool withStatus, QJsonObject& rule) {
  QString text = value;
  if (withStatus) {
    // The status is the whole number at the end after "=", with spaces allowed: "CQ=2" gives
    // status 2 and text "CQ".
    static const QRegularExpression status(R"(=\s*(-?\d+)\s*$)");
    const QRegularExpressionMatch m = status.match(value);
    if (m.hasMatch()) {
      bool ok = false;
      const int s = m.captured(1).toInt(&ok);
      // Values too large for an int fail toInt, and 0 is refused.
      if (!ok || s == 0) return "the status after = is a whole number other than 0";
      rule["status"] = s;
      // The text keeps everything before "=", including a trailing blank: "KS =2" gives the text
      // "KS ".
      text = value.left(m.capturedStart());
    }
  }
  // "#3" selects the third command; a status suffix still applies, e.g. "#3=5".
  if (text.startsWith('#')) {
    bool ok = false;
    const int n = text.mid(1).trimmed().toInt(&ok);
    if (!ok || n < 1) return "#N counts the commands from 1";
    rule["index"] = n;
    return {};
  }
  // Every command text starts with its two-character mnemonic (a capital,
  // then a capital or a digit: "CQ", "B2"); anything else would match
  // nothing and inject no fault.
  static const QRegularExpression mnemonic(R"(^[A-Z][A-Z0-9])");
  // Only the first two characters are checked; --hang reads no status, so for it "=" stays part of
  // the text.
  if (!mnemonic.match(text).hasMatch())
    return "a command text starts with its mnemonic in capitals (e.g. CQ, \"KS \", BC) or is #N";
  rule["text"] = text;
  return {};
}

// Checks a scene overlay with the scene's own reader: the options take the
// ranges their scene keys take. "" or the reader's message.
QString CheckWithSceneReader(const QJsonObject& overlay) {
  // A throwaway configuration; only whether loading succeeds and its message are kept.
  sim::SimConfig probe;
  QString error;
  if (!sim::LoadScene(QJsonDocument(overlay).toJson(QJsonDocument::Compact), probe, &error)) return error;
  return {};
}

// Puts the value of a machine option into the scene overlay (or, for the
// noise, into noise); "" or the error.
QString ApplyMachineOption(const MachineOption& o, const QString& value, QJsonObject& machine, QJsonValue& noise) {
  const QString where = QString("--%1").arg(QLatin1String(o.name));
  // The option with its value, used to prefix the scene reader's messages.
  const QString shown = value.isEmpty() ? where : where + " " + value;
  QJsonValue v;
  switch (o.kind) {
    case ValueKind::Number: {
      double x;
      if (!ReadNumber(value, x)) return QString("%1 needs a number, not '%2'").arg(where, value);
      v = x;
      break;
    }
    case ValueKind::Numbers:
    case ValueKind::Integers: {
      QJsonArray list;
      // Each part is trimmed by ReadNumber, so "12.5, 6" is accepted. An empty value gives one
      // empty part and fails.
      for (const QString& part : value.split(',')) {
        double x;
        if (!ReadNumber(part, x)) return QString("%1 needs numbers separated by commas, not '%2'").arg(where, value);
        // Whole numbers are still stored as JSON doubles; only fractions are refused.
        if (o.kind == ValueKind::Integers && x != std::floor(x))
          return QString("%1 needs whole numbers, not '%2'").arg(where, value);
        list.append(x);
      }
      // E.g. --speeds 12 gives "needs 2 values (V1,V2), not '12'".
      if (o.count > 0 && list.size() != o.count)
        return QString("%1 needs %2 value%3 (%4), not '%5'")
            .arg(where)
            .arg(o.count)
            .arg(o.count > 1 ? "s" : "")
            .arg(QLatin1String(o.metavar), value);
      if (QLatin1String(o.key) == QLatin1String("decimals")) {
        // Angles show as many decimals as lengths unless given.
        if (list.size() == 1) list.append(list.first());
        if (list.size() != 2) return QString("%1 needs L or L,A, not '%2'").arg(where, value);
      }
      // Options with a count of 1 store the bare number; the rest store the array.
      v = o.count == 1 ? list.first() : QJsonValue(list);
      break;
    }
    case ValueKind::Flag:
      v = true;
      break;
    case ValueKind::FlagFalse:
      v = false;
      break;
    case ValueKind::Text: {
      // Upper-cased, so "xy" is accepted and stored as "XY".
      const QString t = value.trimmed().toUpper();
      if (QLatin1String(o.key) == QLatin1String("plane") && t != "XY" && t != "YZ" && t != "ZX")
        return QString("%1 is XY, YZ or ZX, not '%2'").arg(where, value);
      v = t;
      break;
    }
    case ValueKind::Append: {
      QJsonObject rule;
      // Only --fail reads an "=S" status; --hang takes its text whole.
      const QString error = FaultRule(value, QLatin1String(o.key) == QLatin1String("fail"), rule);
      if (!error.isEmpty()) return QString("%1 '%2': %3").arg(where, value, error);
      v = rule;
      break;
    }
  }

  // The noise belongs to every feature of the scene; it is checked as one
  // feature's noise.
  if (QLatin1String(o.key) == QLatin1String("noise")) {
    // A minimal circle feature gives the reader a context in which to check the noise. section(":
    // ", 1) keeps the message from its first ": " on, so the reader's leading part is dropped.
    QJsonObject feature{{"type", "circle"}, {"centre", QJsonArray{0, 0, 0}}, {"diameter", 1}, {"noise", v}};
    const QString error = CheckWithSceneReader(QJsonObject{{"features", QJsonArray{feature}}});
    if (!error.isEmpty()) return QString("%1: %2").arg(shown, error.section(": ", 1));
    // The noise goes to its own value, not into the machine object.
    noise = v;
    return {};
  }

  const SceneKey k = SceneKeyOf(QLatin1String(o.key));
  // The overlay holds only this option's key, so a message from the reader concerns this option
  // alone.
  QJsonObject probe;
  if (k.inSettings) {
    probe["settings"] = QJsonObject{{k.key, v}};
  } else if (o.kind == ValueKind::Append) {
    probe[k.key] = QJsonArray{v};
  } else {
    probe[k.key] = v;
  }
  const QString error = CheckWithSceneReader(probe);
  if (!error.isEmpty()) return QString("%1: %2").arg(shown, error);

  // Settings are merged into the existing object, so earlier settings keys survive and a repeated
  // option overwrites its own key. Append kinds grow a list, e.g. two --fail give two rules.
  if (k.inSettings) {
    QJsonObject settings = machine["settings"].toObject();
    settings[k.key] = v;
    machine["settings"] = settings;
  } else if (o.kind == ValueKind::Append) {
    QJsonArray list = machine[k.key].toArray();
    list.append(v);
    machine[k.key] = list;
  } else {
    machine[k.key] = v;
  }
  return {};
}

}  // namespace

// A relative name, so it resolves against the current directory.
QString DefaultWorkDirectory() { return "tracera-work"; }

QString UsageHint() { return "Run 'tracera --help' for the usage."; }

QString UsageText() {
  QString machine;
  for (const MachineOption& o : MachineOptions()) {
    QString left = QString("  --%1%2").arg(QLatin1String(o.name),
                                           *o.metavar ? QString(" ") + QLatin1String(o.metavar) : QString());
    // A left column longer than 27 characters gets its own line, and the help starts on the next
    // line after 27 spaces. arg(left, -27) left-aligns the left column so every help text starts
    // in the same column.
    if (left.size() > 27) left += "\n" + QString(27, QLatin1Char(' '));
    machine += QString("%1 %2\n").arg(left, -27).arg(QLatin1String(o.help));
  }
  // %1 is the default work folder and %2 the machine option lines built above.
  return QString(
             "tracera - run one command of the Tracera soft-probe scanning agent against the\n"
             "built-in virtual measuring machine, and show what it measured.\n"
             "\n"
             "Usage:\n"
             "  tracera run CLASS INSTRUCTION [options]   run one command object\n"
             "  tracera program FILE [options]            run a measurement program: one command a line\n"
             "  tracera list [CLASS]                      the classes and their instruction fields\n"
             "  tracera evaluate KIND POINTS [options]    evaluate a point file without a machine\n"
             "  tracera --help | --version\n"
             "  tracera run CLASS -- INSTRUCTION           an instruction that starts with \"-\"\n"
             "\n"
             "CLASS is one of the agent's classes (ScanCircle, ScanCylinder, ... or Agent),\n"
             "with or without \"AgentTracera.\"; INSTRUCTION is its instruction text, one\n"
             "argument (quote it). The command runs in this process from Initialize to\n"
             "Terminate, without windows unless --show is given.\n"
             "\n"
             "Examples:\n"
             "  tracera run ScanCircle \"INT,PA,2,10,20,0,25,0,0\"            a bore of diameter 25\n"
             "  tracera run ScanCircle \"INT,PA,1,10,20,0,25,0,0,UND,50\" --plot circle.png\n"
             "  tracera run ScanCircle \"EXT,PS,0.5,60,20,0,20,0,0,SIG,P2\" --transcript run.jsonl\n"
             "  tracera run Agent TRACKSPEED --values 12.5,6\n"
             "  tracera program apps/examples/whole-part.prog --report part.json\n"
             "\n"
             "Run options:\n"
             "  --scene FILE              the part and machine (JSON); default: the built-in scene\n"
             "  --work DIR                folder of tracera's own host installation (registry\n"
             "                            store, catalogues, help, temporary directory DIR/tmp);\n"
             "                            default: ./%1, set up afresh at each run\n"
             "  --install DIR             use an existing host installation instead: its\n"
             "                            registry store DIR/registry.ini names its folders.\n"
             "                            TRACERA_REGISTRY_FILE in the environment does the same.\n"
             "  --transcript FILE         write every request the agent posted, one JSON array\n"
             "                            of command texts per line, in posting order (a\n"
             "                            program: every command's, one after the other)\n"
             "  --plot FILE               the plot of the feature (.png or .svg): the polar\n"
             "                            deviation plot of a circle, circle in 3D or ellipse,\n"
             "                            one polar plot per level of a cylinder or cone and\n"
             "                            per row of a sphere, the deviation map of a plane or\n"
             "                            circular plane, the profile of a line, the path of a\n"
             "                            segment scan or unknown contour\n"
             "  --report FILE             the report as JSON for programs (\"-\": standard\n"
             "                            output, the text report then goes to standard error)\n"
             "  --results DIR             keep every command's points (CSV, PLY), plot and\n"
             "                            transcript, and report.json, .html, .pdf, in DIR\n"
             "                            (program: by default a dated folder under the work\n"
             "                            folder's results/)\n"
             "  --timeout SECONDS         give up when the command has not finished (default 120)\n"
             "  --show                    show the windows (needs a display)\n"
             "  --quiet                   print only the result, no events or status line\n"
             "  --bus                     run the agent in a process of its own (tracera-agent),\n"
             "                            the virtual host served to it on the session bus\n"
             "  --stop-on-error           (program) stop at the first command without a result\n"
             "Evaluate options (KIND: circle, line, plane, cylinder, cone, sphere, ellipse;\n"
             "POINTS: one X,Y,Z a line, an optional header line; see docs/evaluation.md):\n"
             "  --plane XY|YZ|ZX          the working plane of a circle, line or ellipse, and\n"
             "                            the first guess of an axis or normal (default XY)\n"
             "  --gaussian CUTOFF         Gaussian profile filter first: a circle's cutoff in\n"
             "                            undulations per revolution, a line's in length\n"
             "  --report FILE             the evaluation as JSON (\"-\": standard output)\n"
             "Setup dialogs (Agent):\n"
             "  --values A[,B]            type A (and B) into the dialog's boxes, then press OK\n"
             "  --cancel                  press Cancel instead\n"
             "                            (with --show and neither, you edit and confirm yourself)\n"
             "Machine settings and faults (override the scene):\n"
             "%2"
             "  --set KEY=VALUE           any top-level key of the scene, VALUE in JSON\n"
             "                            (e.g. --set searchDistance=2 --set 'settings={\"KT\":0.1}')\n"
             "\n"
             "Outputs (--transcript, --plot) are written as regular files only; - is standard\n"
             "output. A device, FIFO, link or folder at the name is refused.\n"
             "\n"
             "Exit status: 0 measured (or the dialog's value was sent), 1 the command ended\n"
             "without a sound result, 2 wrong arguments, 3 unusable scene or installation,\n"
             "4 the command did not finish within the timeout, 5 (program) every command\n"
             "measured and a characteristic lies outside its tolerance, 130 or 143 ended by\n"
             "SIGINT or SIGTERM.\n")
      .arg(DefaultWorkDirectory(), machine);
}

// Parsing stops at the first error: r.error is set and r is returned with whatever was filled in
// so far.
ParseResult ParseArguments(const QStringList& argv) {
  ParseResult r;
  Arguments& a = r.args;
  QStringList positional;
  bool optionsEnded = false;

  // Consumes the next argument as the value and moves i past it; at the end of argv it records the
  // error instead.
  auto valueOf = [&](int& i, const QString& name, QString& value) -> bool {
    if (i + 1 >= argv.size()) {
      r.error = QString("option %1 needs a value").arg(name);
      return false;
    }
    value = argv[++i];
    return true;
  };

  for (int i = 0; i < argv.size(); ++i) {
    QString arg = argv[i];
    // A text that starts with one "-" and is no option of ours (-h, -q) is
    // an instruction whose first field is negative ("-0.5,..."); "--" before
    // it says so for any text.
    const bool singleDashText = arg.startsWith('-') && !arg.startsWith("--") && arg != "-h" && arg != "-q";
    // After "--", and for a lone "-", every word is positional.
    if (optionsEnded || !arg.startsWith('-') || arg == "-" || singleDashText) {
      positional << arg;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help and version return at once, so whatever follows them is neither parsed nor checked.
    if (arg == "-h" || arg == "--help") {
      a.command = SubCommand::Help;
      return r;
    }
    if (arg == "--version") {
      a.command = SubCommand::Version;
      return r;
    }
    // "--name=value" is the same as "--name value".
    QString inlineValue;
    bool hasInline = false;
    // Splits at the first "=": "--set=K=V" gives the option --set with the value "K=V".
    if (arg.startsWith("--") && arg.contains('=')) {
      inlineValue = arg.mid(arg.indexOf('=') + 1);
      arg = arg.left(arg.indexOf('='));
      hasInline = true;
    }
    auto take = [&](QString& value) -> bool {
      if (hasInline) {
        value = inlineValue;
        return true;
      }
      return valueOf(i, arg, value);
    };
    // Flags refuse an inline value such as "--show=1".
    auto noValue = [&]() -> bool {
      if (hasInline) r.error = QString("option %1 takes no value").arg(arg);
      return !hasInline;
    };

    if (arg == "--scene") {
      if (!take(a.sceneFile)) return r;
    } else if (arg == "--work") {
      if (!take(a.workDirectory)) return r;
    } else if (arg == "--install") {
      if (!take(a.installDirectory)) return r;
    } else if (arg == "--transcript") {
      if (!take(a.transcriptFile)) return r;
    } else if (arg == "--plot") {
      if (!take(a.plotFile)) return r;
    } else if (arg == "--report") {
      if (!take(a.reportFile)) return r;
    } else if (arg == "--results") {
      if (!take(a.resultsDirectory)) return r;
    } else if (arg == "--gaussian") {
      QString v;
      if (!take(v)) return r;
      if (!ReadNumber(v, a.gaussianCutoff) || a.gaussianCutoff <= 0) {
        r.error = QString("--gaussian needs a cutoff above 0, not '%1'").arg(v);
        return r;
      }
    } else if (arg == "--values") {
      if (!take(a.values)) return r;
      a.valuesGiven = true;
    } else if (arg == "--timeout") {
      QString v;
      if (!take(v)) return r;
      if (!ReadNumber(v, a.timeoutSeconds) || a.timeoutSeconds <= 0 || a.timeoutSeconds > kMaxTimeoutSeconds) {
        r.error = QString("--timeout needs a number of seconds above 0 and at most %1, not '%2'")
                      .arg(kMaxTimeoutSeconds)
                      .arg(v);
        return r;
      }
    } else if (arg == "--cancel") {
      if (!noValue()) return r;
      a.cancel = true;
    } else if (arg == "--show") {
      if (!noValue()) return r;
      a.show = true;
    } else if (arg == "--stop-on-error") {
      if (!noValue()) return r;
      a.stopOnError = true;
    } else if (arg == "--bus") {
      if (!noValue()) return r;
      a.bus = true;
    } else if (arg == "--quiet" || arg == "-q") {
      if (!noValue()) return r;
      a.quiet = true;
    } else if (arg == "--set") {
      QString v;
      if (!take(v)) return r;
      const int eq = v.indexOf('=');
      // eq <= 0 covers both a missing "=" and an empty key.
      if (eq <= 0) {
        r.error = QString("--set needs KEY=VALUE (a scene key and a JSON value), not '%1'").arg(v);
        return r;
      }
      // A JSON value, or else the text itself.
      const QJsonDocument doc = QJsonDocument::fromJson("[" + v.mid(eq + 1).toUtf8() + "]");
      a.sceneKeys[v.left(eq).trimmed()] =
          doc.isArray() && doc.array().size() == 1 ? doc.array().first() : QJsonValue(v.mid(eq + 1));
      // Kept in the order given so the options can be shown as typed.
      a.machineOptionsGiven << "--set " + v;
    } else if (const MachineOption* o = arg.startsWith("--") ? FindMachineOption(arg.mid(2)) : nullptr) {
      QString v;
      if (o->kind == ValueKind::Flag || o->kind == ValueKind::FlagFalse) {
        if (!noValue()) return r;
      } else if (!take(v)) {
        return r;
      }
      // Writes into a.machine or a.noise only when the value passed the scene reader.
      r.error = ApplyMachineOption(*o, v, a.machine, a.noise);
      if (!r.error.isEmpty()) return r;
      a.machineOptionsGiven << (v.isEmpty() ? arg : arg + " " + v);
    } else {
      r.error = QString("unknown option '%1' (an instruction that starts with \"-\" goes after \"--\")").arg(arg);
      return r;
    }
  }

  // No positional word at all means help.
  if (positional.isEmpty()) {
    a.command = SubCommand::Help;
    return r;
  }
  const QString sub = positional.takeFirst();
  if (sub == "help") {
    a.command = SubCommand::Help;
    if (!positional.isEmpty()) a.helpTopic = positional.first();
    return r;
  }
  if (sub == "list") {
    a.command = SubCommand::List;
    if (positional.size() > 1) {
      r.error = "'list' takes at most one class name";
      return r;
    }
    if (!positional.isEmpty()) a.helpTopic = positional.first();
    return r;
  }
  if (sub == "program") {
    a.command = SubCommand::Program;
    if (positional.size() != 1) {
      r.error = "'program' needs one program file";
      return r;
    }
    a.programFile = positional.first();
    // Every option of a run is honoured by a program or refused here by name.
    if (a.bus)
      r.error = "--bus runs one command ('run'); a program runs in process";
    else if (!a.plotFile.isEmpty())
      r.error = "--plot draws the plot of one scan ('run'); a program has several";
    else if (a.valuesGiven || a.cancel)
      r.error = "--values and --cancel are for 'run'; a program line gives its dialog's values=V1,V2";
    else if (!a.workDirectory.isEmpty() && !a.installDirectory.isEmpty())
      r.error = "--work and --install exclude each other";
    return r;
  }
  if (sub == "evaluate") {
    a.command = SubCommand::Evaluate;
    if (positional.size() != 2) {
      r.error = "'evaluate' needs a kind and a point file";
      return r;
    }
    // The kind is matched in lower case, but the error message quotes it as typed.
    a.evaluateKind = positional[0].toLower();
    a.pointsFile = positional[1];
    static const QStringList kinds = {"circle", "line", "plane", "cylinder", "cone", "sphere", "ellipse"};
    if (!kinds.contains(a.evaluateKind))
      r.error = QString("unknown kind '%1' (the kinds are %2)").arg(positional[0], kinds.join(", "));
    return r;
  }
  // Reached only by 'run' and unknown commands, because 'help', 'list', 'program' and 'evaluate'
  // have all returned above.
  if (a.gaussianCutoff > 0) {
    r.error = "--gaussian belongs to 'evaluate'";
    return r;
  }
  if (sub != "run") {
    r.error = QString("unknown command '%1' (the commands are run, program, evaluate and list)").arg(sub);
    return r;
  }
  a.command = SubCommand::Run;
  if (positional.size() < 2) {
    // With only a class given, the message points to that class's listing.
    r.error = positional.isEmpty() ? "'run' needs a class and an instruction"
                                   : QString("'run %1' needs an instruction (see 'tracera list %1')").arg(positional.first());
    return r;
  }
  if (positional.size() > 2) {
    // Extra words mean an unquoted instruction; they are joined back together to show it.
    r.error = QString("'run' takes one instruction; quote it if it has blanks: '%1'")
                  .arg(positional.mid(1).join(' '));
    return r;
  }
  a.className = positional[0];
  a.instruction = positional[1];
  // The combinations are checked after the class and instruction are stored, so a refused run
  // still carries them.
  if (a.stopOnError) {
    r.error = "--stop-on-error is for 'program'; 'run' runs one command";
    return r;
  }
  if (a.cancel && a.valuesGiven) {
    r.error = "--values and --cancel exclude each other";
    return r;
  }
  if (!a.workDirectory.isEmpty() && !a.installDirectory.isEmpty()) {
    r.error = "--work and --install exclude each other";
    return r;
  }
  return r;
}

}  // namespace apps
