// The built-in host as a command object sees it: requests complete later
// through the event loop, the common data object shows each command's
// results, and everything is recorded.
#include "sim/SimHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cmath>
#include <functional>

#include "common/PumpUntil.h"
#include "host/CommonData.h"
#include "host/HostContext.h"
#include "host/LateBound.h"
#include "support/RuntimeError.h"

namespace sim {
namespace {

// The smallest command object: it only takes completions.
class StandIn : public QObject {
  Q_OBJECT
 public:
  // Q_INVOKABLE so the host can call it by name through Qt's meta-object system; ids are stored in
  // the order the calls arrive.
  Q_INVOKABLE void CommandComplete(int lCmdId) { completed.push_back(lCmdId); }
  std::vector<int> completed;
};

using tests::PumpUntil;

// The members are declared host_, object_, context_, so the StandIn and the late-bound wrapper
// over host_ both exist before the constructor body attaches the StandIn; in destruction the
// wrapper goes first and host_ last.
class SimHostTest : public ::testing::Test {
 protected:
  explicit SimHostTest(SimConfig scene = DefaultScene()) : host_(std::move(scene)) { host_.Attach(&object_); }
  // Posts through the late-bound road, as a command object does.
  int Post(const QVariant& v, bool vError = true) { return context_.Call("CommandPost", {v, true, vError}).toInt(); }
  // Posts, then turns the event loop until that id shows up among the StandIn's completions. A
  // timeout is reported as a non-fatal failure and the id is still returned, so the test goes on.
  int PostAndWait(const QVariant& v, bool vError = true) {
    const int id = Post(v, vError);
    EXPECT_TRUE(PumpUntil([&] { return Completed(id); })) << "request " << id << " never completed";
    return id;
  }
  bool Completed(int id) const {
    return std::find(object_.completed.begin(), object_.completed.end(), id) != object_.completed.end();
  }
  // Each call makes a fresh CommonData bound to this host through its CommonDataProcess and
  // CommonDataHandle members; the tests read the results of commands from it.
  host::CommonDataPtr Common() {
    auto common = host::CommonData::Create();
    EXPECT_TRUE(common->Initialize(context_.Get("CommonDataProcess"), context_.Get("CommonDataHandle")));
    return common;
  }

