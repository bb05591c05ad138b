// The agent out of process: what the session bus costs a controller command,
// a scan and the point table. Everything runs on a private dbus-daemon the
// benchmark starts; the agent (tracera-agent, built beside it) and a host
// that serves a large point table run as processes of their own.
//
//   BM_BareRoundTrip      one call and its reply between two processes (the
//                         floor: a ping the peer's bus library answers)
//   BM_MethodRoundTrip    the same answered by the peer's own code
//   BM_DirectRoundTrip    the ping on the direct socket to the agent
//   BM_ControllerCommand  the host has the agent send one command: the host's
//                         call into the agent, the agent's post, the
//                         completion with its answers, the agent's reply;
//                         /direct:1 on the direct socket, /direct:0 on
//                         the bus (a host that ignores the direct connection)
//   BM_SigCircleScan      a circle scan of 10,000 points with outlier
//                         rejection: every point read back with its own
//                         request; /direct:1 and /direct:0 as above
//   BM_ReadMillionPoints  a scan reading s9 of a million points one value at
//                         a time through the host wrappers
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bus/BusHost.h"
#include "host/BusBackend.h"
#include "host/CommonData.h"
#include "host/FrameSocket.h"
#include "sim/SimHost.h"

namespace {

constexpr const char* kBenchHost = "org.tracera.BenchHost";
constexpr int kMillion = 1000000;

QString Self() { return QCoreApplication::applicationFilePath(); }

bool WaitForName(QDBusConnection& bus, const QString& name, QProcess& process) {
  QElapsedTimer clock;
  clock.start();
  while (!bus.interface()->isServiceRegistered(name).value()) {
    if (process.state() == QProcess::NotRunning || clock.elapsed() > 20000) return false;
    process.waitForFinished(20);
  }
  return true;
}

// The processes every benchmark uses, started once.
struct World {
  QTemporaryDir dir, runtime;
  QProcess daemon, agent, pointHost;
  QDBusConnection bus{QString()};
  bool ok = false;

