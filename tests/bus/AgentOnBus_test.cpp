// The agent in its own process on a private session bus, driven by this test
// process as the host: the virtual machine served on the bus through the same
// host wrappers, the protocol of the command objects, the sender check, the
// type check and the release of a creator's objects when it leaves.
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <unistd.h>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

#include <memory>

#include "agent/AgentFactory.h"
#include "bus/BusHost.h"
#include "bus/Interfaces.h"
#include "bus/PrivateBus.h"
#include "common/PumpUntil.h"
#include "host/BusNames.h"
#include "host/FrameSocket.h"
#include "scan/ScanWindow.h"
#include "scan/TempInstallation.h"
#include "sim/SimHost.h"

namespace {

using bustest::PrivateBus;
using tests::PumpUntil;

// Runs the scan agent as a separate process on a private session bus and checks it from this test
// process, which acts as the host by serving a simulated machine through BusHost. Most tests first
// run the same command object in process through InProcess to get a reference list of requests.
// They then drive the object across the bus, or over a direct socket, with a Session and compare
// the requests the SimHost recorded. The static fixture state (an installation, a runtime folder
// and the bus) is built once in SetUpTestSuite, and each test takes a fresh "host" connection in
// SetUp. Tables of cases check refusals to strangers, wrong argument types, creators that leave,
// missing installations and the direct connection, and a few tests run the command-line binaries
// as child processes.
constexpr const char* kCircle = "INT,PA,1,10,20,0,25,0,0,UND,15";
// The progId most tests create; Name is expected to return exactly this text, and the bus
// interface name is derived from it by InterfaceOf.
constexpr const char* kCircleClass = "AgentTracera.ScanCircle";

// All members that hold the bus are static, so every test of the suite and of the parameterised
// subclasses below shares one bus, one installation and one runtime folder, while the connection
// is rebuilt for each test.
class AgentOnBus : public ::testing::Test {
 protected:
  // The order matters: XDG_RUNTIME_DIR is set in this process's environment before PrivateBus is
  // built, so the bus starts with it already in place.
  static void SetUpTestSuite() {
    install_ = new scantest::TempInstallation();  // inherited by the agent the bus starts
    // The user's private runtime folder, where the agent puts the socket of
    // a direct connection; the bus and the agents it starts inherit it.
    runtime_ = new QTemporaryDir();
    // qputenv changes this process's environment for the rest of the run; TearDownTestSuite
    // deletes the folder but does not restore the variable.
    qputenv("XDG_RUNTIME_DIR", runtime_->path().toUtf8());
    bus_ = new PrivateBus();
  }
  // The bus is deleted first and the folders it was given after it. The pointers are then nulled,
  // so TearDown's null check never reads the log of a deleted bus.
  static void TearDownTestSuite() {
    delete bus_;
    delete runtime_;
    delete install_;
    bus_ = nullptr;
    runtime_ = nullptr;
    install_ = nullptr;
  }

  void SetUp() override {
    // A machine without the daemon skips each test, while a daemon that is present but did not
    // start fails it.
    if (!bus_->Available()) GTEST_SKIP() << "no dbus-daemon installed";
    ASSERT_TRUE(bus_->Running()) << "the private bus did not start";
    // Objects created through this connection belong to it, which is why the tests below expect a
    // second connection, such as "other", to be refused on them.
    connection_ = std::make_unique<QDBusConnection>(bus_->Connect(QStringLiteral("host")));
    ASSERT_TRUE(connection_->isConnected());
  }
  void TearDown() override {
    // Only on failure is the private bus's log printed to standard error, next to gtest's own
    // report of the failed expectation.
    if (HasFailure() && bus_ != nullptr) std::cerr << bus_->Log().toStdString();
  }

  // One command object driven over the bus against a virtual machine served
  // on the same connection.
  struct Session {
    // The simulated machine; its Record() lists every request, command and abort it received, and
    // the tests read their results from it.
    sim::SimHost host;
    // Built in the constructor body rather than the initialiser list, so that host and client
    // already exist when it starts serving host on the connection.
    std::unique_ptr<bus::BusHost> busHost;
    bus::AgentClient client;
    // Empty when Create failed, or when a test clears it so that the destructor sends no Release
    // for an object whose creator is meant to leave.
    QString path;
    // The interface name InterfaceOf derives from progId; every Call of this session uses it
    // together with path.
    QString interface;
    // On a direct connection to the agent when direct, else on the bus.
    Session(QDBusConnection connection, const QString& progId, sim::SimConfig config = sim::DefaultScene(),
            bool direct = false)
        : host(std::move(config)), client(connection) {
      busHost = std::make_unique<bus::BusHost>(connection, host);
      QString error;
      // An empty path means creation failed. The EXPECT records the agent's error text, but the
      // Session is still built, so later calls go to an empty path and fail on their own.
      path = client.Create(progId, &error);
      EXPECT_FALSE(path.isEmpty()) << error.toStdString();
      // Must follow Create, because the object path is only known from its reply; busHost learns
      // which agent name and object it is serving for.
      busHost->Attach(client.AgentName(), path);
      interface = bus::InterfaceOf(progId);
      // On request only. If ConnectDirect fails the session stays on the bus, and busHost is given
      // the socket only when the client reports that it is direct.
      if (direct) {
        EXPECT_TRUE(client.ConnectDirect(&error)) << error.toStdString();
        if (client.Direct()) busHost->AttachDirect(client.DirectSocket());
      }
    }
    // Releases the object through the client unless path was cleared; each test that leaves the
    // object behind on purpose clears path first.
    ~Session() {
      if (!path.isEmpty()) client.Release(path);
    }
    // Errors come back as an error message in the returned QDBusMessage rather than as an
    // exception, so tests read errorName() or arguments() from the same value.
    QDBusMessage Call(const QString& method, const QVariantList& args = {}) {
      return client.Call(path, interface, method, args);
    }
    // The first argument is the object path of busHost's context, which is how the agent finds its
    // host on the bus; the instruction text is the second.
    QDBusMessage Initialize(const QString& instruction) {
      return Call("Initialize", {QVariant::fromValue(QDBusObjectPath(busHost->ContextPath())), instruction});
    }
  };

