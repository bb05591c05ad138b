// tracera: runs one command of the scanning agent against the built-in
// virtual measuring machine and shows what it measured.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "apps/cli/Catalogue.h"
#include "apps/cli/Console.h"
#include "apps/cli/CommandLine.h"
#include "apps/reports/Evaluate.h"
#include "apps/run/RunCommand.h"
#include "apps/run/RunProgram.h"
#include "support/RuntimeError.h"

namespace {

void Print(FILE* to, const QString& text) {
  if (to == stdout)
    apps::WriteOut(text);
  else
    apps::WriteErr(text);
}

// Qt's own notes about the headless platform are noise in a measurement
// report; everything else it says is passed on.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.startsWith("This plugin does not support") || message.startsWith("QStandardPaths: XDG_RUNTIME_DIR"))
    return;
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  Print(stderr, message + "\n");
}

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList list;
  for (int i = 1; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
  return list;
}

int Main(int argc, char** argv) {
  const apps::ParseResult parsed = apps::ParseArguments(ArgumentsOf(argc, argv));
  if (!parsed.error.isEmpty()) {
    Print(stderr, QString("tracera: %1\n%2\n").arg(parsed.error, apps::UsageHint()));
    return apps::kExitUsage;
  }
  const apps::Arguments& args = parsed.args;

  switch (args.command) {
    case apps::SubCommand::Version:
      Print(stdout, "tracera " TRACERA_VERSION "\n");
      return apps::kExitOk;
    case apps::SubCommand::Help:
    case apps::SubCommand::List: {
      if (args.helpTopic.isEmpty()) {
        Print(stdout, args.command == apps::SubCommand::Help ? apps::UsageText() : apps::ListText());
        return apps::kExitOk;
      }
      const apps::CommandClass* c = apps::FindCommandClass(args.helpTopic);
      if (c == nullptr) {
        Print(stderr, QString("tracera: unknown class '%1'; 'tracera list' shows them\n").arg(args.helpTopic));
        return apps::kExitUsage;
      }
      Print(stdout, apps::ClassText(*c));
      return apps::kExitOk;
    }
    case apps::SubCommand::Evaluate:
      return apps::RunEvaluate(args);
    case apps::SubCommand::Run:
    case apps::SubCommand::Program:
      break;
  }

  if (args.show && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    Print(stderr, "tracera: --show needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    return apps::kExitUsage;
  }
  // Windows stay off screen unless asked for: the same widgets run on Qt's
  // offscreen platform. This has to be decided before the application exists.
  if (!args.show && std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QtMessages);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName("tracera");
  // A run ends when the command object has terminated, not when its last
  // window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  return args.command == apps::SubCommand::Program ? apps::RunProgram(args) : apps::RunCommand(args);
}

}  // namespace

// Every error stops here: a message and an exit status, never an abort.
int main(int argc, char** argv) {
  apps::IgnoreBrokenPipes();
  try {
    return Main(argc, argv);
  } catch (const support::RuntimeError& e) {
    Print(stderr, QString("tracera: error %1 (%2): %3\n")
                      .arg(e.Number())
                      .arg(QString::fromStdString(e.Source()), QString::fromStdString(e.Description())));
  } catch (const std::bad_alloc&) {
    Print(stderr, "tracera: out of memory\n");
  } catch (const std::exception& e) {
    Print(stderr, QString("tracera: %1\n").arg(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    Print(stderr, "tracera: an unknown error ended the run\n");
  }
  return apps::kExitFailed;
}