  World() {
    // The user's private runtime folder, where the agent puts the socket of a
    // direct connection.
    if (!runtime.isValid()) return;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The agent's host installation: its point files go to this folder.
    QFile store(dir.filePath("registry.ini"));
    if (!store.open(QIODevice::WriteOnly)) return;
    store.write(QStringLiteral("[Quantora\\Settings]\nInstallDirectory=%1\nTempDirectory=%1\n").arg(dir.path()).toUtf8());
    store.close();
    qputenv("TRACERA_REGISTRY_FILE", store.fileName().toUtf8());
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForStarted(5000)) return;
    for (int i = 0; i < 100 && !daemon.canReadLine(); ++i) daemon.waitForReadyRead(100);
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    bus = QDBusConnection::connectToBus(address, "bench");
    if (!bus.isConnected()) return;
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(QDir(QCoreApplication::applicationDirPath()).filePath("../apps/tracera-agent"), {"--idle", "600"});
    pointHost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pointHost.start(Self(), {"--serve-points"});
    ok = WaitForName(bus, "org.tracera.Agent", agent) && WaitForName(bus, kBenchHost, pointHost);
  }
  ~World() {
    for (QProcess* p : {&agent, &pointHost, &daemon}) {
      p->terminate();
      p->waitForFinished(5000);
    }
    QDBusConnection::disconnectFromBus("bench");
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_BareRoundTrip(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no private bus");
  QDBusMessage ping = QDBusMessage::createMethodCall(kBenchHost, "/", "org.freedesktop.DBus.Peer", "Ping");
  for (auto _ : state) {
    const QDBusMessage reply = w.bus.call(ping, QDBus::Block);
    if (reply.type() != QDBusMessage::ReplyMessage) return state.SkipWithError("ping failed");
  }
}
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor of a call that a peer's own code answers (in its event loop),
// as every call of the protocol is answered: the host's Language.
void BM_MethodRoundTrip(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no private bus");
  QDBusMessage call =
      QDBusMessage::createMethodCall(kBenchHost, "/org/tracera/Host/Context", "org.tracera.Host.Context", "Language");
  for (auto _ : state) {
    const QDBusMessage reply = w.bus.call(call, QDBus::Block);
    if (reply.type() != QDBusMessage::ReplyMessage) return state.SkipWithError("the call failed");
  }
}
BENCHMARK(BM_MethodRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A command object of the agent driven by this process as the host, on a
// direct connection when direct.
struct Driven {
  sim::SimHost host;
  std::unique_ptr<bus::BusHost> served;
  bus::AgentClient client;
  QString path, interface;
  bool ok = true;
  Driven(QDBusConnection bus, const QString& progId, bool direct) : client(bus) {
    served = std::make_unique<bus::BusHost>(bus, host);
    path = client.Create(progId);
    served->Attach(client.AgentName(), path);
    if (direct) {
      ok = client.ConnectDirect();
      if (ok) served->AttachDirect(client.DirectSocket());
    }
    interface = "org.tracera.Agent." + progId.section('.', 1);
  }
  ~Driven() {
    client.Call(path, interface, "Terminate");
    client.Release(path);
  }
  QDBusMessage Call(const QString& method, const QVariantList& args = {}) {
    return client.Call(path, interface, method, args);
  }
};

// The floor of the direct socket: a ping the agent's socket answers.
void BM_DirectRoundTrip(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no private bus");
  Driven d(w.bus, "AgentTracera.Agent", true);
  if (!d.ok) return state.SkipWithError("no direct connection");
  const std::shared_ptr<host::bus::FrameSocket> direct = d.client.DirectSocket();
  for (auto _ : state) {
    const QDBusMessage reply = direct->Call("/", "org.freedesktop.DBus.Peer", "Ping", {}, 25000);
    if (reply.type() != QDBusMessage::ReplyMessage) return state.SkipWithError("ping failed");
  }
}
BENCHMARK(BM_DirectRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ControllerCommand(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no private bus");
  // Agent with a command line it does not know opens no dialog and keeps the
  // host's context: its send is the bare protocol.
  Driven d(w.bus, "AgentTracera.Agent", state.range(0) != 0);
  if (!d.ok) return state.SkipWithError("no direct connection");
  d.Call("Initialize", {QVariant::fromValue(QDBusObjectPath(d.served->ContextPath())), "NONE"});
  const QVariantList al{QVariant::fromValue(QDBusVariant(QStringLiteral("AL")))};
  for (auto _ : state) {
    const QDBusMessage reply = d.Call("InternalSendCommand", al);
    if (!reply.arguments().value(0).toBool()) return state.SkipWithError("the send failed");
  }
}
BENCHMARK(BM_ControllerCommand)
    ->ArgName("direct")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SigCircleScan(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no private bus");
  for (auto _ : state) {
    Driven d(w.bus, "AgentTracera.ScanCircle", state.range(0) != 0);
    if (!d.ok) return state.SkipWithError("no direct connection");
    bool done = false;
    QObject::connect(&d.host, &sim::SimHost::agentCompleted, [&] { done = true; });
    d.Call("Initialize", {QVariant::fromValue(QDBusObjectPath(d.served->ContextPath())),
                          "INT,PA,0.036,10,20,0,25,0,0,SIG,P2"});
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    int requests = 0;
    for (const sim::HostEvent& e : d.host.Record()) requests += e.kind == sim::HostEvent::Kind::Request;
    state.counters["requests"] = requests;
  }
}
BENCHMARK(BM_SigCircleScan)
    ->ArgName("direct")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ReadMillionPoints(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no private bus");
  const QString hostName = w.bus.interface()->serviceOwner(kBenchHost).value();
  // Bound as a command object's common data is, to its creator.
  auto answers = std::make_shared<host::bus::HostAnswers>();
  auto link = std::make_shared<host::bus::HostLink>(w.bus, hostName);
  host::CommonData common(std::make_shared<host::bus::BusCommonData>());
  if (!common.Initialize(host::bus::BindCommonDataProcess(link, answers, hostName), "/org/tracera/Host/Common"))
    return state.SkipWithError("no common data");
  double sum = 0;
  for (auto _ : state) {
    answers->Complete({});  // a command completed: the table is read afresh
    for (long i = 0; i < kMillion; ++i)
      for (long c = 0; c < 3; ++c) sum += common.s9(i, c);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ReadMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// The host of the point table: a virtual machine whose s9 holds a million points.
int ServePoints() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  sim::SimHost host;
  auto& s9 = host.Machine().Common().s9;
  s9.resize(kMillion);
  for (int i = 0; i < kMillion; ++i) s9[static_cast<std::size_t>(i)] = sim::Vec3(i * 0.001, 2.0, 3.0);
  bus::BusHost served(bus, host);
  if (!bus.registerService(kBenchHost)) return 3;
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc > 1 && QByteArray(argv[1]) == "--serve-points") return ServePoints();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