  SimHost host_;
  StandIn object_;
  host::QObjectLateBound context_{&host_};
};

TEST_F(SimHostTest, ContextMembersAnswer) {
  EXPECT_EQ(context_.Get("Language").toInt(), 1033);
  EXPECT_EQ(context_.Get("MachineKey").toString(), "SIM-MACHINE");
  EXPECT_EQ(context_.Get("UserKey").toString(), "SIM-USER");
  EXPECT_EQ(context_.Get("LastErrorStatus").toInt(), 0);
  EXPECT_TRUE(context_.Get("CommonDataHandle").isValid());
}

// Through the wrappers the command objects use.
TEST_F(SimHostTest, ServesTheHostWrappers) {
  // The same host driven through HostContext, the typed wrapper. A priority post shows its KT
  // value in the machine settings right away with no pumping, and one monitor event carrying a
  // point adds one entry to the point cloud.
  host::HostContext context(std::make_shared<host::QObjectLateBound>(&host_));
  EXPECT_EQ(context.Language(), 1033);
  EXPECT_EQ(context.MachineKey(), "SIM-MACHINE");
  auto common = host::CommonData::Create();
  ASSERT_TRUE(common->Initialize(context.CommonDataProcess(), context.CommonDataHandle()));
  // CommandPost hands back a long while the StandIn stores ints, hence the cast inside the
  // predicate.
  const long id = context.CommandPost(QVariantList{"KS"}, true, true);
  ASSERT_TRUE(PumpUntil([&] { return Completed(static_cast<int>(id)); }));
  EXPECT_EQ(context.LastErrorStatus(), 0);
  EXPECT_DOUBLE_EQ(common->s7(), 5);
  EXPECT_DOUBLE_EQ(common->s8(), 3);
  context.CommandPostPriority("KT 0.1");
  EXPECT_DOUBLE_EQ(host_.Machine().Settings().KT, 0.1);
  context.CommandAbortCurrent();
  context.MonitorEventPost(16, QVariantList{QVariant::fromValue<qint16>(2), 1.0, 2.0, 3.0, 0, 0, 0, false});
  EXPECT_EQ(host_.PointCloud().size(), 1u);
  context.SetInstructionAccumulator(QVariantList{QVariant::fromValue<qint16>(1), "TrackMoveZone \"0.1\""});
  context.AgentComplete(false);
  EXPECT_EQ(host_.AgentCompleteCount(), 1);
  EXPECT_EQ(common->ScanDeflectStatus(), 1);
  EXPECT_TRUE(common->MpOnline());
}

// Completion must not be delivered inside CommandPost; only a later turn of the event loop brings
// it.
TEST_F(SimHostTest, RequestCompletesOnALaterTurnOfTheEventLoop) {
  const int id = Post("AL");
  EXPECT_GT(id, 0);
  EXPECT_TRUE(object_.completed.empty());  // not from inside CommandPost
  ASSERT_TRUE(PumpUntil([&] { return Completed(id); }));
  // The CommonData is created after the first request finished and later shows the second
  // request's results too, so reads go to the host's current state rather than a copy taken at
  // creation.
  auto common = Common();
  EXPECT_EQ(common->s0(), 0);
  EXPECT_DOUBLE_EQ(common->s7(), 5);
  const int second = PostAndWait(QVariantList{"KD 0.2", "KD"});
  EXPECT_NE(second, id);
  EXPECT_DOUBLE_EQ(common->s7(), 0.2);
  // CommandTexts flattens requests in order: AL, then both texts of the list.
  EXPECT_EQ(host_.CommandTexts(), (QStringList{"AL", "KD 0.2", "KD"}));
}

// The batch holds 1 + 300 = 301 texts. With KeepLongTexts(false) the Request record keeps only the
// first and last kKeptEnds texts, 2 * kKeptEnds in all, while textCount still says 301.
TEST_F(SimHostTest, ALongBatchKeepsItsEndsAndItsCountWhenAsked) {
  QVariantList batch{"CB"};
  for (int i = 0; i < 300; ++i) batch << QString("BM %1,0,0").arg(i);
  host_.KeepLongTexts(false);
  PostAndWait(batch);
  PostAndWait(QVariantList{"AL", "CL"});
  const auto& record = host_.Record();
  const auto request = std::find_if(record.begin(), record.end(),
                                    [](const HostEvent& e) { return e.kind == HostEvent::Kind::Request; });
  ASSERT_NE(request, record.end());
  EXPECT_EQ(request->textCount, 301);
  ASSERT_EQ(request->texts.size(), 2 * SimHost::kKeptEnds);
  EXPECT_EQ(request->texts.first(), "CB");
  EXPECT_EQ(request->texts.last(), "BM 299,0,0");
  // Batch index 0 is CB and index i + 1 is "BM i". The kept tail is indices 301 - kKeptEnds to
  // 300, so its first text is "BM 300 - kKeptEnds".
  EXPECT_EQ(request->texts[SimHost::kKeptEnds], QString("BM %1,0,0").arg(300 - SimHost::kKeptEnds));
  // Every text ran all the same, and a short request is kept whole.
  const auto command = std::find_if(record.begin(), record.end(),
                                    [](const HostEvent& e) { return e.kind == HostEvent::Kind::Command; });
  ASSERT_NE(command, record.end());
  EXPECT_EQ(command->textCount, 301);
  EXPECT_EQ(command->status, 0);
  const auto last = std::find_if(record.rbegin(), record.rend(),
                                 [](const HostEvent& e) { return e.kind == HostEvent::Kind::Request; });
  // This request's two texts fit within the limit, so it is recorded whole.
  EXPECT_EQ(last->texts, (QStringList{"AL", "CL"}));

  // By default every text is kept.
  host_.KeepLongTexts(true);
  PostAndWait(batch);
  // The trimmed batch added 2 * kKeptEnds texts and AL and CL added 2; with everything kept again,
  // the second batch adds all 301.
  EXPECT_EQ(host_.CommandTexts().size(), 2 * SimHost::kKeptEnds + 2 + 301);
}

TEST_F(SimHostTest, CommonDataAnswersEveryMember) {
  PostAndWait(
      QVariantList{"VM 22.5,20,0,-1,0,0", "WM X21.8,Y20,Z0", "AS P,C10,20,I10,USER", "CQ XY,10,20,11.8,0,360", "RN 0"});
  auto common = Common();
  EXPECT_EQ(common->s0(), 0);
  EXPECT_EQ(common->s1(), 2);
  EXPECT_EQ(common->s2(), 3);
  EXPECT_EQ(common->s3(), 4);
  EXPECT_EQ(common->s7(), 36);
  EXPECT_NEAR(common->s9(0, 0), 22.5, 0.01);
  EXPECT_NEAR(common->s9(9, 1), 32.5, 0.01);
  common->put_s9(3, 2, 7.5);
  EXPECT_DOUBLE_EQ(common->s9(3, 2), 7.5);
  common->put_s(20, 1, 4.25);
  EXPECT_DOUBLE_EQ(common->s(20, 1), 4.25);
  EXPECT_EQ(common->S6A(1), 4);
  EXPECT_EQ(common->S6A(2), 4);
  EXPECT_FALSE(common->Inches());
  EXPECT_TRUE(common->MpOnline());
  EXPECT_EQ(common->ScanDeflectStatus(), 1);
  common->put_TrapScanDeflectStatus(true);
  EXPECT_TRUE(host_.Machine().Common().trapScanDeflectStatus);
  PostAndWait("IM");
  EXPECT_NEAR(common->s(2, 0), 21.8, 1e-9);
  // A scan without motion writes its own points beyond the table.
  common->put_s9(40, 1, 2.5);
  EXPECT_DOUBLE_EQ(common->s9(40, 1), 2.5);
  EXPECT_DOUBLE_EQ(common->s9(39, 0), 0);
  // Each call here is expected to throw RuntimeError numbered kSubscriptOutOfRange. If any of them
  // returns normally, ADD_FAILURE records it and the loop goes on to the next.
  for (const auto& bad : std::vector<std::function<void()>>{[&] { common->s9(41, 0); }, [&] { common->s9(0, 3); },
                                                            [&] { common->put_s9(-1, 0, 1); },
                                                            [&] { common->s(32, 0); }, [&] { common->S6A(3); }}) {
    try {
      bad();
      ADD_FAILURE() << "no error";
    } catch (const support::RuntimeError& e) {
      EXPECT_EQ(e.Number(), support::kSubscriptOutOfRange);
    }
  }
}

// A second host whose scene sets AL to 9 runs alongside this one. Each CommonData must show its
// own host's answer, 5 here and 9 there, even with both requests in flight at once.
TEST_F(SimHostTest, CommonDataOfTwoHostsStaysApart) {
  SimConfig scene = DefaultScene();
  scene.settings.AL = 9;
  SimHost other(scene);
  StandIn otherObject;
  other.Attach(&otherObject);
  host::QObjectLateBound otherContext(&other);
  auto mine = Common();
  auto theirs = host::CommonData::Create();
  ASSERT_TRUE(theirs->Initialize(otherContext.Get("CommonDataProcess"), otherContext.Get("CommonDataHandle")));
  otherContext.Call("CommandPost", {"AL", true, true});
  PostAndWait("AL");
  ASSERT_TRUE(PumpUntil([&] { return !otherObject.completed.empty(); }));
  EXPECT_DOUBLE_EQ(mine->s7(), 5);
  EXPECT_DOUBLE_EQ(theirs->s7(), 9);
  auto stray = host::CommonData::Create();
  // Bound with a handle of -5, initialisation fails, and any later read throws instead of
  // returning stale data.
  EXPECT_FALSE(stray->Initialize(context_.Get("CommonDataProcess"), QVariant(-5)));
  EXPECT_THROW(stray->s0(), support::RuntimeError);
}

// The batch stops at the unknown "XX 1", so CL never runs and CommandTexts ends there. The
// ControllerError record carries the request id, the failing text and a message naming it.
TEST_F(SimHostTest, FailedCommandStopsItsBatchAndIsRecorded) {
  const int id = PostAndWait(QVariantList{"AL", "XX 1", "CL"});
  auto common = Common();
  EXPECT_EQ(common->s0(), kUnknownCommand);
  EXPECT_EQ(context_.Get("LastErrorStatus").toInt(), kUnknownCommand);
  EXPECT_EQ(host_.CommandTexts(), (QStringList{"AL", "XX 1"}));
  const auto& record = host_.Record();
  const auto error = std::find_if(record.begin(), record.end(),
                                  [](const HostEvent& e) { return e.kind == HostEvent::Kind::ControllerError; });
  ASSERT_NE(error, record.end());
  EXPECT_EQ(error->id, id);
  EXPECT_EQ(error->texts, QStringList{"XX 1"});
  EXPECT_TRUE(error->message.contains("XX 1"));
  // Posted with the error-report flag off, the caller tests s0 itself.
  PostAndWait("VM 1,2", false);
  EXPECT_EQ(common->s0(), kMalformedCommand);
  EXPECT_EQ(context_.Get("LastErrorStatus").toInt(), 0);
}

// A batch is one request and one entry of executed texts, however many
// points it posts; the transcript of requests still holds every text.
TEST_F(SimHostTest, ABatchIsRecordedAsOneEntry) {
  QVariantList batch;
  QStringList texts;
  // 1000 texts moving x from 10 in steps of 0.001 at y 20, all posted as one request.
  for (int i = 0; i < 1000; ++i) {
    texts << QString("BM %1,20,0").arg(10 + i * 0.001);
    batch << texts.last();
  }
  const int id = PostAndWait(batch);
  EXPECT_EQ(host_.CommandTexts(), texts);
  EXPECT_EQ(host_.CommandTextCount(), 1000);
  std::vector<HostEvent::Kind> kinds;
  for (const HostEvent& e : host_.Record()) kinds.push_back(e.kind);
  // However many texts it holds, a batch yields exactly three events: Request, Command,
  // Completion.
  EXPECT_EQ(kinds, (std::vector<HostEvent::Kind>{HostEvent::Kind::Request, HostEvent::Kind::Command,
                                                 HostEvent::Kind::Completion}));
  EXPECT_EQ(host_.Record()[0].texts, texts);
  EXPECT_EQ(host_.Record()[1].id, id);
  // The machine buffer ends with 1000 entries, as many as the texts posted.
  EXPECT_EQ(host_.Machine().Buffer().size(), 1000u);
}

TEST_F(SimHostTest, RecordsWhatTheAgentHandsBack) {
  context_.Let("InstructionAccumulator", QVariantList{QVariant::fromValue<qint16>(1), "TrackSpeed \"5\",\"3\""});
  // Three monitor events, each posted with 16: the middle one carries coordinates and is the only
  // one that adds to the point cloud.
  context_.Call("MonitorEventPost", {16, QVariantList{0}});
  context_.Call("MonitorEventPost", {16, QVariantList{2, 1.5, 2.5, 3.5, 0, 0, 0, false}});
  context_.Call("MonitorEventPost", {16, QVariantList{1}});
  context_.Call("AgentComplete", {false});
  EXPECT_EQ(host_.AgentCompleteCount(), 1);
  EXPECT_FALSE(host_.LastAgentAborted());
  ASSERT_EQ(host_.PointCloud().size(), 1u);
  EXPECT_EQ(host_.PointCloud()[0], Vec3(1.5, 2.5, 3.5));
  std::vector<HostEvent::Kind> kinds;
  for (const HostEvent& e : host_.Record()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<HostEvent::Kind>{HostEvent::Kind::Instruction, HostEvent::Kind::MonitorEvent,
                                                 HostEvent::Kind::MonitorEvent, HostEvent::Kind::MonitorEvent,
                                                 HostEvent::Kind::AgentComplete}));
  EXPECT_EQ(host_.Record()[0].texts, QStringList{"TrackSpeed \"5\",\"3\""});
  // An accumulator value that is not a list, and a CommandPost whose argument is a number rather
  // than text or a list, must both throw.
  EXPECT_THROW(context_.Let("InstructionAccumulator", QString("just a text")), support::RuntimeError);
  EXPECT_THROW(context_.Call("CommandPost", {42, true, true}), support::RuntimeError);
}

TEST_F(SimHostTest, PriorityPostRunsAtOnceAndAbortCurrentStopsTheRunningRequest) {
  context_.Call("CommandPostPriority", {"KD 0.1"});
  EXPECT_DOUBLE_EQ(host_.Machine().Settings().KD, 0.1);
  // A 60000 ms latency keeps AL from finishing, so the abort is sure to find it still queued; it
  // must leave the queue with no completion delivered and the common data showing kAborted.
  host_.Machine().Config().latencyMs = 60000;
  const int id = Post("AL");
  context_.Call("CommandAbortCurrent");
  EXPECT_TRUE(host_.PendingRequests().empty());
  EXPECT_FALSE(Completed(id));
  EXPECT_EQ(Common()->s0(), kAborted);
}

class SimHostFaultTest : public SimHostTest {
 protected:
  // Same scene plus a hang entry carrying the text "TM ", a status of -190 shown while the machine
  // works, and 30 ms latency on each request.
  static SimConfig Faulty() {
    SimConfig c = DefaultScene();
    c.hangs = {{0, "TM ", 0, 1}};
    c.statusWhileRunning = -190;
    c.latencyMs = 30;
    return c;
  }
  SimHostFaultTest() : SimHostTest(Faulty()) {}
};

TEST_F(SimHostFaultTest, RunningStatusLatencyAndAHangThatOnlyAnAbortEnds) {
  auto common = Common();
  const int first = Post("AL");
  EXPECT_EQ(common->s0(), -190);  // shown while the machine works
  // One turn of the loop is not enough while the 30 ms latency runs.
  QCoreApplication::processEvents();
  EXPECT_FALSE(Completed(first));  // the latency holds it back
  ASSERT_TRUE(PumpUntil([&] { return Completed(first); }));
  EXPECT_EQ(common->s0(), 0);

  const int hung = Post(QVariantList{"AK 1,0,0", "TM +X,XY"});
  const int behind = Post("CL");
  // The condition is always false, so this only turns the loop until the 200 limit runs out; the
  // result is ignored on purpose.
  PumpUntil([] { return false; }, 200);
  EXPECT_FALSE(Completed(hung));
  EXPECT_FALSE(Completed(behind));
  // The hung request stays at the head of the queue and CL waits behind it.
  EXPECT_EQ(host_.PendingRequests(), (std::vector<int>{hung, behind}));
  // Aborting the hung request by id lets CL behind it run; the hung one gets no completion, only
  // an Abort record with kAborted.
  context_.Call("CommandAbort", {hung});
  ASSERT_TRUE(PumpUntil([&] { return Completed(behind); }));
  EXPECT_FALSE(Completed(hung));
  const auto& record = host_.Record();
  EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](const HostEvent& e) {
    return e.kind == HostEvent::Kind::Abort && e.id == hung && e.status == kAborted;
  }));
}

