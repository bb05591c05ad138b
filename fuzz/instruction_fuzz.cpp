// Every scan's instruction text: the first byte picks the scan class, the
// rest is the instruction. The kind's instruction unit reads it first; then
// the scan runs on the virtual machine until it posts its first command
// (which never completes) or ends, and the host terminates and releases the
// object. An instruction must never crash the unit or the scan, leave the
// scan hanging or leak; an instruction the unit refuses, the scan refuses
// with the same reason before it sends anything.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <memory>
#include <sanitizer/lsan_interface.h>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "apps/run/HeadlessDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "scan/ScanWindow.h"
#include "scan/instructions/Instructions.h"
#include "sim/SimHost.h"
#include "support/RuntimeError.h"

namespace {

const char* const kClasses[] = {"ScanCircle",   "ScanCircle3D", "ScanCircPlane", "ScanCone",
                                "ScanCylinder", "ScanEllipse",  "ScanLine",      "ScanPlane",
                                "ScanSegment",  "ScanSphere",   "ScanUnknown"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  fuzz::WriteDefaultStore();
  scan::RegisterScanWindows();
  agent::SetSendErrorReporter([](const QString&) {});
  static apps::MessageBoxAnswerer answerer([](const QString&) {});
  // One scan before fuzzing: the fonts and the platform's caches a first
  // window loads stay for the process and are no leak of any input.
  const std::uint8_t first[] = "\0INT,PA,4,10,20,0,25,0,0";
  __lsan_disable();
  LLVMFuzzerTestOneInput(first, sizeof first - 1);
  __lsan_enable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* className = kClasses[data[0] % std::size(kClasses)];
  const QString instruction = QString::fromUtf8(fuzz::Bytes(data + 1, size - 1));
  const instructions::Refusal unitRefusal = instructions::InstructionRefusal(className, instruction.toStdString());

  sim::SimConfig config = sim::DefaultScene();
  sim::CommandRule first;
  first.index = 1;
  config.hangs.push_back(first);  // the first command never completes
  auto host = std::make_unique<sim::SimHost>(config);
  auto obj = agent::CreateCommandObject(QStringLiteral("AgentTracera.") + className);
  host->Attach(obj.get());
  // The host: once the scan waits on its first command (which never
  // completes), or has ended, it terminates the object. The scan waits inside
  // the event loop, so the host acts from a timer there.
  bool terminated = false;
  QTimer watch;
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (terminated || (!obj->CommandPending() && host->AgentCompleteCount() == 0)) return;
    terminated = true;
    obj->Terminate();
  });
  watch.start();
  QString scanReason;
  try {
    obj->Initialize(QVariant::fromValue<QObject*>(host.get()), instruction);
    if (auto* window = qobject_cast<scan::ScanWindow*>(obj->Window())) {
      scanReason = window->Refusal();
      QObject::connect(window, &scan::ScanWindow::refused, [&scanReason](const QString& reason) {
        if (scanReason.isEmpty()) scanReason = reason;
      });
    }
  } catch (const support::RuntimeError&) {
    terminated = true;  // refused at once: nothing runs
  }
  QElapsedTimer timer;
  timer.start();
  while (!terminated && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  watch.stop();
  if (!terminated) __builtin_trap();  // the scan neither posted a command nor ended
  // What the unit refuses the scan refuses before it posts any command, for
  // the same reason (a run-time error's reason is told in the scan's words).
  if (!unitRefusal.reason.empty()) {
    if (obj->CommandPending()) __builtin_trap();
    if (unitRefusal.errorNumber == 0 && scanReason.toStdString() != unitRefusal.reason) __builtin_trap();
  }
  obj->Terminate();
  for (int i = 0; i < 1000 && obj->CommandPending(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  obj.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  host.reset();
  return 0;
}
