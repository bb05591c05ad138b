// Every scan's instruction text: the first byte picks the scan class, the
// rest is the instruction. The scan runs on the virtual machine until it
// posts its first command (which never completes) or ends; then the host
// terminates and releases the object. An instruction must never crash the
// scan, leave it hanging or leak.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <memory>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "apps/HeadlessDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "scan/ScanWindow.h"
#include "sim/SimHost.h"
#include "support/RuntimeError.h"

namespace {

const char* const kClasses[] = {"ScanCircle",   "ScanCircle3D", "ScanCircPlane", "ScanCone",
                                "ScanCylinder", "ScanEllipse",  "ScanLine",      "ScanPlane",
                                "ScanSegment",  "ScanSphere",   "ScanUnknown"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  fuzz::WriteDefaultStore();
  scan::RegisterScanWindows();
  agent::SetSendErrorReporter([](const QString&) {});
  static apps::MessageBoxAnswerer answerer([](const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* className = kClasses[data[0] % std::size(kClasses)];
  const QString instruction = QString::fromUtf8(fuzz::Bytes(data + 1, size - 1));

  sim::SimConfig config = sim::DefaultScene();
  sim::CommandRule first;
  first.index = 1;
  config.hangs.push_back(first);  // the first command never completes
  auto host = std::make_unique<sim::SimHost>(config);
  auto obj = agent::CreateCommandObject(QStringLiteral("AgentTracera.") + className);
  host->Attach(obj.get());
  try {
    obj->Initialize(QVariant::fromValue<QObject*>(host.get()), instruction);
  } catch (const support::RuntimeError&) {
  }
  QElapsedTimer timer;
  timer.start();
  // Up to the first command (the object then waits on it) or the end.
  while (!obj->CommandPending() && host->AgentCompleteCount() == 0 && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  if (!obj->CommandPending() && host->AgentCompleteCount() == 0) __builtin_trap();  // neither posted nor ended
  obj->Terminate();
  for (int i = 0; i < 1000 && obj->CommandPending(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  obj.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  host.reset();
  return 0;
}