  // The three shared resources are static so they outlive single tests; they are set in
  // SetUpTestSuite and released in TearDownTestSuite.
  static scantest::TempInstallation* install_;
  static QTemporaryDir* runtime_;
  static PrivateBus* bus_;
  // Per test: SetUp replaces it, and each test's objects belong to the unique name of this
  // connection.
  std::unique_ptr<QDBusConnection> connection_;
};

// Null until SetUpTestSuite runs and again after TearDownTestSuite.
scantest::TempInstallation* AgentOnBus::install_ = nullptr;
QTemporaryDir* AgentOnBus::runtime_ = nullptr;
PrivateBus* AgentOnBus::bus_ = nullptr;

// Every request of a command run in this process against a virtual machine
// of config, each as its texts joined by "|".
QStringList InProcess(const QString& progId, const QString& instruction, sim::SimConfig config = sim::DefaultScene()) {
  scan::RegisterScanWindows();
  sim::SimHost host(std::move(config));
  // The same command object the agent would create, but built by the factory function in this
  // process and driven with a direct host pointer.
  std::unique_ptr<agent::CommandObject> obj = agent::CreateCommandObject(progId);
  host.Attach(obj.get());
  bool done = false;
  // done is set only by agentCompleted. PumpUntil then runs the event loop until it is true, and
  // the expectation fails if it gives up first.
  QObject::connect(&host, &sim::SimHost::agentCompleted, [&] { done = true; });
  // The host is passed as a QObject* wrapped in a QVariant, where the bus run passes an object
  // path; both runs expect -1 as the return value.
  EXPECT_EQ(obj->Initialize(QVariant::fromValue<QObject*>(&host), instruction), -1);
  EXPECT_TRUE(PumpUntil([&] { return done; }));
  // Terminate after completion, so the object is ended before host leaves scope at the end of the
  // function.
  obj->Terminate();
  // Only Request events are kept, each as its texts joined by '|': texts {"A", "B"} become "A|B".
  // Commands, aborts and other kinds are dropped, so two runs are compared only by what was
  // posted.
  QStringList requests;
  for (const sim::HostEvent& e : host.Record())
    if (e.kind == sim::HostEvent::Kind::Request) requests << e.texts.join(QLatin1Char('|'));
  return requests;
}

// Every command text of a circle scan run in this process.
QStringList InProcessCircle() { return InProcess(kCircleClass, kCircle); }

// Applies the same filter to the host of a bus session, so its result compares entry by entry with
// InProcess.
QStringList Requests(const sim::SimHost& host) {
  QStringList requests;
  for (const sim::HostEvent& e : host.Record())
    if (e.kind == sim::HostEvent::Kind::Request) requests << e.texts.join(QLatin1Char('|'));
  return requests;
}

// A scene whose circle pass never completes by itself: the agent waits in
// the middle of its scan.
sim::SimConfig HangingPass() {
  sim::SimConfig config = sim::DefaultScene();
  // A hang rule keyed by the prefix "CQ"; the three numbers are passed to SimHost as they stand.
  config.hangs.push_back({0, QStringLiteral("CQ"), 1, 1});
  return config;
}

// The host holds the hung pass.
bool WaitingOnPass(const sim::SimHost& host) {
  // Both conditions are needed: a pending request shows the agent is waiting, and a recorded
  // command starting with "CQ" shows that the wait is on the pass the hang rule holds and not on
  // an earlier request.
  if (host.PendingRequests().empty()) return false;
  for (const sim::HostEvent& e : host.Record())
    if (e.kind == sim::HostEvent::Kind::Command && e.texts.value(0).startsWith(QLatin1String("CQ"))) return true;
  return false;
}

// True as soon as one recorded event has the kind; the cancel test uses it to see that an abort
// reached the host.
bool Has(const sim::SimHost& host, sim::HostEvent::Kind kind) {
  for (const sim::HostEvent& e : host.Record())
    if (e.kind == kind) return true;
  return false;
}

TEST_F(AgentOnBus, CircleScanAcrossTheBusPostsTheSameRequestsAsInProcess) {
  // The in-process run comes first; it writes the two CSV files into the installation, and their
  // texts become the reference.
  const QStringList inProcess = InProcessCircle();
  const std::string rawInProcess = scantest::ReadText(install_->File("tmpScanData.csv"));
  const std::string filteredInProcess = scantest::ReadText(install_->File("tmpFltrData.csv"));
  // More than 20 requests, so two empty or cut-short runs cannot match each other.
  ASSERT_GT(inProcess.size(), 20);
  // The files are removed so that, after the bus run, their presence and text can only have come
  // from the agent.
  QFile::remove(QString::fromStdString(install_->File("tmpScanData.csv")));
  QFile::remove(QString::fromStdString(install_->File("tmpFltrData.csv")));

  Session s(*connection_, kCircleClass);
  bool completed = false;
  QObject::connect(&s.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
  const QDBusMessage init = s.Initialize(kCircle);
  ASSERT_EQ(init.type(), QDBusMessage::ReplyMessage) << init.errorMessage().toStdString();
  // The same -1 that InProcess expects from a direct call to Initialize.
  EXPECT_EQ(init.arguments().value(0).toInt(), -1);
  ASSERT_TRUE(PumpUntil([&] { return completed; }));
  EXPECT_FALSE(s.host.LastAgentAborted());
  // Terminate is sent after completion and must be answered with a reply, not an error.
  EXPECT_EQ(s.Call("Terminate").type(), QDBusMessage::ReplyMessage);

  EXPECT_EQ(Requests(s.host), inProcess);
  // Few round trips: the context is called for the posts and little else,
  // every scalar answer came with its completion, and the point table came in
  // bulk once for each command whose points the scan read.
  const int requests = static_cast<int>(inProcess.size());
  // Round-trip bounds with N requests: at most N+6 context calls (26 for 20 requests), no
  // single-value reads of the common data, at most one answers call, and between one and four
  // table reads.
  EXPECT_LE(s.busHost->Context().calls, requests + 6);
  EXPECT_EQ(s.busHost->Common().getCalls, 0);
  EXPECT_LE(s.busHost->Common().answersCalls, 1);
  EXPECT_GE(s.busHost->Common().tablesCalls, 1);
  EXPECT_LE(s.busHost->Common().tablesCalls, 4);
  // A request the machine runs at once completes in its post's reply.
  EXPECT_GT(s.busHost->Context().completedInReply, requests / 2);
  // The agent wrote the same points from what the bus brought it.
  EXPECT_EQ(scantest::ReadText(install_->File("tmpScanData.csv")), rawInProcess);
  EXPECT_EQ(scantest::ReadText(install_->File("tmpFltrData.csv")), filteredInProcess);
  // Equal file texts prove nothing if both are empty, so the reference must have content.
  EXPECT_FALSE(rawInProcess.empty());
}

TEST_F(AgentOnBus, MembersAnswerThroughTheBus) {
  Session s(*connection_, "AgentTracera.ScanCircle3D");
  // Before Initialize, the object answers its name and reports that it is neither active nor
  // waiting on a command.
  EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QStringLiteral("AgentTracera.ScanCircle3D"));
  EXPECT_FALSE(s.Call("IsActive").arguments().value(0).toBool());
  EXPECT_FALSE(s.Call("CommandPending").arguments().value(0).toBool());
  // Without a host nothing is posted and the send fails.
  EXPECT_FALSE(s.Call("InternalSendCommand", {QVariant::fromValue(QDBusVariant(QStringLiteral("AL")))})
                   .arguments()
                   .value(0)
                   .toBool());
  // Before Initialize the context is the root path "/", which stands for no object here.
  EXPECT_EQ(s.Call("Context").arguments().value(0).value<QDBusObjectPath>().path(), QStringLiteral("/"));
  // A member that needs the host raises its run-time error across the bus.
  const QDBusMessage key = s.Call("MachineKey");
  EXPECT_EQ(key.errorName(), QLatin1String(host::bus::kRuntimeErrorName));
  EXPECT_TRUE(key.errorMessage().startsWith("error 91 ")) << key.errorMessage().toStdString();
}

TEST_F(AgentOnBus, HostMembersAndCommonDataReachTheAgent) {
  sim::SimConfig config = sim::DefaultScene();
  // A value the agent can only learn from the host, so reading it back proves the member call went
  // through the bus to SimHost.
  config.machineKey = QStringLiteral("CMM-7");
  Session s(*connection_, kCircleClass, config);
  ASSERT_EQ(s.Initialize(kCircle).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(s.Call("MachineKey").arguments().value(0).toString(), QStringLiteral("CMM-7"));
  EXPECT_EQ(s.Call("Context").arguments().value(0).value<QDBusObjectPath>().path(), s.busHost->ContextPath());
  // The common data is at a fixed path, unlike the context, whose path comes from busHost.
  EXPECT_EQ(s.Call("Common").arguments().value(0).value<QDBusObjectPath>().path(),
            QStringLiteral("/org/tracera/Host/Common"));
  // The expected format is "0." followed by decimalsLength zeros; with 4 decimals it would be
  // "0.0000".
  EXPECT_EQ(s.Call("LinearFormat").arguments().value(0).toString(),
            QStringLiteral("0.") + QString(config.decimalsLength, QLatin1Char('0')));
  EXPECT_TRUE(s.Call("IsActive").arguments().value(0).toBool());
  s.Call("Terminate");
  // After Terminate the object reports itself inactive but still exists and answers on the bus.
  EXPECT_FALSE(s.Call("IsActive").arguments().value(0).toBool());
}

TEST_F(AgentOnBus, CancelDuringAWaitAbortsTheCommandAndTheScanEnds) {
  Session s(*connection_, kCircleClass, HangingPass());
  bool completed = false;
  QObject::connect(&s.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
  ASSERT_EQ(s.Initialize(kCircle).type(), QDBusMessage::ReplyMessage);
  // The cancel is sent only once the host holds the hung pass, so it arrives while the agent is
  // waiting.
  ASSERT_TRUE(PumpUntil([&] { return WaitingOnPass(s.host); }));
  EXPECT_TRUE(s.Call("CommandPending").arguments().value(0).toBool());
  EXPECT_EQ(s.Call("InternalCancelCommand").type(), QDBusMessage::ReplyMessage);
  // The pass is aborted by its id, and the scan ends by its failure path.
  ASSERT_TRUE(PumpUntil([&] { return completed; }));
  ASSERT_TRUE(Has(s.host, sim::HostEvent::Kind::Abort));
  // Nothing is left pending, and the completion is not flagged as aborted: the scan ended on its
  // own after the cancelled command.
  EXPECT_TRUE(s.host.PendingRequests().empty());
  EXPECT_FALSE(s.host.LastAgentAborted());
}

TEST_F(AgentOnBus, TerminateDuringAWaitEndsTheObject) {
  Session s(*connection_, kCircleClass, HangingPass());
  ASSERT_EQ(s.Initialize(kCircle).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(PumpUntil([&] { return WaitingOnPass(s.host); }));
  // Terminate is answered while the agent is still inside its wait.
  EXPECT_EQ(s.Call("Terminate").type(), QDBusMessage::ReplyMessage);
  // The context is dropped at once; the wait ends and carries the terminate out.
  EXPECT_EQ(s.Call("Context").arguments().value(0).value<QDBusObjectPath>().path(), QStringLiteral("/"));
  // Polled over the bus, because the wait ends after Terminate has already been answered.
  EXPECT_TRUE(PumpUntil([&] { return !s.Call("CommandPending").arguments().value(0).toBool(); }));
  EXPECT_FALSE(s.Call("IsActive").arguments().value(0).toBool());
  // No completion reaches the host after a terminate, unlike the cancel case, where agentCompleted
  // fires.
  EXPECT_EQ(s.host.AgentCompleteCount(), 0);
}

TEST_F(AgentOnBus, AnotherPeerIsRefused) {
  Session s(*connection_, kCircleClass);
  QDBusConnection other = bus_->Connect(QStringLiteral("other"));
  bus::AgentClient intruder(other);
  // Two object members and the host-side CommandComplete, given a number so that its argument
  // types are right, are all refused to a connection that did not create the object.
  for (const char* method : {"Name", "Terminate", "CommandComplete"}) {
    QVariantList args;
    if (QLatin1String(method) == QLatin1String("CommandComplete")) args << 1;
    const QDBusMessage reply = intruder.Call(s.path, s.interface, method, args);
    EXPECT_EQ(reply.errorName(), QLatin1String(host::bus::kAccessDeniedName)) << method;
  }
  // The factory's Release is refused as well, so the stranger cannot end the creator's object by
  // that route either.
  const QDBusMessage release =
      intruder.Call(host::bus::kFactoryPath, host::bus::kFactoryInterface, "Release",
                    {QVariant::fromValue(QDBusObjectPath(s.path))});
  EXPECT_EQ(release.errorName(), QLatin1String(host::bus::kAccessDeniedName));
  // The object is untouched and still its creator's.
  EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
  // Disconnects by the name given to Connect, which frees "other" for the next test that uses it.
  bus_->Disconnect(QStringLiteral("other"));
}

// One row of the wrong-arguments table: name is the test-name suffix, and method and args are sent
// exactly as given.
struct WrongCall {
  const char* name;
  const char* method;
  QVariantList args;
};

// Built on the same fixture, so each row gets the shared bus and a fresh host connection.
class WrongArguments : public AgentOnBus, public ::testing::WithParamInterface<WrongCall> {};

TEST_P(WrongArguments, AreAnsweredWithAnErrorAndTheObjectLivesOn) {
  Session s(*connection_, kCircleClass);
  const QDBusMessage reply = s.Call(GetParam().method, GetParam().args);
  EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
  // Each call must fail with the invalid-arguments name and not a runtime error, and the object
  // must still answer Name afterwards.
  EXPECT_EQ(reply.errorName(), QLatin1String(host::bus::kInvalidArgsName)) << reply.errorMessage().toStdString();
  EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
}

// Each row breaks one signature: a text for a number, a text where an object path belongs, a
// missing argument, an extra argument, a double where another type is expected, and a bare string
// where a variant is expected.
INSTANTIATE_TEST_SUITE_P(
    Calls, WrongArguments,
    ::testing::Values(WrongCall{"CommandCompleteWithAText", "CommandComplete", {QStringLiteral("7")}},
                      WrongCall{"InitializeWithTwoTexts", "Initialize", {QStringLiteral("/"), QStringLiteral("INT")}},
                      WrongCall{"InitializeWithoutInstruction", "Initialize",
                                {QVariant::fromValue(QDBusObjectPath("/h"))}},
                      WrongCall{"NameWithAnArgument", "Name", {1}},
                      WrongCall{"SetScanDeflectionErrorWithADouble", "SetScanDeflectionError", {2.5}},
                      WrongCall{"SendWithoutVariant", "InternalSendCommand", {QStringLiteral("AL")}}),
    [](const ::testing::TestParamInfo<WrongCall>& info) { return std::string(info.param.name); });

TEST_F(AgentOnBus, FactoryRefusesUnknownClassesAndWrongTypes) {
  bus::AgentClient client(*connection_);
  QString error;
  // An unknown class gives an empty path, with both the runtime error name and the number in the
  // error text.
  EXPECT_TRUE(client.Create(QStringLiteral("AgentTracera.ScanSquare"), &error).isEmpty());
  EXPECT_TRUE(error.contains(QLatin1String(host::bus::kRuntimeErrorName))) << error.toStdString();
  EXPECT_TRUE(error.contains(QLatin1String("error 429"))) << error.toStdString();
  // A number in place of the class name is an argument error, not a runtime error.
  const QDBusMessage reply = client.Call(host::bus::kFactoryPath, host::bus::kFactoryInterface, "Create", {42});
  EXPECT_EQ(reply.errorName(), QLatin1String(host::bus::kInvalidArgsName));
  const QDBusMessage classes = client.Call(host::bus::kFactoryPath, host::bus::kFactoryInterface, "Classes");
  // Classes lists exactly the names the in-process factory knows, in the same order.
  EXPECT_EQ(classes.arguments().value(0).toStringList(), agent::CommandObjectNames());
}

TEST_F(AgentOnBus, EveryClassIsCreatedAndNamedByItsInterface) {
  // Each Session is destroyed at the end of its loop pass, so only one object exists at a time and
  // each is released before the next is created.
  for (const QString& progId : agent::CommandObjectNames()) {
    Session s(*connection_, progId);
    EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), progId);
  }
}

TEST_F(AgentOnBus, ACreatorLeavingMidScanHasItsObjectsReleased) {
  QString path;
  {
    QDBusConnection leaver = bus_->Connect(QStringLiteral("leaver"));
    // The object is created on the leaver's own connection and held in the hung pass, so it is
    // busy when its creator goes.
    Session s(leaver, kCircleClass, HangingPass());
    ASSERT_EQ(s.Initialize(kCircle).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(PumpUntil([&] { return WaitingOnPass(s.host); }));
    path = s.path;
    s.path.clear();  // it leaves without releasing
  }
  // Only after the Session's scope, so the host and busHost served on leaver are already destroyed
  // when the connection drops.
  bus_->Disconnect(QStringLiteral("leaver"));
  // The object is gone: no longer anybody's, not even refused.
  bus::AgentClient client(*connection_);
  QDBusMessage reply;
  // Polled for up to 10 s because the release follows the disconnection asynchronously; only the
  // unknown-object error ends the wait, and an access-denied reply does not.
  EXPECT_TRUE(PumpUntil([&] {
    reply = client.Call(path, bus::InterfaceOf(kCircleClass), "Name");
    return reply.errorName() == QLatin1String(host::bus::kUnknownObjectName);
  }, 10000)) << reply.errorName().toStdString();
  // And the agent serves the next host.
  Session next(*connection_, kCircleClass);
  EXPECT_EQ(next.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
}

TEST_F(AgentOnBus, CommittedIntrospectionIsWhatTheAgentServes) {
  QFile file(QStringLiteral(TRACERA_SOURCE_DIR "/dbus/org.tracera.Agent.xml"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The committed XML must equal what AgentXml produces exactly, so any change to the interface
  // needs the file changed with it.
  EXPECT_EQ(QString::fromUtf8(file.readAll()), bus::AgentXml());
  Session s(*connection_, kCircleClass);
  const QDBusMessage xml =
      s.client.Call(s.path, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  // Only containment is checked, so other interfaces in the reply do not affect the result.
  EXPECT_TRUE(xml.arguments().value(0).toString().contains(bus::InterfaceXml(kCircleClass)));
}

TEST_F(AgentOnBus, AClientThatIsNotQtDrivesTheService) {
  QString python;
  // The system interpreter is tried before the one on the path, and the first that can import the
  // dbus module is used.
  for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
    QProcess probe;
    probe.start(candidate, {"-c", "import dbus"});
    if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
      python = candidate;
      break;
    }
  }
  if (python.isEmpty()) GTEST_SKIP() << "no python3 with its D-Bus binding (Debian python3-dbus)";
  QProcess client;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The script reaches the private bus only through this variable; the rest of the environment is
  // this process's own.
  env.insert("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
  client.setProcessEnvironment(env);
  client.setProcessChannelMode(QProcess::MergedChannels);
  client.start(python, {QStringLiteral(TRACERA_SOURCE_DIR "/tests/bus/python_client.py")});
  ASSERT_TRUE(client.waitForFinished(60000));
  const QString out = QString::fromLocal8Bit(client.readAll());
  EXPECT_EQ(client.exitCode(), 0) << out.toStdString();
  // Both the zero exit and the script's closing line are required, so a script that stops early
  // without an error still fails.
  EXPECT_TRUE(out.contains("every check passed")) << out.toStdString();
}

}  // namespace

namespace {

// The methods of every interface of an introspection document, as
// "interface.method(in)->(out)", sorted; the standard interfaces left out.
QStringList Contract(const QString& xml) {
  QStringList methods;
  QXmlStreamReader reader(xml);
  QString interface, method, in, out;
  // Streams through the XML: an interface start sets the current interface, a method start resets
  // the argument strings, each arg appends its type to in or out, and a method end emits one
  // entry. For method Foo of x.y with an in "i" and an out "s", the entry is "x.y.Foo(i)->(s)".
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == QLatin1String("interface")) {
      interface = reader.attributes().value("name").toString();
    } else if (reader.isStartElement() && reader.name() == QLatin1String("method")) {
      // in and out are cleared at each method start; an arg whose direction is anything other than
      // "out", or missing, is counted as in.
      method = reader.attributes().value("name").toString();
      in.clear();
      out.clear();
    } else if (reader.isStartElement() && reader.name() == QLatin1String("arg")) {
      (reader.attributes().value("direction") == QLatin1String("out") ? out : in) +=
          reader.attributes().value("type").toString();
    } else if (reader.isEndElement() && reader.name() == QLatin1String("method") &&
               !interface.startsWith(QLatin1String("org.freedesktop."))) {
      // Methods of interfaces named "org.freedesktop." are skipped at their end tag, so the
      // standard interfaces never take part in the comparison.
      methods << QStringLiteral("%1.%2(%3)->(%4)").arg(interface, method, in, out);
    }
  }
  // Sorted so that the order of interfaces and methods in the document does not matter.
  methods.sort();
  return methods;
}

TEST_F(AgentOnBus, CommittedHostInterfacesAreWhatTheVirtualHostServes) {
  QFile file(QStringLiteral(TRACERA_SOURCE_DIR "/dbus/org.tracera.Host.xml"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList committed = Contract(QString::fromUtf8(file.readAll()));
  ASSERT_FALSE(committed.isEmpty());

  // A bare SimHost served on this test's connection, with no agent involved, is enough for its
  // objects to be introspected.
  sim::SimHost host;
  bus::BusHost served(*connection_, host);
  // A second connection reads them, so the introspection goes over the bus and not to a local
  // object.
  QDBusConnection reader = bus_->Connect(QStringLiteral("reader"));
  QStringList live;
  // Only these two paths are read; their entries are merged and sorted to match the single sorted
  // list of the committed file.
  for (const char* path : {"/org/tracera/Host/Context", "/org/tracera/Host/Common"}) {
    QDBusMessage call = QDBusMessage::createMethodCall(connection_->baseService(), QLatin1String(path),
                                                       "org.freedesktop.DBus.Introspectable", "Introspect");
    bus::AgentClient client(reader, connection_->baseService());
    const QDBusMessage reply =
        client.Call(QLatin1String(path), "org.freedesktop.DBus.Introspectable", "Introspect");
    live << Contract(reply.arguments().value(0).toString());
  }
  live.sort();
  // Joined into one string so that a mismatch prints the whole contract on both sides.
  EXPECT_EQ(live.join('\n').toStdString(), committed.join('\n').toStdString());
  bus_->Disconnect(QStringLiteral("reader"));
}

}  // namespace

namespace {

TEST_F(AgentOnBus, TheAgentEndsWhenIdleAndTheBusStartsItAgain) {
  {
    Session s(*connection_, kCircleClass);
    // While the Session holds an object, the agent's well-known name is owned on the bus.
    EXPECT_TRUE(connection_->interface()->isServiceRegistered(host::bus::kAgentService).value());
  }
  // Its last object released, the agent leaves after its idle time (3 s here).
  EXPECT_TRUE(PumpUntil([&] { return !connection_->interface()->isServiceRegistered(host::bus::kAgentService).value(); },
                        20000));
  // Creating an object starts it again.
  Session again(*connection_, kCircleClass);
  // Creating the object through the factory brings the name back, and the new object answers.
  EXPECT_EQ(again.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
}

}  // namespace

namespace {

// exitCode stays -1 when the run does not finish in time, so a hung run can never match a good
// one; each buffer stays empty when its file was not written.
struct Outputs {
  int exitCode = -1;
  QString out;
  QByteArray transcript, plot, report;
};

// tracera run of the main job's circle in folder, in process or with --bus on
// the private bus.
Outputs RunTracera(const QString& folder, bool overBus, const QString& address) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Also keeps a registry file set for this test process from reaching the child.
  env.remove("TRACERA_REGISTRY_FILE");  // the work folder's own installation
  // The standard Qt platform without a display, so the binary can draw its plot in a headless
  // environment.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Both runs get the private bus address; only the one given --bus is expected to use it.
  env.insert("DBUS_SESSION_BUS_ADDRESS", address);
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(folder);
  // The kCircle instruction, with the three outputs written to files named relative to the working
  // folder.
  QStringList args{"run", "ScanCircle", kCircle, "--transcript", "t.jsonl", "--plot", "p.svg", "--report", "r.json"};
  if (overBus) args << "--bus";
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(TRACERA_BINARY), args);
  Outputs o;
  // Up to 180 s; on timeout the default Outputs, with exit code -1, is returned.
  if (!p.waitForFinished(180000)) return o;
  o.exitCode = p.exitCode();
  o.out = QString::fromLocal8Bit(p.readAll());
  // Each output file is read if it can be opened; a missing file leaves its field empty.
  for (auto [name, into] : {std::pair{"t.jsonl", &o.transcript}, {"p.svg", &o.plot}, {"r.json", &o.report}}) {
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::ReadOnly)) *into = file.readAll();
  }
  // The two runs work in different folders, so the folder path in the report is replaced by FOLDER
  // before the reports are compared.
  o.report.replace(folder.toUtf8(), "FOLDER");
  return o;
}

TEST_F(AgentOnBus, TraceraRunOverTheBusGivesTheSameTranscriptReportAndPlot) {
  // The run starts an agent of its own: one the bus started for another test
  // must have ended first.
  ASSERT_TRUE(PumpUntil([&] { return !connection_->interface()->isServiceRegistered(host::bus::kAgentService).value(); },
                        20000));
  // One folder per run, so neither run can read the other's files.
  QTemporaryDir inProcess, overBus;
  const Outputs a = RunTracera(inProcess.path(), false, bus_->Address());
  const Outputs b = RunTracera(overBus.path(), true, bus_->Address());
  ASSERT_EQ(a.exitCode, 0) << a.out.toStdString();
  ASSERT_EQ(b.exitCode, 0) << b.out.toStdString();
  EXPECT_FALSE(a.transcript.isEmpty());
  // Transcript, plot and report must match byte for byte.
  EXPECT_EQ(b.transcript, a.transcript);
  EXPECT_EQ(b.plot, a.plot);
  EXPECT_EQ(b.report, a.report);
}

// The agent's process killed mid-scan ends the run at once: nobody else
// would tell the host, and waiting out the timeout helps no one.
TEST_F(AgentOnBus, TraceraRunEndsAtOnceWhenTheAgentDies) {
  // Waits, as the previous test does, until no agent from an earlier test owns the name, so the
  // one found below is started by this run.
  ASSERT_TRUE(PumpUntil([&] { return !connection_->interface()->isServiceRegistered(host::bus::kAgentService).value(); },
                        20000));
  QTemporaryDir folder;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("TRACERA_REGISTRY_FILE");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(folder.path());
  p.start(QStringLiteral(TRACERA_BINARY),
          {"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15", "--bus", "--latency", "200", "--timeout", "100"});
  ASSERT_TRUE(p.waitForStarted());
  // The agent is tracera's child once the scan is under way.
  QList<qint64> children;
  // Up to 300 rounds of at most 100 ms each, about 30 s, reading the children file of the
  // process's main thread under /proc; any output wakes the wait early.
  for (int i = 0; i < 300 && children.isEmpty(); ++i) {
    p.waitForReadyRead(100);
    QFile list(QString("/proc/%1/task/%1/children").arg(p.processId()));
    if (list.open(QIODevice::ReadOnly))
      for (const QByteArray& id : list.readAll().split(' '))
        if (!id.trimmed().isEmpty()) children << id.trimmed().toLongLong();
  }
  ASSERT_FALSE(children.isEmpty());
  // A further 1.5 s, so the kill falls while the scan is under way and not during the agent's
  // start-up.
  QThread::msleep(1500);
  QElapsedTimer clock;
  clock.start();
  // Every child found is killed with SIGKILL, which cannot be caught, so the agent cannot report
  // anything before it goes; the clock started just before.
  for (qint64 child : children) ::kill(pid_t(child), SIGKILL);
  ASSERT_TRUE(p.waitForFinished(60000));
  // The run must end within 30 s of the kill, with exit code 1 and the message on standard error,
  // which is read apart because the channels are not merged.
  EXPECT_LT(clock.elapsed(), 30000);
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_TRUE(err.contains("the agent's process was killed")) << err.toStdString();
}

}  // namespace

namespace {

TEST(TraceraBusOption, AProgramRefusesBusAndAgentDialogsStayInProcess) {
  // Both commands must be refused with exit code 2 and a message naming --bus: one running a whole
  // program, and one running an agent with its values given on the command line.
  for (const QStringList& args : {QStringList{"program", "whole.prog", "--bus"},
                                  QStringList{"run", "Agent", "TRACKSPEED", "--bus", "--values", "12.5,6"}}) {
    QProcess p;
    QTemporaryDir dir;
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TRACERA_BINARY), args);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString() << "\n" << out.toStdString();
    EXPECT_TRUE(out.contains("--bus")) << out.toStdString();
  }
}

}  // namespace

