// The soak run: ten thousand commands of every scan class one after another
// on one virtual machine, as a host runs a long measurement program. What
// the process holds must not grow with the commands: resident memory, open
// files and live windows are reported after a warm-up and at the end.
//
//   build-bench/bench/soak_bench [--soak_commands=N]
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "agent/CommandWindow.h"
#include "apps/run/HeadlessDialogs.h"
#include "faults/FaultMatrix.h"
#include "scan/ScanWindow.h"
#include "sim/SimHost.h"

namespace {

int g_commands = 10000;

long ResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

long OpenFiles() {
  return static_cast<long>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

long LiveWidgets() { return static_cast<long>(QApplication::allWidgets().size()); }

// One command from Initialize to the host's Terminate and release.
bool RunOne(sim::SimHost& host, const faults::MatrixInstruction& instruction) {
  auto obj = agent::CreateCommandObject(QStringLiteral("AgentTracera.") + instruction.className);
  host.Attach(obj.get());
  const int before = host.AgentCompleteCount();
  obj->Initialize(QVariant::fromValue<QObject*>(&host), QString::fromLatin1(instruction.instruction));
  QElapsedTimer timer;
  timer.start();
  while (host.AgentCompleteCount() == before && timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  const bool ended = host.AgentCompleteCount() > before;
  obj->Terminate();
  for (int i = 0; i < 100 && obj->CommandPending(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  obj.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A host keeps no record of a long program in memory (the virtual
  // machine's history of requests and of the fits it handed on).
  host.ClearRecord();
  host.Machine().ClearPostedFits();
  return ended;
}

void BM_Soak(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "soak_bench";
  static char* argv[] = {name, nullptr};
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  (void)app;

  QTemporaryDir dir;
  const QString store = dir.path() + QStringLiteral("/registry.ini");
  QFile file(store);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(QStringLiteral("[Quantora\\Settings]\nInstallDirectory=%1\nTempDirectory=%1\n").arg(dir.path()).toUtf8());
  }
  file.close();
  qputenv("TRACERA_REGISTRY_FILE", store.toUtf8());
  scan::RegisterScanWindows();
  apps::MessageBoxAnswerer answerer([](const QString&) {});

  // The on-line instructions of the fault matrix, round and round.
  std::vector<faults::MatrixInstruction> mix;
  for (const faults::MatrixInstruction& i : faults::MatrixInstructions()) {
    if (i.online) mix.push_back(i);
  }
  for (auto _ : state) {
    sim::SimHost host(sim::DefaultScene());
    const int warmUp = std::min(g_commands, 500);
    long rssStart = 0, fdsStart = 0, widgetsStart = 0;
    int ended = 0;
    for (int n = 0; n < g_commands; ++n) {
      if (n == warmUp) {
        rssStart = ResidentKiB();
        fdsStart = OpenFiles();
        widgetsStart = LiveWidgets();
      }
      ended += RunOne(host, mix[static_cast<std::size_t>(n) % mix.size()]) ? 1 : 0;
    }
    state.counters["commands"] = g_commands;
    state.counters["ended"] = ended;
    state.counters["rss_kib_after_warmup"] = static_cast<double>(rssStart);
    state.counters["rss_kib_end"] = static_cast<double>(ResidentKiB());
    state.counters["fds_after_warmup"] = static_cast<double>(fdsStart);
    state.counters["fds_end"] = static_cast<double>(OpenFiles());
    state.counters["widgets_after_warmup"] = static_cast<double>(widgetsStart);
    state.counters["widgets_end"] = static_cast<double>(LiveWidgets());
  }
}

BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--soak_commands=", 16) == 0) g_commands = std::atoi(argv[i] + 16);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
