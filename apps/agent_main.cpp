// tracera-agent: the measuring agent as a service on the session bus. A host
// creates command objects through its factory (org.tracera.Agent,
// /org/tracera/Agent) and drives them as it would in process; the agent ends
// once it has held no object for the idle time.
//
//   tracera-agent [--idle SECONDS]
//   tracera-agent --introspect     prints the interfaces (dbus/org.tracera.Agent.xml)
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <cstdio>
#include <cstdlib>

#include "apps/Console.h"
#include "apps/HeadlessDialogs.h"
#include "bus/AgentService.h"
#include "bus/Interfaces.h"
#include "scan/ScanWindow.h"
#include "setup/RegisterSetupDialogs.h"

namespace {

void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.startsWith("This plugin does not support") || message.startsWith("QStandardPaths: XDG_RUNTIME_DIR"))
    return;
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  apps::WriteErr("tracera-agent: " + message + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  apps::IgnoreBrokenPipes();
  double idleSeconds = 30.0;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    bool ok = false;
    if (arg == "--introspect") {
      apps::WriteOut(bus::AgentXml());
      return 0;
    }
    if (arg == "--idle" && i + 1 < argc) {
      idleSeconds = QString::fromLocal8Bit(argv[++i]).toDouble(&ok);
      if (ok && idleSeconds >= 0 && idleSeconds <= 86400) continue;
    }
    std::fprintf(stderr, "usage: tracera-agent [--idle SECONDS (0 to 86400)] | --introspect\n");
    return 2;
  }
  // No window of the agent is meant to be seen unless a display is asked for.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QtMessages);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName("tracera-agent");
  QApplication::setQuitOnLastWindowClosed(false);

  scan::RegisterScanWindows();
  setup::RegisterSetupDialogs();
  // Nobody sits at a headless agent: a message box is answered with its
  // default button and told on standard error.
  std::unique_ptr<apps::MessageBoxAnswerer> answerer;
  if (QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")) == "offscreen")
    answerer = std::make_unique<apps::MessageBoxAnswerer>(
        [](const QString& line) { apps::WriteErr("tracera-agent: " + line + "\n"); });

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    apps::WriteErr("tracera-agent: no session bus: " + bus.lastError().message() + "\n");
    return 3;
  }
  bus::AgentService service(bus, static_cast<int>(idleSeconds * 1000));
  QString error;
  if (!service.Start(error)) {
    apps::WriteErr("tracera-agent: " + error + "\n");
    return 3;
  }
  QObject::connect(&service, &bus::AgentService::idle, &app, &QCoreApplication::quit);
  return app.exec();
}