// --- The safety promises, one row each ------------------------------------

namespace {

using host::bus::kAccessDeniedName;
using host::bus::kInvalidArgsName;
using host::bus::kUnknownObjectName;

// Checks every text of every request, not only the first, for the prefix.
bool Posted(const sim::SimHost& host, const QString& prefix) {
  for (const sim::HostEvent& e : host.Record())
    if (e.kind == sim::HostEvent::Kind::Request)
      for (const QString& t : e.texts)
        if (t.startsWith(prefix)) return true;
  return false;
}

// An agent of its own on a bus of its own, started by hand with the
// environment changed by edit (no activation: the name is taken first).
struct OwnAgent {
  // A bus of its own, separate from the suite's, so the agent started below takes the name on it
  // by hand rather than being started by activation.
  PrivateBus bus;
  QProcess process;
  // Starts unconnected, with an empty name, and is replaced once the bus runs; if the bus did not
  // start it stays so and Serving returns false.
  QDBusConnection connection{QString()};
  QString log;

  explicit OwnAgent(const std::function<void(QProcessEnvironment&)>& edit) {
    // Without a running bus nothing is started, and the test's Serving check is what fails.
    if (!bus.Running()) return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    // edit receives the environment after the bus address is set, so it can remove or add
    // variables on top of it.
    edit(env);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(TRACERA_AGENT_PATH), {"--idle", "1"});
    connection = bus.Connect(QStringLiteral("own-agent-host"));
    // Waits up to 20 s until the agent owns its name or has exited; the result is not checked here
    // but by Serving in each test.
    PumpUntil([&] {
      return process.state() == QProcess::NotRunning ||
             connection.interface()->isServiceRegistered(host::bus::kAgentService).value();
    }, 20000);
  }
  // False when either the connection is down or the name is not owned.
  bool Serving() { return connection.isConnected() && connection.interface()->isServiceRegistered(host::bus::kAgentService).value(); }
  // What the agent said on standard error so far.
  QString Log() {
    // readAllStandardError drains what it returns, so the text is accumulated in log, and each
    // call returns everything said so far.
    log += QString::fromLocal8Bit(process.readAllStandardError());
    return log;
  }
  // Asks a running agent to end and waits up to 5 s; an agent that has already exited is left
  // alone.
  ~OwnAgent() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      process.waitForFinished(5000);
    }
  }
};