// A command that ended with its request hung (it timed out, or was ended)
// leaves nothing the next command waits behind: the next command object's
// requests run at once, and the dropped ones are recorded as aborted.
TEST_F(SimHostFaultTest, TheNextCommandDoesNotWaitBehindAnEarlierCommandsHungRequest) {
  const int hung = Post(QVariantList{"AK 1,0,0", "TM +X,XY"});
  const int behind = Post("CL");
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(host_.PendingRequests(), (std::vector<int>{hung, behind}));

  StandIn next;
  // Attaching a different StandIn drops both queued requests at once; neither gets a completion,
  // and each is recorded as an Abort with kAborted.
  host_.Attach(&next);
  EXPECT_TRUE(host_.PendingRequests().empty());
  const int id = Post("AL");
  ASSERT_TRUE(PumpUntil([&] { return !next.completed.empty(); }));
  EXPECT_EQ(next.completed, std::vector<int>{id});
  EXPECT_FALSE(Completed(hung));
  EXPECT_FALSE(Completed(behind));
  for (const int dropped : {hung, behind}) {
    const auto& record = host_.Record();
    EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](const HostEvent& e) {
      return e.kind == HostEvent::Kind::Abort && e.id == dropped && e.status == kAborted;
    })) << "request " << dropped;
  }
}

