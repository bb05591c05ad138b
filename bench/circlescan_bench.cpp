// The circle scan of a million points end to end against the virtual
// measuring machine, in one process as the command line runs it: the pass,
// the points read from the common data object into the raw point file, and
// then either the low-pass filter (UND: the filtered point file and one batch
// of a million "BM " texts) or the outlier rejection (SIG: every point read
// back from the controller's buffer, one request each).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "scan/ScanWindow.h"
#include "sim/SimHost.h"

namespace {

// A host installation whose temporary directory is a folder of the benchmark's
// own, named to the agent through its registry store.
void Install() {
  static QTemporaryDir dir;
  static bool done = false;
  if (done) return;
  const QString store = dir.path() + QStringLiteral("/registry.ini");
  QFile file(store);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  file.write(QStringLiteral("[Quantora\\Settings]\nInstallDirectory=%1\nTempDirectory=%1\n").arg(dir.path()).toUtf8());
  file.close();
  qputenv("TRACERA_REGISTRY_FILE", store.toUtf8());
  done = true;
}

struct ScanTimes {
  long points = 0;
  double wall = 0;  // the scan from Initialize to AgentComplete, seconds
  double host = 0;  // of which the host and its virtual machine
};

// One scan with instruction on the built-in scene.
ScanTimes Scan(const QString& instruction) {
  sim::SimHost host;
  std::unique_ptr<agent::CommandObject> obj = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanCircle"));
  host.Attach(obj.get());
  QElapsedTimer wall;
  wall.start();
  if (obj->Initialize(QVariant::fromValue<QObject*>(&host), instruction) != -1) std::abort();
  QElapsedTimer timer;
  timer.start();
  while (host.AgentCompleteCount() == 0 && timer.elapsed() < 600000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  if (host.AgentCompleteCount() != 1) std::abort();
  const ScanTimes times{scan::ScanPointCount(), double(wall.nsecsElapsed()) * 1e-9, host.BusySeconds()};
  obj->Terminate();
  obj.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return times;
}

// A point every 0.00036 degrees: 1,000,000 points in a full turn of the
// scene's bore (diameter 25 at X 10 Y 20).
void BM_CircleScanMillionPoints(benchmark::State& state, const char* tail) {
  Install();
  scan::RegisterScanWindows();
  QString instruction = QStringLiteral("INT,PA,0.00036,10,20,0,25,0,0");
  if (*tail != 0) instruction += QStringLiteral(",") + tail;
  long points = 0;
  double host = 0;
  double agent = 0;
  for (auto _ : state) {
    const ScanTimes times = Scan(instruction);
    points = times.points;
    host += times.host;
    agent += times.wall - times.host;
  }
  // The scan's wall time split between the virtual machine (the pass, the
  // batch of texts run) and the agent (reads, files, filter, texts).
  state.counters["host_s"] = benchmark::Counter(host, benchmark::Counter::kAvgIterations);
  state.counters["agent_s"] = benchmark::Counter(agent, benchmark::Counter::kAvgIterations);
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK_CAPTURE(BM_CircleScanMillionPoints, UND, "UND,50")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CircleScanMillionPoints, SIG, "SIG,P2")->Unit(benchmark::kMillisecond)->Iterations(3);
// The pass and the raw point file alone, for the breakdown.
BENCHMARK_CAPTURE(BM_CircleScanMillionPoints, Plain, "")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Kept to the end of the process: Qt's own clean-up at exit needs it.
  auto* app = new QApplication(argc, argv);
  (void)app;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