// One value per row of the safety table; the switch in Hold has one case for each.
enum class Promise {
  kOtherPeerCalls,
  kOtherPeerReleases,
  kOtherDataOfALiveHost,
  kOtherDataOfAHostThatReleased,
  kOtherDataAtAWellKnownName,
  kWrongTypesForTheCompletion,
  kWrongTypesForTheDataName,
  kWrongTypesForRelease,
  kLeavingCreatorWithTwoObjects,
  kNoInstallationAtAll,
  kNoInstallationUsable,
};

struct PromiseRow {
  const char* name;
  Promise promise;
};
// Prints only the row's name in gtest messages, not the raw bytes of the struct.
void PrintTo(const PromiseRow& row, std::ostream* os) { *os << row.name; }

class SafetyPromises : public AgentOnBus, public ::testing::WithParamInterface<PromiseRow> {
 protected:
  // Host A (this test's connection) runs the circle scan, its context naming
  // process as where its common data lives. The scan ends without the data,
  // and nothing of it reaches another peer.
  void ExpectScanWithoutOthersData(Session& a, const QVariant& process) {
    // The context answers the agent's question about where the common data lives with process,
    // which each case sets to another peer, a well-known name or a number.
    a.busHost->Context().AnswerCommonDataProcess(process);
    bool completed = false;
    QObject::connect(&a.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
    const QDBusMessage init = a.Initialize(kCircle);
    ASSERT_EQ(init.type(), QDBusMessage::ReplyMessage) << init.errorMessage().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return completed; }));
    // Common reads "/" after the scan, so the agent holds no common data object.
    EXPECT_EQ(a.Call("Common").arguments().value(0).value<QDBusObjectPath>().path(), QStringLiteral("/"));
    // "BM " posts appear when the scan had its common data, as the NoInstallationAtAll case shows,
    // so their absence means none of it was used.
    EXPECT_FALSE(Posted(a.host, "BM ")) << "values of somebody else's data posted";
  }
};