// The same command object attached again keeps what it has queued.
TEST_F(SimHostFaultTest, AttachingTheSameCommandAgainKeepsItsRequests) {
  host_.Machine().Config().latencyMs = 60000;
  const int id = Post("AL");
  // Reattaching object_ while AL is held by the 60000 ms latency leaves the queue untouched.
  host_.Attach(&object_);
  EXPECT_EQ(host_.PendingRequests(), std::vector<int>{id});
}

// A cancelled command's requests leave the queue when the runner says so.
TEST_F(SimHostFaultTest, DropPendingEmptiesTheQueueAHungRequestIncluded) {
  const int hung = Post(QVariantList{"AK 1,0,0", "TM +X,XY"});
  PumpUntil([] { return false; }, 200);
  // DropPending also clears a hung head; the last record carries the given message and the hung
  // request's id, and a request posted afterwards completes normally.
  host_.DropPending("the command timed out");
  EXPECT_TRUE(host_.PendingRequests().empty());
  EXPECT_EQ(host_.Record().back().message, "the command timed out");
  EXPECT_EQ(host_.Record().back().id, hung);
  const int id = Post("CL");
  ASSERT_TRUE(PumpUntil([&] { return Completed(id); }));
}

// The commands of a bore scan with outlier rejection, in the order a scan
// sends them, and the answers it reads after each.
TEST_F(SimHostTest, BoreScanAsTheAgentSendsIt) {
  auto common = Common();
  // Posts one request, waits for it, and returns the common data's status so each step can be
  // checked for 0.
  const auto send = [&](const QVariant& v) {
    PostAndWait(v);
    return common->s0();
  };
  for (const char* q : {"AL", "CL", "PR", "FS", "KD", "K1", "KS", "TU", "TV"}) ASSERT_EQ(send(q), 0) << q;
  const double kd = 0.3, probe = 1.0;
  ASSERT_EQ(send("TT 0.03,0.03,0.03"), 0);
  ASSERT_EQ(send("BR"), 0);
  ASSERT_EQ(send("VM 22.500,20.000,0.000,-1.000000,0.000000,0.000000"), 0);
  // With kd 0.3 this is 0.3 + 1.06122e-4 * 2 ≈ 0.300212, inside the clamp [0.01, 0.4]. The path is
  // then 12.5 - (1.0 - 0.300212) ≈ 11.800, so the WM below goes to X21.800.
  const double deflection = std::max(0.01, std::min(0.4, kd + 1.06122e-4 * 25 / 12.5));
  const double path = 12.5 - (probe - deflection);
  ASSERT_EQ(send("KD " + QString::number(deflection)), 0);
  ASSERT_EQ(send("K1 0.01"), 0);
  ASSERT_EQ(send(QString("WM X%1,Y20.000,Z0.000").arg(10 + path, 0, 'f', 3)), 0);
  ASSERT_EQ(send("AS P,C10.000,20.000,I2.000,USER"), 0);
  ASSERT_EQ(common->s7(), 1);
  ASSERT_EQ(send("CU"), 0);
  ASSERT_EQ(send(QString("CQ XY,10.000,20.000,%1,0.000,360.000").arg(path, 0, 'f', 3)), 0);
  ASSERT_EQ(send("RN 0"), 0);
  ASSERT_EQ(common->s7(), 180);
  ASSERT_EQ(send("VM 22.500,20.000,0.000,-1.000000,0.000000,0.000000"), 0);
  ASSERT_EQ(send("BF"), 0);
  // Outlier rejection: fit, compensate, read back every point.
  ASSERT_EQ(send("BC"), 0);
  const double sigma = common->s7();
  double radius = common->s(6, 0);
  EXPECT_NEAR(common->s(2, 0), 10, 0.001);
  EXPECT_NEAR(common->s(3, 0), 20, 0.001);
  ASSERT_EQ(common->s4(), 4);
  ASSERT_EQ(send("PO D"), 0);
  ASSERT_EQ(send("PR"), 0);
  // The radius is s(6, 0) plus half of what PR reads back after "PO D", and it must come out at
  // the bore's 12.5.
  radius += common->s7() / 2;
  EXPECT_NEAR(radius, 12.5, 0.001);
  EXPECT_LT(sigma, 0.006);  // the lobes of the bore and its noise
  ASSERT_EQ(send("RB"), 0);
  const int n = static_cast<int>(common->s7());
  ASSERT_EQ(n, 180);
  // Reads the points back with indices -180 to -1; each must lie within 0.008 of the circle of
  // that radius centred at (10, 20).
  for (int j = n; j >= 1; --j) {
    ASSERT_EQ(send("RB " + QString::number(-j)), 0);
    EXPECT_NEAR(std::hypot(common->s7() - 10, common->s8() - 20) - radius, 0, 0.008) << j;
  }
  ASSERT_EQ(send("UM 7"), 0);
  ASSERT_EQ(send("RB"), 0);
  // After "UM 7" the count read by RB drops from 180 to 179.
  EXPECT_EQ(common->s7(), 179);
  for (const char* t : {"BF", "TU 0.05,0.05,0.05", "TV 0.05,0.05,0.05", "KD 0.3", "K1 0.05"})
    ASSERT_EQ(send(t), 0) << t;
  context_.Call("AgentComplete", {false});
  EXPECT_EQ(host_.AgentCompleteCount(), 1);
  // The KD 0.3 sent at the end is what the machine settings hold once the agent has completed.
  EXPECT_EQ(host_.Machine().Settings().KD, 0.3);
}

// The StandIn is destroyed while its request is still pending. The host still emits
// requestCompleted for that id, and the last record is a HostError rather than a call into the
// dead object.
TEST_F(SimHostTest, GoneCommandObjectIsRecordedNotFollowed) {
  auto gone = std::make_unique<StandIn>();
  host_.Attach(gone.get());
  const int id = Post("AL");
  gone.reset();
  bool done = false;
  QObject::connect(&host_, &SimHost::requestCompleted, [&](int completed, int) { done = done || completed == id; });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(host_.Record().back().kind, HostEvent::Kind::HostError);
}

}  // namespace
}  // namespace sim

#include "SimHost_test.moc"
