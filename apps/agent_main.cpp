// tracera-agent: the measuring agent as a service on the session bus. A host
// creates command objects through its factory (org.tracera.Agent,
// /org/tracera/Agent) and drives them as it would in process; the agent ends
// once it has held no object for the idle time. The contract is
// docs/session-bus.md.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "apps/cli/Console.h"
#include "apps/run/HeadlessDialogs.h"
#include "apps/run/WorkFolder.h"
#include "bus/AgentService.h"
#include "bus/Interfaces.h"
#include "scan/ScanWindow.h"
#include "setup/RegisterSetupDialogs.h"
#include "support/RegEntry.h"

namespace {

const char* const kUsage =
    "usage: tracera-agent [--idle SECONDS]\n"
    "       tracera-agent --introspect | --help | --version\n"
    "\n"
    "Serves the measuring agent as org.tracera.Agent on the session bus, for a host\n"
    "application in another process (the contract: docs/session-bus.md).\n"
    "\n"
    "  --idle SECONDS  end after SECONDS (0 to 86400, default 30) without a command object\n"
    "  --introspect    print the interfaces the agent serves (dbus/org.tracera.Agent.xml)\n"
    "  --help          print this text\n"
    "  --version       print the version\n"
    "\n"
    "The host installation comes from the registry store TRACERA_REGISTRY_FILE names\n"
    "(default /etc/xdg/Ostrand/registry.ini). When neither exists, the agent sets up\n"
    "one of its own in a private temporary folder, says where on standard error, and\n"
    "removes it when it ends; a store that cannot be used refuses every Initialize.\n";

void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.startsWith("This plugin does not support") || message.startsWith("QStandardPaths: XDG_RUNTIME_DIR"))
    return;
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  apps::WriteErr("tracera-agent: " + message + "\n");
}

// Why the host installation the agent reads cannot serve a command; empty
// when it can.
QString InstallationProblem() {
  const apps::HostInstallation inst = apps::ExistingInstallation(RegEntry::StoreFile());
  return inst.error;
}

// An agent with no host installation at all (no store named, none at the
// default place) gets one of its own in a private temporary folder, removed
// when it ends. Null when a store is named or present: that one is used.
std::unique_ptr<QTemporaryDir> EmbeddedInstallation() {
  if (qEnvironmentVariableIsSet("TRACERA_REGISTRY_FILE") || QFileInfo::exists(RegEntry::DefaultStoreFile()))
    return nullptr;
  auto dir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tracera-agent-XXXXXX")));
  if (!dir->isValid()) {
    apps::WriteErr("tracera-agent: no host installation, and no private temporary folder: " + dir->errorString() + "\n");
    return nullptr;
  }
  const apps::HostInstallation inst = apps::SetUpWorkFolder(dir->path(), apps::ShippedFolders());
  if (!inst.error.isEmpty()) {
    apps::WriteErr("tracera-agent: no host installation, and none of its own: " + inst.error + "\n");
    return nullptr;
  }
  qputenv("TRACERA_REGISTRY_FILE", QFile::encodeName(inst.registryFile));
  apps::WriteErr(QStringLiteral("tracera-agent: no host installation (TRACERA_REGISTRY_FILE unset, %1 missing): "
                                "using its own in %2 (removed when the agent ends)\n")
                     .arg(RegEntry::DefaultStoreFile(), dir->path()));
  return dir;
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
    if (arg == "--help" || arg == "-h") {
      apps::WriteOut(QString::fromLatin1(kUsage));
      return 0;
    }
    if (arg == "--version") {
      apps::WriteOut(QStringLiteral("tracera-agent " TRACERA_VERSION "\n"));
      return 0;
    }
    if (arg == "--idle" && i + 1 < argc) {
      idleSeconds = QString::fromLocal8Bit(argv[++i]).toDouble(&ok);
      if (ok && idleSeconds >= 0 && idleSeconds <= 86400) continue;
    }
    std::fprintf(stderr, "tracera-agent: unknown or malformed argument %s\n%s", argv[i], kUsage);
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

  const std::unique_ptr<QTemporaryDir> embedded = EmbeddedInstallation();
  if (const QString problem = InstallationProblem(); !problem.isEmpty())
    apps::WriteErr("tracera-agent: no usable host installation, every Initialize is refused: " + problem + "\n");

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    apps::WriteErr("tracera-agent: no session bus: " + bus.lastError().message() + "\n");
    return 3;
  }
  bus::AgentService service(bus, static_cast<int>(idleSeconds * 1000));
  service.SetInstallationCheck(InstallationProblem);
  QString error;
  if (!service.Start(error)) {
    apps::WriteErr("tracera-agent: " + error + "\n");
    return 3;
  }
  QObject::connect(&service, &bus::AgentService::idle, &app, &QCoreApplication::quit);
  return app.exec();
}