TEST_P(SafetyPromises, Hold) {
  switch (GetParam().promise) {
    case Promise::kOtherPeerCalls: {
      Session s(*connection_, kCircleClass);
      QDBusConnection other = bus_->Connect(QStringLiteral("other"));
      bus::AgentClient intruder(other);
      // Each member a host uses, with arguments of the right types where they are needed, so that
      // the refusal can only come from the sender check and not from the type check.
      for (const char* method : {"Initialize", "InternalSendCommand", "Terminate", "IsActive"}) {
        QVariantList args;
        if (QLatin1String(method) == QLatin1String("Initialize"))
          args << QVariant::fromValue(QDBusObjectPath("/org/tracera/Host/Context")) << QString(kCircle);
        if (QLatin1String(method) == QLatin1String("InternalSendCommand"))
          args << QVariant::fromValue(QDBusVariant(QStringLiteral("AL"))) << QVariant::fromValue(QDBusVariant(true));
        EXPECT_EQ(intruder.Call(s.path, s.interface, method, args).errorName(), QLatin1String(kAccessDeniedName))
            << method;
      }
      // The host-calls interface on the same object path is refused to the stranger too.
      const QDBusMessage complete = intruder.Call(s.path, host::bus::kHostCallsInterface, "CommandCompleteWithAnswers",
                                                  {1, QVariantMap{{"s0", 0}}});
      EXPECT_EQ(complete.errorName(), QLatin1String(kAccessDeniedName));
      // Zero recorded events: none of the refused calls led the agent to post anything to the
      // creator's host.
      EXPECT_EQ(s.host.Record().size(), 0u) << "a stranger reached the creator's host";
      bus_->Disconnect(QStringLiteral("other"));
      break;
    }
    case Promise::kOtherPeerReleases: {
      Session s(*connection_, kCircleClass);
      QDBusConnection other = bus_->Connect(QStringLiteral("other"));
      bus::AgentClient intruder(other);
      EXPECT_EQ(intruder.Call(host::bus::kFactoryPath, host::bus::kFactoryInterface, "Release",
                              {QVariant::fromValue(QDBusObjectPath(s.path))})
                    .errorName(),
                QLatin1String(kAccessDeniedName));
      EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      bus_->Disconnect(QStringLiteral("other"));
      break;
    }
    case Promise::kOtherDataOfALiveHost: {
      // Host B holds an object of its own and serves its common data to the
      // agent; host A names B's unique name. B is never called.
      QDBusConnection bConnection = bus_->Connect(QStringLiteral("host-b"));
      Session b(bConnection, kCircleClass);
      Session a(*connection_, kCircleClass);
      // A's context names B's unique name as the holder of its common data.
      ExpectScanWithoutOthersData(a, bConnection.baseService());
      // B's reached counters stay 0: the agent never called either of B's served objects.
      EXPECT_EQ(b.busHost->Common().reached, 0);
      EXPECT_EQ(b.busHost->Context().reached, 0);
      // Released and cleared by hand before the disconnect, so that b's destructor, which runs at
      // the end of the case, sends nothing on a dropped connection.
      b.client.Release(b.path);
      b.path.clear();
      bus_->Disconnect(QStringLiteral("host-b"));
      break;
    }
    case Promise::kOtherDataOfAHostThatReleased: {
      // B created an object once and released it; it still serves common data
      // to anyone.
      QDBusConnection bConnection = bus_->Connect(QStringLiteral("host-b"));
      sim::SimHost bHost;
      // B serves its host with no object of its own left: the object it created is released at
      // once in the block below.
      bus::BusHost bServed(bConnection, bHost);
      {
        bus::AgentClient bClient(bConnection);
        // Create's path goes straight into Release.
        bClient.Release(bClient.Create(kCircleClass));
      }
      Session a(*connection_, kCircleClass);
      ExpectScanWithoutOthersData(a, bConnection.baseService());
      EXPECT_EQ(bServed.Common().reached, 0);
      bus_->Disconnect(QStringLiteral("host-b"));
      break;
    }
    case Promise::kOtherDataAtAWellKnownName: {
      // Even the creator's own data is taken only at its unique name.
      ASSERT_TRUE(connection_->registerService(QStringLiteral("org.tracera.TestHost")));
      Session a(*connection_, kCircleClass);
      ExpectScanWithoutOthersData(a, QStringLiteral("org.tracera.TestHost"));
      // Even A's own served common data is not read when it is named by a well-known name.
      EXPECT_EQ(a.busHost->Common().reached, 0);
      connection_->unregisterService(QStringLiteral("org.tracera.TestHost"));
      break;
    }
    case Promise::kWrongTypesForTheCompletion: {
      Session s(*connection_, kCircleClass);
      // Two wrong shapes: a text with a map where a number with a map belongs, and the number
      // without the map.
      for (const QVariantList& args : {QVariantList{QStringLiteral("1"), QVariantMap{}}, QVariantList{1}}) {
        const QDBusMessage reply = s.client.Call(s.path, host::bus::kHostCallsInterface, "CommandCompleteWithAnswers", args);
        EXPECT_EQ(reply.errorName(), QLatin1String(kInvalidArgsName));
      }
      EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      break;
    }
    case Promise::kWrongTypesForTheDataName: {
      // A number where the unique name belongs: no data, nobody called.
      Session a(*connection_, kCircleClass);
      // The process id, as an int, stands where a unique-name string belongs.
      ExpectScanWithoutOthersData(a, static_cast<int>(QCoreApplication::applicationPid()));
      EXPECT_EQ(a.busHost->Common().reached, 0);
      break;
    }
    case Promise::kWrongTypesForRelease: {
      Session s(*connection_, kCircleClass);
      // A plain string where an object path belongs.
      const QDBusMessage reply =
          s.client.Call(host::bus::kFactoryPath, host::bus::kFactoryInterface, "Release", {s.path});
      EXPECT_EQ(reply.errorName(), QLatin1String(kInvalidArgsName));
      EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      break;
    }
    case Promise::kLeavingCreatorWithTwoObjects: {
      // An object of this connection that lives through the whole case, to show that the release
      // touches only the leaver's objects.
      Session stays(*connection_, kCircleClass);
      QStringList paths;
      {
        QDBusConnection leaver = bus_->Connect(QStringLiteral("leaver2"));
        bus::AgentClient client(leaver);
        // Two objects of different classes; the client and connection go out of scope without
        // releasing either.
        paths << client.Create(kCircleClass) << client.Create("AgentTracera.ScanLine");
      }
      bus_->Disconnect(QStringLiteral("leaver2"));
      bus::AgentClient client(*connection_);
      for (const QString& path : paths) {
        EXPECT_TRUE(PumpUntil([&] {
          // An empty interface name: the call is addressed by path and member alone.
          return client.Call(path, {}, "Name").errorName() == QLatin1String(kUnknownObjectName);
        }, 10000)) << path.toStdString();
      }
      EXPECT_EQ(stays.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      break;
    }
    case Promise::kNoInstallationAtAll: {
      // A registry file at that system path makes this case inapplicable, so it is skipped.
      if (QFileInfo::exists(QStringLiteral("/etc/xdg/Ostrand/registry.ini")))
        GTEST_SKIP() << "this machine has a host installation";
      // Without the variable the agent reports, as the log check below shows, that it is using an
      // installation of its own.
      OwnAgent own([](QProcessEnvironment& env) { env.remove("TRACERA_REGISTRY_FILE"); });
      ASSERT_TRUE(own.Serving()) << own.Log().toStdString();
      // It says where its own installation is.
      ASSERT_TRUE(PumpUntil([&] { return own.Log().contains("using its own in "); }, 10000)) << own.Log().toStdString();
      // The folder is the first space-separated word after the phrase; a log reading "... using
      // its own in /tmp/x (...)" gives "/tmp/x".
      const QString folder = own.Log().section("using its own in ", 1).section(' ', 0, 0);
      EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
      {
        Session s(own.connection, kCircleClass);
        bool completed = false;
        QObject::connect(&s.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
        ASSERT_EQ(s.Initialize(kCircle).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(PumpUntil([&] { return completed; }));
        // The whole scan, with its filtered points posted back.
        EXPECT_EQ(Requests(s.host), InProcessCircle());
        EXPECT_TRUE(Posted(s.host, "BM "));
        EXPECT_TRUE(QFileInfo(folder + "/tmp/tmpScanData.csv").isFile());
      }
      // The folder goes with the agent.
      EXPECT_TRUE(own.process.waitForFinished(20000));
      // The folder the agent reported no longer exists once the agent has exited.
      EXPECT_FALSE(QFileInfo::exists(folder));
      break;
    }
    case Promise::kNoInstallationUsable: {
      QTemporaryDir dir;
      // A registry path inside a folder that does not exist.
      const QString store = dir.filePath("missing/registry.ini");
      OwnAgent own([&](QProcessEnvironment& env) { env.insert("TRACERA_REGISTRY_FILE", store); });
      ASSERT_TRUE(own.Serving()) << own.Log().toStdString();
      Session s(own.connection, kCircleClass);
      const QDBusMessage init = s.Initialize(kCircle);
      // Initialize fails with a runtime error whose message begins with the number and names the
      // registry path.
      EXPECT_EQ(init.errorName(), QLatin1String(host::bus::kRuntimeErrorName));
      EXPECT_TRUE(init.errorMessage().startsWith("error 76 ")) << init.errorMessage().toStdString();
      EXPECT_TRUE(init.errorMessage().contains(store)) << init.errorMessage().toStdString();
      // Events are processed once, so that anything the agent had posted would be recorded before
      // the check.
      QCoreApplication::processEvents();
      EXPECT_TRUE(s.host.Record().empty());
      EXPECT_FALSE(s.Call("IsActive").arguments().value(0).toBool());
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SafetyPromises,
    ::testing::Values(PromiseRow{"OtherPeerCalls", Promise::kOtherPeerCalls},
                      PromiseRow{"OtherPeerReleases", Promise::kOtherPeerReleases},
                      PromiseRow{"OtherDataOfALiveHost", Promise::kOtherDataOfALiveHost},
                      PromiseRow{"OtherDataOfAHostThatReleased", Promise::kOtherDataOfAHostThatReleased},
                      PromiseRow{"OtherDataAtAWellKnownName", Promise::kOtherDataAtAWellKnownName},
                      PromiseRow{"WrongTypesForTheCompletion", Promise::kWrongTypesForTheCompletion},
                      PromiseRow{"WrongTypesForTheDataName", Promise::kWrongTypesForTheDataName},
                      PromiseRow{"WrongTypesForRelease", Promise::kWrongTypesForRelease},
                      PromiseRow{"LeavingCreatorWithTwoObjects", Promise::kLeavingCreatorWithTwoObjects},
                      PromiseRow{"NoInstallationAtAll", Promise::kNoInstallationAtAll},
                      PromiseRow{"NoInstallationUsable", Promise::kNoInstallationUsable}),
    [](const ::testing::TestParamInfo<PromiseRow>& info) { return std::string(info.param.name); });

// A post the host refuses never reads as the success of the command before
// it: the scan takes the same failure path as when the command itself fails.
TEST_F(AgentOnBus, ARefusedPostIsAFailureNotTheLastCommandsSuccess) {
  sim::SimConfig failing = sim::DefaultScene();
  // A failure rule on "VM " requests in the reference, so the in-process scan takes its failure
  // path at that request.
  failing.failures.push_back({0, QStringLiteral("VM "), 1, 1});
  QStringList expected = InProcess(kCircleClass, kCircle, failing);
  // The first request matching "VM .*" is dropped, because on the bus that post is refused and
  // never reaches SimHost.
  const qsizetype at = expected.indexOf(QRegularExpression("VM .*"));
  ASSERT_GE(at, 0);
  expected.removeAt(at);  // the refused request never reaches the machine

  Session s(*connection_, kCircleClass);
  // The bus context refuses the post itself, whereas in process it was the machine that failed the
  // request.
  s.busHost->Context().RefusePosts(QStringLiteral("VM "));
  bool completed = false;
  QObject::connect(&s.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
  ASSERT_EQ(s.Initialize(kCircle).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(PumpUntil([&] { return completed; }));
  EXPECT_EQ(Requests(s.host), expected);
  EXPECT_FALSE(Posted(s.host, "WM ")) << "the scan went on to the start as if the move had run";
}

// --- Each scan class: the same requests in process and across the bus ------

struct ClassRun {
  const char* name;
  const char* progId;
  const char* instruction;
  // Copied into config.online, so the reference and the bus run use the same machine mode.
  bool online;
  // Set on every row by ClassRuns, so each class is run once on the bus and once on a direct
  // connection.
  bool direct = false;  // on a direct connection to the agent
};
// Names the class, its instruction and the direct mark in gtest messages.
void PrintTo(const ClassRun& run, std::ostream* os) {
  *os << run.progId << ' ' << run.instruction << (run.direct ? " direct" : "");
}

class SameRequests : public AgentOnBus, public ::testing::WithParamInterface<ClassRun> {};

TEST_P(SameRequests, InProcessAndAcrossTheBus) {
  sim::SimConfig config = sim::DefaultScene();
  config.online = GetParam().online;
  // Reference run in process with the same config as the bus run below.
  const QStringList inProcess = InProcess(GetParam().progId, GetParam().instruction, config);
  ASSERT_GT(inProcess.size(), 3);
  Session s(*connection_, GetParam().progId, config, GetParam().direct);
  bool completed = false;
  QObject::connect(&s.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
  const QDBusMessage init = s.Initialize(GetParam().instruction);
  ASSERT_EQ(init.type(), QDBusMessage::ReplyMessage) << init.errorMessage().toStdString();
  // Waits up to 60 s for the scan to complete.
  ASSERT_TRUE(PumpUntil([&] { return completed; }, 60000));
  // Joined with newlines so that a difference shows as whole lines.
  EXPECT_EQ(Requests(s.host).join('\n').toStdString(), inProcess.join('\n').toStdString());
  if (GetParam().direct) {
    // Every call of the agent came on the direct connection.
    EXPECT_GT(s.busHost->Context().calls, 0);
    // On a direct run there must be calls, and all of them must have come over the direct
    // connection.
    EXPECT_EQ(s.busHost->Context().directCalls, s.busHost->Context().calls);
  }
}

// Every scan class, on the bus or on a direct connection.
std::vector<ClassRun> ClassRuns(bool direct) {
  // The instruction texts are passed to the scan classes as given; the last row runs the circle
  // class with online set to false.
  std::vector<ClassRun> runs{ClassRun{"CircleSIG", "AgentTracera.ScanCircle", "EXT,PS,6,60,20,0,20,0,0,SIG,P3", true},
                      ClassRun{"Circle3D", "AgentTracera.ScanCircle3D", "INT,PA,6,250,75,5,0,-0.6,0.8,20,0", true},
                      ClassRun{"CircPlane", "AgentTracera.ScanCircPlane", "PS,2,2,260,140,5,0,0,1,36,12", true},
                      ClassRun{"Cone", "AgentTracera.ScanCone", "EXT,PA,6,2,110,20,-18,0,0,1,29,21,16,0", true},
                      ClassRun{"Cylinder", "AgentTracera.ScanCylinder", "INT,PA,6,2,10,80,-35,0,0,1,30,30,0,UND,15",
                               true},
                      ClassRun{"Ellipse", "AgentTracera.ScanEllipse", "INT,PA,6,160,20,0,15,10,0", true},
                      ClassRun{"Line", "AgentTracera.ScanLine", "PX,1,85,130,0,135,130,0,-Y,RWC,5", true},
                      ClassRun{"Plane", "AgentTracera.ScanPlane", "PS,2,3,142,62,0,0,0,1,178,62,0,142,98,0", true},
                      ClassRun{"Sphere", "AgentTracera.ScanSphere", "EXT,2,2,110,80,0,0,0,1,25,0,UND,15", true},
                      ClassRun{"Unknown", "AgentTracera.ScanUnknown",
                               "C1,S,+X,0.5,200,10,0,0,-1,0,220,10,0,False,USER", true},
                      ClassRun{"CircleOffline", "AgentTracera.ScanCircle", "INT,PA,4,10,20,0,25,0,0", false}};
  for (ClassRun& run : runs) run.direct = direct;
  return runs;
}

// Two instantiations with different prefixes, so the same row names do not collide.
INSTANTIATE_TEST_SUITE_P(EachScanClass, SameRequests, ::testing::ValuesIn(ClassRuns(false)),
                         [](const ::testing::TestParamInfo<ClassRun>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(EachScanClassDirect, SameRequests, ::testing::ValuesIn(ClassRuns(true)),
                         [](const ::testing::TestParamInfo<ClassRun>& info) { return std::string(info.param.name); });

// --- The example host ------------------------------------------------------

QString PythonWithDBus() {
  for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
    QProcess probe;
    // The probe imports the D-Bus binding, its GLib main loop and GLib itself, all of which the
    // example host needs.
    probe.start(candidate, {"-c", "import dbus, dbus.mainloop.glib; from gi.repository import GLib"});
    if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
      return candidate;
  }
  return {};
}

// The example host in Python runs a scan end to end against the agent the
// private bus starts: the requests it prints are those of the same scan on an
// off-line machine with its settings, run in this process.
TEST_F(AgentOnBus, TheExampleHostRunsAScanEndToEnd) {
  const QString python = PythonWithDBus();
  if (python.isEmpty()) GTEST_SKIP() << "no python3 with its D-Bus and GLib bindings (python3-dbus, python3-gi)";
  const QString instruction = QStringLiteral("INT,PA,30,10,20,0,25,0,0");
  sim::SimConfig offline = sim::DefaultScene();
  offline.online = false;
  QStringList expected;
  // Each in-process request "A|B" becomes the Python list form ["A", "B"], the form the example
  // host prints for it.
  for (const QString& request : InProcess(kCircleClass, instruction, offline)) {
    QStringList quoted;
    for (const QString& text : request.split('|')) quoted << '"' + text + '"';
    expected << '[' + quoted.join(", ") + ']';
  }
  // The last line the host prints is the completion with False.
  expected << QStringLiteral("AgentComplete(False)");

  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
  host.setProcessEnvironment(env);
  host.start(python, {QStringLiteral(TRACERA_SOURCE_DIR "/examples/python_host.py"), "ScanCircle", instruction});
  ASSERT_TRUE(host.waitForFinished(120000));
  const QString err = QString::fromLocal8Bit(host.readAllStandardError());
  EXPECT_EQ(host.exitCode(), 0) << err.toStdString();
  // Empty lines are dropped before the comparison, so a trailing newline does not count.
  const QStringList printed = QString::fromUtf8(host.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(printed.join('\n').toStdString(), expected.join('\n').toStdString()) << err.toStdString();
}

// --- The direct connection ---------------------------------------------------

// The circle scan on a direct connection: the same requests and the same
// points as in process, the point table read in bulk on that connection too.
TEST_F(AgentOnBus, CircleScanOnADirectConnectionPostsTheSameRequestsAsInProcess) {
  const QStringList inProcess = InProcessCircle();
  const std::string rawInProcess = scantest::ReadText(install_->File("tmpScanData.csv"));
  const std::string filteredInProcess = scantest::ReadText(install_->File("tmpFltrData.csv"));
  QFile::remove(QString::fromStdString(install_->File("tmpScanData.csv")));
  QFile::remove(QString::fromStdString(install_->File("tmpFltrData.csv")));

  Session s(*connection_, kCircleClass, sim::DefaultScene(), true);
  // The checks below would otherwise test the bus path and not the direct one.
  ASSERT_TRUE(s.client.Direct());
  bool completed = false;
  QObject::connect(&s.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
  const QDBusMessage init = s.Initialize(kCircle);
  ASSERT_EQ(init.type(), QDBusMessage::ReplyMessage) << init.errorMessage().toStdString();
  ASSERT_TRUE(PumpUntil([&] { return completed; }));
  EXPECT_EQ(Requests(s.host), inProcess);
  // Every context call came over the direct connection, and none over the bus.
  EXPECT_EQ(s.busHost->Context().directCalls, s.busHost->Context().calls);
  EXPECT_GT(s.busHost->Context().completedInReply, static_cast<int>(inProcess.size()) / 2);
  EXPECT_GE(s.busHost->Common().tablesCalls, 1);
  EXPECT_EQ(scantest::ReadText(install_->File("tmpScanData.csv")), rawInProcess);
  EXPECT_EQ(scantest::ReadText(install_->File("tmpFltrData.csv")), filteredInProcess);
}

// The system's python3 (which another user may run too), else the one on the path.
QString Python() {
  // Checked for being executable, without running it; otherwise the name is left for the path
  // search.
  return QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() ? QStringLiteral("/usr/bin/python3")
                                                                       : QStringLiteral("python3");
}

// Another process at the direct socket: python3 connects to path (as user
// uid when given), writes frame (a whole call) and waits for an answer. It
// prints "connect-failed", "closed" (the agent closed the connection without
// a byte) or "answered".
QString IntruderSays(const QString& path, const QByteArray& frame, int uid = -1) {
  // Prints one word: connect-failed with the exception type, answered when at least one byte comes
  // back, closed on end of stream, reset or broken pipe, and no answer after 20 s.
  static const char* const kScript = R"(import sys, socket
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(sys.argv[1])
except OSError as e:
    print("connect-failed", type(e).__name__)
    sys.exit(0)
s.settimeout(20)
try:
    s.sendall(bytes.fromhex(sys.argv[2]))
    print("answered" if s.recv(1) else "closed")
except (ConnectionResetError, BrokenPipeError):
    print("closed")
except socket.timeout:
    print("no answer")
)";
  QProcess p;
  if (uid >= 0) {
    // Group first, then user, since after setuid the child could no longer change its group;
    // either failure ends the child with code 3 before the script runs.
    p.setChildProcessModifier([uid] {
      if (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0) ::_exit(3);
    });
  }
  // The frame is passed as hex text on the command line and decoded back to bytes by the script.
  p.start(Python(), {"-c", kScript, path, QString::fromLatin1(frame.toHex())});
  // Tells a Python that never started apart from one still running after 30 s.
  if (!p.waitForFinished(30000)) return p.error() == QProcess::FailedToStart ? QStringLiteral("did not start") : QStringLiteral("hung");
  // Standard error is appended, so an unexpected traceback shows up in the compared text.
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError());
}

// A whole frame that asks the factory to release path.
QByteArray ReleaseFrame(const QString& path) {
  // Encodes a Release call to the factory as a frame of the agent's direct protocol, with the body
  // length prefixed.
  host::bus::Frame call;
  call.serial = 1;
  call.path = host::bus::kFactoryPath;
  call.interface = host::bus::kFactoryInterface;
  call.member = QStringLiteral("Release");
  call.arguments = {QVariant::fromValue(QDBusObjectPath(path))};
  QByteArray body;
  // Filled by EncodeFrame if the call carried file descriptors; the script only sends bytes, so
  // none are used.
  std::vector<int> fds;
  EXPECT_TRUE(host::bus::EncodeFrame(call, body, fds));
  return host::bus::LengthPrefix(static_cast<quint32>(body.size())) + body;
}

bool HasPython() {
  QProcess probe;
  // IntruderSays needs only the socket module.
  probe.start(Python(), {"-c", "import socket"});
  return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

enum class DirectPromise {
  kAnotherProcessIsRefused,
  kAnotherUserCannotConnect,
  kOfferedToCreatorsAlone,
  kWithoutARuntimeFolderTheBusServes,
  kOtherDataOverTheDirectConnection,
  kWrongTypesOverTheDirectConnection,
  kLeavingCreatorLosesObjectsAndConnection,
  kAClosedSocketSendsCallsBackToTheBus,
};

struct DirectRow {
  const char* name;
  DirectPromise promise;
};
void PrintTo(const DirectRow& row, std::ostream* os) { *os << row.name; }

class DirectPromises : public AgentOnBus, public ::testing::WithParamInterface<DirectRow> {};

TEST_P(DirectPromises, Hold) {
  switch (GetParam().promise) {
    case DirectPromise::kAnotherProcessIsRefused: {
      if (!HasPython()) GTEST_SKIP() << "no python3";
      Session s(*connection_, kCircleClass);
      // Asked by the creator's own connection, which may learn the socket path.
      bus::AgentClient probe(*connection_);
      const QDBusMessage address =
          probe.Call(host::bus::kFactoryPath, host::bus::kFactoryInterface, "DirectAddress");
      ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage) << address.errorMessage().toStdString();
      // Same user, another process: closed at once, its call never handled.
      const QString says = IntruderSays(address.arguments().value(0).toString(), ReleaseFrame(s.path));
      EXPECT_EQ(says.toStdString(), "closed");
      // The object was not released by the refused frame.
      EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      // The creator's own process still gets its connection.
      EXPECT_TRUE(s.client.ConnectDirect());
      EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      break;
    }
    case DirectPromise::kAnotherUserCannotConnect: {
      // Running a process as another user needs root.
      if (::getuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
      if (!HasPython()) GTEST_SKIP() << "no python3";
      Session s(*connection_, kCircleClass);
      bus::AgentClient probe(*connection_);
      const QDBusMessage address =
          probe.Call(host::bus::kFactoryPath, host::bus::kFactoryInterface, "DirectAddress");
      ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage) << address.errorMessage().toStdString();
      // The socket's folder is the agent's user's alone.
      const QString says = IntruderSays(address.arguments().value(0).toString(), ReleaseFrame(s.path), 65534);
      EXPECT_TRUE(says.startsWith("connect-failed")) << says.toStdString();
      EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      break;
    }
    case DirectPromise::kOfferedToCreatorsAlone: {
      Session s(*connection_, kCircleClass);
      QDBusConnection other = bus_->Connect(QStringLiteral("other"));
      bus::AgentClient stranger(other);
      QString why;
      // A connection that created no object is refused the direct connection, with access denied
      // at the start of the reason.
      EXPECT_FALSE(stranger.ConnectDirect(&why));
      EXPECT_TRUE(why.startsWith(QLatin1String(kAccessDeniedName))) << why.toStdString();
      bus_->Disconnect(QStringLiteral("other"));
      break;
    }
    case DirectPromise::kWithoutARuntimeFolderTheBusServes: {
      // A host that asks and is refused, like one that never asks, runs the
      // whole scan on the bus.
      OwnAgent own([](QProcessEnvironment& env) { env.remove("XDG_RUNTIME_DIR"); });
      ASSERT_TRUE(own.Serving()) << own.Log().toStdString();
      Session s(own.connection, kCircleClass);
      QString why;
      EXPECT_FALSE(s.client.ConnectDirect(&why));
      // The reason names the missing variable.
      EXPECT_TRUE(why.contains("XDG_RUNTIME_DIR")) << why.toStdString();
      bool completed = false;
      QObject::connect(&s.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
      ASSERT_EQ(s.Initialize(kCircle).type(), QDBusMessage::ReplyMessage);
      ASSERT_TRUE(PumpUntil([&] { return completed; }));
      EXPECT_EQ(Requests(s.host), InProcessCircle());
      // No context call came over a direct connection.
      EXPECT_EQ(s.busHost->Context().directCalls, 0);
      break;
    }
    case DirectPromise::kOtherDataOverTheDirectConnection: {
      // Host B serves its data on the bus; A, on its direct connection, names
      // B's unique name. B is never called and A's scan ends without data.
      QDBusConnection bConnection = bus_->Connect(QStringLiteral("host-b"));
      Session b(bConnection, kCircleClass);
      Session a(*connection_, kCircleClass, sim::DefaultScene(), true);
      ASSERT_TRUE(a.client.Direct());
      // Set only after the direct connection is up, so the question about common data is asked and
      // answered on it.
      a.busHost->Context().AnswerCommonDataProcess(bConnection.baseService());
      bool completed = false;
      QObject::connect(&a.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
      ASSERT_EQ(a.Initialize(kCircle).type(), QDBusMessage::ReplyMessage);
      EXPECT_TRUE(PumpUntil([&] { return completed; }));
      EXPECT_EQ(a.Call("Common").arguments().value(0).value<QDBusObjectPath>().path(), QStringLiteral("/"));
      EXPECT_FALSE(Posted(a.host, "BM "));
      EXPECT_EQ(b.busHost->Common().reached, 0);
      EXPECT_EQ(b.busHost->Context().reached, 0);
      b.client.Release(b.path);
      b.path.clear();
      bus_->Disconnect(QStringLiteral("host-b"));
      break;
    }
    case DirectPromise::kWrongTypesOverTheDirectConnection: {
      Session s(*connection_, kCircleClass, sim::DefaultScene(), true);
      ASSERT_TRUE(s.client.Direct());
      const QDBusMessage completion =
          s.client.Call(s.path, host::bus::kHostCallsInterface, "CommandCompleteWithAnswers", {QStringLiteral("1")});
      EXPECT_EQ(completion.errorName(), QLatin1String(kInvalidArgsName));
      const QDBusMessage release =
          s.client.Call(host::bus::kFactoryPath, host::bus::kFactoryInterface, "Release", {s.path});
      EXPECT_EQ(release.errorName(), QLatin1String(kInvalidArgsName));
      EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      break;
    }
    case DirectPromise::kLeavingCreatorLosesObjectsAndConnection: {
      QString path;
      std::shared_ptr<host::bus::FrameSocket> direct;  // held past the client: only the agent may close it
      {
        QDBusConnection leaver = bus_->Connect(QStringLiteral("leaver-direct"));
        bus::AgentClient client(leaver);
        path = client.Create(kCircleClass);
        ASSERT_TRUE(client.ConnectDirect());
        // The shared socket is copied out while the client still exists.
        direct = client.DirectSocket();
        EXPECT_EQ(client.Call(path, {}, "Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      }
      bus_->Disconnect(QStringLiteral("leaver-direct"));
      bus::AgentClient onBus(*connection_);
      EXPECT_TRUE(PumpUntil([&] {
        return onBus.Call(path, {}, "Name").errorName() == QLatin1String(kUnknownObjectName);
      }, 10000));
      // The agent closed the creator's direct connection too.
      EXPECT_TRUE(PumpUntil([&] { return !direct->IsOpen(); }, 10000));
      break;
    }
    case DirectPromise::kAClosedSocketSendsCallsBackToTheBus: {
      // The host closes its socket and at once drives the scan on the bus:
      // the agent calls it back on the bus, whether or not it has seen the
      // close yet, and the scan runs as in process.
      Session s(*connection_, kCircleClass, sim::DefaultScene(), true);
      ASSERT_TRUE(s.client.Direct());
      EXPECT_EQ(s.Call("Name").arguments().value(0).toString(), QLatin1String(kCircleClass));
      // Closed from the host's side; Direct reports false at once afterwards.
      s.client.DirectSocket()->Close();
      ASSERT_FALSE(s.client.Direct());
      bool completed = false;
      QObject::connect(&s.host, &sim::SimHost::agentCompleted, [&] { completed = true; });
      const QDBusMessage init = s.Initialize(kCircle);
      ASSERT_EQ(init.type(), QDBusMessage::ReplyMessage) << init.errorMessage().toStdString();
      ASSERT_TRUE(PumpUntil([&] { return completed; }));
      // The requests match the in-process run, and every context call came on the bus.
      EXPECT_EQ(Requests(s.host), InProcessCircle());
      EXPECT_GT(s.busHost->Context().calls, 0);
      EXPECT_EQ(s.busHost->Context().directCalls, 0);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectPromises,
    ::testing::Values(DirectRow{"AnotherProcessIsRefused", DirectPromise::kAnotherProcessIsRefused},
                      DirectRow{"AnotherUserCannotConnect", DirectPromise::kAnotherUserCannotConnect},
                      DirectRow{"OfferedToCreatorsAlone", DirectPromise::kOfferedToCreatorsAlone},
                      DirectRow{"WithoutARuntimeFolderTheBusServes", DirectPromise::kWithoutARuntimeFolderTheBusServes},
                      DirectRow{"OtherDataOverTheDirectConnection", DirectPromise::kOtherDataOverTheDirectConnection},
                      DirectRow{"WrongTypesOverTheDirectConnection", DirectPromise::kWrongTypesOverTheDirectConnection},
                      DirectRow{"LeavingCreatorLosesObjectsAndConnection",
                                DirectPromise::kLeavingCreatorLosesObjectsAndConnection},
                      DirectRow{"AClosedSocketSendsCallsBackToTheBus",
                                DirectPromise::kAClosedSocketSendsCallsBackToTheBus}),
    [](const ::testing::TestParamInfo<DirectRow>& info) { return std::string(info.param.name); });

// --- The program's own options ----------------------------------------------

TEST(TraceraAgentOptions, HelpAndVersionExitZeroAndAnUnknownOptionDoesNot) {
  // One invocation of the agent binary, with its expected exit code and a text its merged output
  // must contain.
  struct Case {
    QStringList args;
    int exitCode;
    const char* says;
  };
  // Help and version exit 0; a non-number after --idle and an unknown option exit 2, and the
  // latter must name the option.
  for (const Case& c : {Case{{"--help"}, 0, "usage: tracera-agent"}, Case{{"--version"}, 0, "tracera-agent "},
                        Case{{"--idle", "x"}, 2, "usage: tracera-agent"}, Case{{"--bogus"}, 2, "--bogus"}}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TRACERA_AGENT_PATH), c.args);
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString() << "\n" << out.toStdString();
    EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
  }
}

}  // namespace
