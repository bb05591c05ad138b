/*
 * Picks the installation a run uses, stamps files to tell whether they were rewritten, and blocks
 * in a private event loop until a simulated host reports its agent complete or a timeout ends the
 * command. A CommandWait may get a 20 ms drive, then has StartTimeout, Wait and Finish called in
 * that order. EndCommandObject tears a command object down through the event queue.
 */
#include "apps/CommandRun.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <utility>

#include "agent/CommandObject.h"
#include "setup/SetupDialog.h"
#include "sim/SimHost.h"

namespace apps {

// An install directory wins. The environment variable is used only when no work directory is
// given. Otherwise a work folder is set up. On success the variable is set, so this process and
// its children see the same registry.
HostInstallation UseRunInstallation(const Arguments& args) {
  HostInstallation inst;
  const QString envStore = qEnvironmentVariable("TRACERA_REGISTRY_FILE");
  if (!args.installDirectory.isEmpty())
    inst = ExistingInstallation(QDir(args.installDirectory).filePath("registry.ini"));
  else if (!envStore.isEmpty() && args.workDirectory.isEmpty())
    inst = ExistingInstallation(envStore);
  else
    inst = SetUpWorkFolder(args.workDirectory.isEmpty() ? DefaultWorkDirectory() : args.workDirectory,
                           ShippedFolders());
  if (inst.error.isEmpty()) qputenv("TRACERA_REGISTRY_FILE", QFile::encodeName(inst.registryFile));
  return inst;
}

FileStamp Stamp(const QString& path) {
  FileStamp s;
  struct stat st{};
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
    s.exists = true;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
  }
  return s;
}

// True when the file exists now and either did not before or its inode, size or modification time
// differ, so a rename over the name counts even with equal size and time.
bool WrittenSince(const FileStamp& before, const QString& path) {
  const FileStamp now = Stamp(path);
  if (!now.exists) return false;
  return !before.exists || now.inode != before.inode || now.size != before.size ||
         now.modified.tv_sec != before.modified.tv_sec || now.modified.tv_nsec != before.modified.tv_nsec;
}

CommandWait::CommandWait(sim::SimHost& host, std::function<void()> terminate) {
  QObject::connect(&host, &sim::SimHost::agentCompleted, &loop_, [this] {
    completed_ = true;
    loop_.quit();
  });
  timeout_.setSingleShot(true);
  QObject::connect(&timeout_, &QTimer::timeout, &loop_, [this, terminate = std::move(terminate)] {
    timedOut_ = true;
    terminate();
    loop_.quit();
  });
  drive_.setInterval(20);
}

void CommandWait::DriveEvery20ms(std::function<void()> drive) {
  QObject::connect(&drive_, &QTimer::timeout, &loop_, std::move(drive));
  drive_.start();
}

// Capped at 2e9 ms to stay within int; 3 s gives 3000.
void CommandWait::StartTimeout(double seconds) { timeout_.start(int(std::min(seconds * 1000.0, 2.0e9))); }

void CommandWait::Wait() {
  if (!completed_) loop_.exec();
}

void CommandWait::Finish() {
  drive_.stop();
  timeout_.stop();
}

void EndCommandObject(std::unique_ptr<agent::CommandObject>& obj) {
  obj->Terminate();
  for (int i = 0; i < 100 && obj->CommandPending(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Deferred deletes are flushed both before and after the reset, so deletions queued by the
  // termination, then by the destructor, are carried out before return.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  obj.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

setup::SetupDialog* ReadyDialog(const agent::CommandObject& obj) {
  auto* dialog = qobject_cast<setup::SetupDialog*>(obj.Window());
  if (dialog == nullptr || !dialog->isVisible() || !dialog->isEnabled()) return nullptr;
  return dialog;
}

void PressButton(QWidget* window, const char* name) {
  if (auto* b = window->findChild<QAbstractButton*>(name))
    QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
}

}  // namespace apps
