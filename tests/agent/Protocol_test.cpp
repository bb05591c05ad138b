// The protocol between a command object, its window and the host: posting
// and waiting, and every request that can arrive while a send waits.
#include <QTimer>
#include <functional>

#include "AgentTestSupport.h"

namespace {

using agenttest::HostFixture;
using agenttest::WindowLog;

// Lets queued host calls and unloads run.
void Pump() {
  // Five passes let host calls that queue further calls run as well; FlushDeletes then handles the
  // posted deletions that these passes leave behind.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  agenttest::FlushDeletes();
}

// QStringList::count matches whole entries only, so "Unload FormScanLine" does not count "Unload
// FormScanLine2". The cast lets EXPECT_EQ compare with plain int literals.
int CountOf(const QStringList& log, const QString& entry) { return static_cast<int>(log.count(entry)); }

// --- Requests arriving during a wait --------------------------------------

enum class Act { Complete, Terminate, InternalTerminate, Cancel };

// One row of the table: the requests made inside the wait, and what the send, the host record and
// the window must show afterwards.
struct Interleaving {
  const char* name;
  std::vector<Act> acts;  // done in this order in one pass of the wait
  // What InternalSendCommand returns. The Circle classes differ for one order; see noHostToAsk
  // below.
  bool result;
  int aborts;                 // CommandAbort(1) calls
  std::vector<bool> completes;  // AgentComplete flags
  bool unloaded;              // the window is gone after the send
};

// The first request decides the result. Complete first gives true even if a Cancel follows; Cancel
// first gives false and one abort, even if a Complete follows. A Terminate anywhere unloads the
// window and suppresses both the abort and AgentComplete. For example, CancelThenTerminate expects
// 0 aborts, while CancelThenEnd expects 1 abort and AgentComplete False.
const Interleaving kInterleavings[] = {
    {"Complete", {Act::Complete}, true, 0, {}, false},
    {"Terminate", {Act::Terminate}, false, 0, {}, true},
    {"InternalTerminate", {Act::InternalTerminate}, false, 1, {false}, false},
    {"Cancel", {Act::Cancel}, false, 1, {}, false},
    {"TerminateThenEnd", {Act::Terminate, Act::InternalTerminate}, false, 0, {}, true},
    {"EndThenTerminate", {Act::InternalTerminate, Act::Terminate}, false, 0, {}, true},
    {"CancelThenEnd", {Act::Cancel, Act::InternalTerminate}, false, 1, {false}, false},
    {"EndThenCancel", {Act::InternalTerminate, Act::Cancel}, false, 1, {false}, false},
    {"CancelThenTerminate", {Act::Cancel, Act::Terminate}, false, 0, {}, true},
    {"CompleteThenCancel", {Act::Complete, Act::Cancel}, true, 0, {}, false},
    {"CancelThenComplete", {Act::Cancel, Act::Complete}, false, 1, {}, false},
    {"CompleteThenTerminate", {Act::Complete, Act::Terminate}, true, 0, {}, true},
    {"CompleteThenEnd", {Act::Complete, Act::InternalTerminate}, true, 0, {false}, false},
};

// A class to create, the command line passed to Initialize, and the window name that appears in
// the window log.
struct ClassCase {
  const char* progId;
  const char* cmdLine;
  const char* window;
};

// The Agent entry uses TRACKSPEED so that a dialog opens; with most other command lines Agent
// opens no window at all.
const ClassCase kClasses[] = {
    {"AgentTracera.ScanLine", "INT,L", "FormScanLine"},
    {"AgentTracera.ScanCircle", "INT,PA,2,10,20,0,25,0,0", "FormScanCircle"},
    {"AgentTracera.ScanCircle3D", "X", "FormScanCircle3D"},
    {"AgentTracera.Agent", "TRACKSPEED", "FormTrackSpeed"},
};

// These let gtest print a parameter by its name instead of as raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.progId; }
void PrintTo(const Interleaving& c, std::ostream* os) { *os << c.name; }

// Each test instance gets one class and one interleaving from the Combine below.
class WaitInterleaving : public HostFixture,
                         public ::testing::WithParamInterface<std::tuple<ClassCase, Interleaving>> {};

TEST_P(WaitInterleaving, GivesTheResultAndTheHostCallsOfTheFirstRequestThatWins) {
  const auto& [cls, c] = GetParam();
  agent::CommandObject* obj = Start(cls.progId, cls.cmdLine);
  // Common is fetched before the record is cleared, so its own host calls do not show up in the
  // expectations.
  obj->CommonData();
  host_.ClearRecord();
  WindowLog().clear();

  // This starts as true so that the check below fails unless the Terminate branch actually sampled
  // it.
  bool contextHeldAfterTerminate = true;
  bool windowOpenAfterTerminate = false;
  test::Answer& answer = host_.On("VM 1");
  // The host never completes VM 1 itself, so only the requests made in whileWaiting can end the
  // wait.
  answer.completion = test::Completion::Never;
  answer.whileWaiting = [&] {
    for (Act act : c.acts) {
      switch (act) {
        case Act::Complete: obj->CommandComplete(42); break;  // any id ends the wait
        case Act::Terminate:
          obj->Terminate();
          // Both values are sampled right after Terminate, while the send is still on the stack.
          contextHeldAfterTerminate = obj->Context().isValid();
          // The window counts as still open while no Unload entry has been logged.
          windowOpenAfterTerminate = WindowLog().filter("Unload").isEmpty();
          break;
        case Act::InternalTerminate: obj->InternalTerminate(); break;
        case Act::Cancel: obj->InternalCancelCommand(); break;
      }
    }
  };

  // A terminate right after the completion leaves the classes that ask the
  // host for its error status without a host to ask: the send reports that.
  const bool asksHost = QString(cls.progId).contains("Circle");
  // Example: ScanCircle with {Complete, Terminate} gives true && !true = false and expects one
  // report; ScanLine with the same order gives true and no report.
  const bool noHostToAsk = asksHost && c.acts == std::vector<Act>{Act::Complete, Act::Terminate};
  EXPECT_EQ(obj->InternalSendCommand("VM 1"), c.result && !noHostToAsk);
  // Whatever the order, nothing is left pending once the send returns.
  EXPECT_FALSE(obj->CommandPending());
  EXPECT_EQ(reports_.size(), noHostToAsk ? 1 : 0);
  // This lets queued host calls and unloads run before the host record is compared.
  Pump();

  // Exactly one post, whichever requests came during the wait.
  EXPECT_EQ(host_.Posted(), QStringList{"VM 1"});
  // Each expected abort names id 1, the only command posted since the record was cleared.
  EXPECT_EQ(host_.Aborts(), std::vector<long>(static_cast<size_t>(c.aborts), 1L));
  EXPECT_EQ(host_.AgentCompletes(), c.completes);
  EXPECT_EQ(CountOf(WindowLog(), QStringLiteral("Unload ") + cls.window), c.unloaded ? 1 : 0);
  // Window() is null exactly when the window was unloaded.
  EXPECT_EQ(obj->Window() == nullptr, c.unloaded);
  for (Act act : c.acts) {
    if (act == Act::Terminate) {
      // The context goes at once; a window is only unloaded once nothing waits.
      EXPECT_FALSE(contextHeldAfterTerminate);
      EXPECT_FALSE(obj->Context().isValid());
      // Example: in CompleteThenTerminate the wait had already ended, so the unload happened at
      // once and windowOpen is false. In TerminateThenEnd the wait was still running, so the
      // unload was held back and windowOpen is true.
      const bool completedFirst = c.acts.front() == Act::Complete;
      EXPECT_EQ(windowOpenAfterTerminate, !completedFirst);
    }
  }
  if (c.unloaded) {
    // The host's own Terminate after the end unloads nothing twice.
    obj->Terminate();
    Pump();
    EXPECT_EQ(CountOf(WindowLog(), QStringLiteral("Unload ") + cls.window), 1);
  }
}

// 4 classes × 13 interleavings give 52 instances, named for example ScanCircle_CancelThenEnd.
INSTANTIATE_TEST_SUITE_P(AllClassesAndRequests, WaitInterleaving,
                         ::testing::Combine(::testing::ValuesIn(kClasses), ::testing::ValuesIn(kInterleavings)),
                         [](const auto& info) {
                           // section('.', 1) keeps the text after the first dot:
                           // "AgentTracera.ScanLine" becomes "ScanLine".
                           QString cls = QString::fromLatin1(std::get<0>(info.param).progId).section('.', 1);
                           return (cls + "_" + std::get<1>(info.param).name).toStdString();
                         });

TEST_F(HostFixture, EndDuringAWaitThenTheHostTerminatesAsARealHostDoes) {
  agent::CommandObject* obj = Start("AgentTracera.ScanPlane");
  // This host answers AgentComplete with its own Terminate, so the expected log ends with
  // Terminate after the abort and AgentComplete False.
  host_.SetTerminateOnAgentComplete(true);
  host_.ClearRecord();
  host_.On("AL").completion = test::Completion::Never;
  host_.On("AL").whileWaiting = [obj] { obj->InternalTerminate(); };
  EXPECT_FALSE(obj->InternalSendCommand("AL"));
  Pump();
  EXPECT_EQ(host_.Log(), (QStringList{"Post 1: AL", "Abort 1", "AgentComplete False", "Terminate"}));
  EXPECT_EQ(CountOf(WindowLog(), "Unload FormScanPlane"), 1);
  EXPECT_FALSE(obj->IsActive());
}

TEST_F(HostFixture, RequestsOnLaterPassesOfTheWaitAreSeenToo) {
  agent::CommandObject* obj = Start("AgentTracera.ScanSphere");
  test::Answer& answer = host_.On("TM X");
  // The 5000 ms completion never arrives. The 20 ms timer fires on a later pass of the wait, so
  // the test shows that passes after the first still check for a cancel.
  answer.completion = test::Completion::Late;
  answer.delayMs = 5000;  // never reached: the cancel comes first
  // The timer has obj as its context object, so it does not fire once obj is gone.
  QTimer::singleShot(20, obj, [obj] { obj->InternalCancelCommand(); });
  EXPECT_FALSE(obj->InternalSendCommand("TM X"));
  EXPECT_EQ(host_.Aborts(), std::vector<long>{1});
  // The abort leaves the host with no command still outstanding.
  EXPECT_TRUE(host_.PendingIds().empty());
}

// --- Sending ---------------------------------------------------------------

TEST_F(HostFixture, SendPostsTextsAndBatchesWithTheErrorReportFlag) {
  agent::CommandObject* obj = Start("AgentTracera.ScanCone");
  host_.ClearRecord();
  // With no flag, the error-report flag goes to the host as true. false and 0 send false; -1, as a
  // nonzero value, sends true. A QVariantList is posted as one text joined with " | ", with the
  // flag true.
  EXPECT_TRUE(obj->InternalSendCommand("PR"));
  EXPECT_TRUE(obj->InternalSendCommand("VM 1,2,3", false));
  EXPECT_TRUE(obj->InternalSendCommand("WM", 0));
  EXPECT_TRUE(obj->InternalSendCommand("KD", -1));
  EXPECT_TRUE(obj->InternalSendCommand(QVariantList{"BF", "KD 0.05"}));
  EXPECT_EQ(host_.Posted(), (QStringList{"PR", "VM 1,2,3", "WM", "KD", "BF | KD 0.05"}));
  EXPECT_EQ(host_.PostedErrorFlags(), (std::vector<bool>{true, false, false, true, true}));
  EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(HostFixture, SendWithoutAHostReturnsFalseAndPostsNothing) {
  // A fresh object that was never initialised has no host; a terminated object has none either.
  auto fresh = agent::CreateCommandObject("AgentTracera.ScanLine");
  EXPECT_FALSE(fresh->InternalSendCommand("PR"));
  agent::CommandObject* obj = Start("AgentTracera.ScanLine");
  obj->Terminate();
  EXPECT_FALSE(obj->InternalSendCommand("PR"));
  EXPECT_TRUE(host_.Posted().isEmpty());
  EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(HostFixture, ACompletionBeforeThePostReturnsEndsTheWaitAtOnce) {
  agent::CommandObject* obj = Start("AgentTracera.ScanEllipse");
  // The completion arrives inside the post call itself, so the wait must find the command already
  // done and return true.
  host_.On("RN 0").completion = test::Completion::Inside;
  EXPECT_TRUE(obj->InternalSendCommand("RN 0"));
}

TEST_F(HostFixture, HostErrorStatusFailsTheSendOfTheClassesThatAskForIt) {
  for (const char* progId : {"AgentTracera.ScanCircle", "AgentTracera.ScanCircle3D", "AgentTracera.ScanLine"}) {
    Start(progId);
    // The status is reset for each class; the answer then sets 17 while CQ 1 runs.
    host_.Context().lastErrorStatus_ = 0;
    host_.On("CQ 1").lastErrorStatus = 17;
    const bool asks = QString(progId).contains("Circle");
    // Start replaces obj_ on each pass. The Circle classes fail the send and keep 17 as their last
    // error; ScanLine succeeds and stays at 0.
    EXPECT_EQ(obj_->InternalSendCommand("CQ 1"), !asks) << progId;
    EXPECT_EQ(obj_->InternalLastError(), asks ? 17 : 0) << progId;
  }
}

TEST_F(HostFixture, CircleWatchesTheDeflectionStatusWhileItWaits) {
  auto* circle = static_cast<agent::ScanCircle*>(Start("AgentTracera.ScanCircle"));
  test::Answer& fault = host_.On("CQ 1");
  // An s0 of -190, seen during the wait, sets ScanDeflectionError to 2.
  fault.s0WhileWaiting = -190;
  fault.completion = test::Completion::Late;
  // A completion 30 ms later gives the wait at least one pass in which to see s0.
  fault.delayMs = 30;
  EXPECT_TRUE(circle->InternalSendCommand("CQ 1"));
  EXPECT_EQ(circle->ScanDeflectionError(), 2);

  // Other values leave it; -191 clears it.
  host_.On("CQ 2").s0WhileWaiting = -5;
  host_.On("CQ 2").completion = test::Completion::Late;
  EXPECT_TRUE(circle->InternalSendCommand("CQ 2"));
  EXPECT_EQ(circle->ScanDeflectionError(), 2);
  host_.On("CQ 3").s0WhileWaiting = -191;
  host_.On("CQ 3").completion = test::Completion::Late;
  EXPECT_TRUE(circle->InternalSendCommand("CQ 3"));
  EXPECT_EQ(circle->ScanDeflectionError(), 0);
}

// A line scan that counts the passes of its wait.
class CountingScan : public agent::ScanLine {
 public:
  // Counts the calls to WaitOnce made during one send.
  int passes = 0;

 protected:
  // Counts each pass, then waits exactly as ScanLine does.
  void WaitOnce() override {
    ++passes;
    agent::ScanLine::WaitOnce();
  }
};

TEST_F(HostFixture, TheWaitSleepsUntilSomethingHappens) {
  CountingScan scan;
  // The object lives on the stack and is registered with the host directly instead of through
  // Start; Terminate at the end releases the host before the object goes out of scope.
  host_.SetAgent(&scan);
  scan.Initialize(host_.ContextVariant(), "X");
  test::Answer& slow = host_.On("TM");
  slow.completion = test::Completion::Late;
  // With a 300 ms completion, a wait that spun instead of blocking would make thousands of passes
  // instead of fewer than 10.
  slow.delayMs = 300;
  EXPECT_TRUE(scan.InternalSendCommand("TM"));
  // A handful of passes for one timer, not thousands of spins.
  EXPECT_LT(scan.passes, 10);
  EXPECT_GE(scan.passes, 1);
  scan.Terminate();
}

TEST_F(HostFixture, TheWaitSleepsWhileADeletionWaitsForTheOuterLoop) {
  CountingScan scan;
  host_.SetAgent(&scan);
  scan.Initialize(host_.ContextVariant(), "X");
  // A deletion that only the outer event loop may carry out stays posted
  // during the whole wait.
  (new QObject)->deleteLater();
  test::Answer& slow = host_.On("TM");
  slow.completion = test::Completion::Late;
  slow.delayMs = 300;
  EXPECT_TRUE(scan.InternalSendCommand("TM"));
  EXPECT_LT(scan.passes, 10);
  scan.Terminate();
}

TEST_F(HostFixture, AFailingPostIsReportedAndLeavesNothingPending) {
  agent::CommandObject* obj = Start("AgentTracera.ScanSegment");
  // The host refuses the post; the send returns false and reports the refusal with the command
  // text.
  host_.On("VM 9").failPost = true;
  EXPECT_FALSE(obj->InternalSendCommand("VM 9"));
  EXPECT_EQ(reports_, QStringList{"InternalSendError: The host refused the command VM 9"});
  EXPECT_FALSE(obj->CommandPending());
  // So the end of the command reaches the host instead of waiting for ever.
  obj->InternalTerminate();
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

TEST_F(HostFixture, AFailingAbortAfterAnEndStillEndsTheCommand) {
  agent::CommandObject* obj = Start("AgentTracera.ScanCircle");
  // The InternalTerminate inside the wait makes the send abort the command, and that abort fails.
  host_.SetAbortFails(true);
  host_.On("CQ 1").completion = test::Completion::Never;
  host_.On("CQ 1").whileWaiting = [obj] { obj->InternalTerminate(); };
  EXPECT_FALSE(obj->InternalSendCommand("CQ 1"));
  EXPECT_EQ(reports_, QStringList{"InternalSendError: The host could not abort the command"});
  // The end the window asked for is not lost with the error.
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_FALSE(obj->CommandPending());
}

TEST_F(HostFixture, ReleasingTheObjectDuringAWaitEndsEverythingSafely) {
  agent::CommandObject* obj = Start("AgentTracera.ScanCylinder");
  host_.On("TM").completion = test::Completion::Never;
  // The owning pointer is released while the send is still running. After Pump the window is
  // unloaded once and deleted once.
  host_.On("TM").whileWaiting = [this] { obj_.reset(); };
  EXPECT_FALSE(obj->InternalSendCommand("TM"));
  Pump();
  EXPECT_EQ(CountOf(WindowLog(), "Unload FormScanCylinder"), 1);
  EXPECT_EQ(CountOf(WindowLog(), "Deleted FormScanCylinder"), 1);
}

// --- Ending ----------------------------------------------------------------

TEST_F(HostFixture, EndWhileIdleTellsTheHostOnceAndTheHostTerminates) {
  agent::CommandObject* obj = Start("AgentTracera.ScanLine");
  // This host answers AgentComplete with Terminate, which drops the context.
  host_.SetTerminateOnAgentComplete(true);
  obj->InternalTerminate();
  Pump();
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(CountOf(WindowLog(), "Unload FormScanLine"), 1);
  EXPECT_FALSE(obj->Context().isValid());
  // With no host left the object ends itself, quietly.
  obj->InternalTerminate();
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

TEST_F(HostFixture, EndFallsBackToTerminateWhenTheHostRefuses) {
  agent::CommandObject* obj = Start("AgentTracera.ScanLine");
  // The refused AgentComplete is still recorded once. The object then terminates itself: the
  // context goes at once, and the window is unloaded after Pump.
  host_.SetAgentCompleteFails(true);
  obj->InternalTerminate();
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_FALSE(obj->Context().isValid());
  Pump();
  EXPECT_EQ(CountOf(WindowLog(), "Unload FormScanLine"), 1);
}

TEST_F(HostFixture, CancelWhileIdleChangesNothing) {
  agent::CommandObject* obj = Start("AgentTracera.ScanLine");
  // With no command pending, a cancel sets no flag, and the next send runs with no abort.
  obj->InternalCancelCommand();
  EXPECT_FALSE(obj->CancelRequested());
  EXPECT_TRUE(obj->InternalSendCommand("PR"));
  EXPECT_TRUE(host_.Aborts().empty());
}

TEST_F(HostFixture, TerminateClosesTheWindowAndDropsCommonAndContext) {
  agent::CommandObject* obj = Start("AgentTracera.ScanLine");
  // Common must exist before Terminate, so that the later throw from LinearFormat shows that
  // Terminate dropped it.
  ASSERT_TRUE(obj->CommonData());
  EXPECT_TRUE(obj->IsActive());
  obj->Terminate();
  EXPECT_FALSE(obj->IsActive());
  EXPECT_FALSE(obj->Context().isValid());
  EXPECT_EQ(CountOf(WindowLog(), "Unload FormScanLine"), 1);
  // Common went too: the formats have nothing to read.
  EXPECT_THROW(obj->LinearFormat(), support::RuntimeError);
  // The release runs Terminate again, harmlessly.
  obj_.reset();
  Pump();
  EXPECT_EQ(CountOf(WindowLog(), "Unload FormScanLine"), 1);
  EXPECT_EQ(CountOf(WindowLog(), "Deleted FormScanLine"), 1);
}

TEST_F(HostFixture, ReleaseWithoutTerminateClosesTheWindow) {
  Start("AgentTracera.ScanPlane");
  obj_.reset();
  Pump();
  EXPECT_EQ(CountOf(WindowLog(), "Unload FormScanPlane"), 1);
  EXPECT_EQ(CountOf(WindowLog(), "Deleted FormScanPlane"), 1);
}

TEST_F(HostFixture, AWindowThatUnloadsItselfIsNoLongerActive) {
  agent::CommandObject* obj = Start("AgentTracera.ScanCone");
  ASSERT_NE(obj->Window(), nullptr);
  // A window that unloads itself clears Window() and makes the object inactive.
  obj->Window()->Unload();
  EXPECT_EQ(obj->Window(), nullptr);
  EXPECT_FALSE(obj->IsActive());
}

TEST_F(HostFixture, AWindowUnloadedDuringAWaitLivesUntilTheWaitIsOver) {
  agent::CommandObject* obj = Start("AgentTracera.ScanCone");
  // The QPointer becomes null once the window is deleted, which shows exactly when the deletion
  // happens.
  QPointer<agent::CommandWindow> window = obj->Window();
  host_.On("TM").completion = test::Completion::Late;
  host_.On("TM").delayMs = 50;
  // The unload is asked for mid-wait; the deletion stays posted until FlushDeletes.
  host_.On("TM").whileWaiting = [obj] { obj->Window()->Unload(); };
  EXPECT_TRUE(obj->InternalSendCommand("TM"));
  // The handler below the wait (a scan's click handler) may still use it.
  EXPECT_FALSE(window.isNull());
  agenttest::FlushDeletes();
  EXPECT_TRUE(window.isNull());
}

// --- Initialising ----------------------------------------------------------

TEST_F(HostFixture, ScanWindowsAreShownThenStartedWithTheInstruction) {
  Start("AgentTracera.ScanCircle", "INT,PA,2,10,20,0,25,0,0");
  // The log entry holds the window name, the command line in brackets, shown=1 and the owning
  // class. Initialize posts nothing to the host.
  EXPECT_EQ(WindowLog(),
            QStringList{"Start FormScanCircle [INT,PA,2,10,20,0,25,0,0] shown=1 owner=AgentTracera.ScanCircle"});
  EXPECT_TRUE(obj_->IsActive());
  // The context is the host's own context object.
  EXPECT_EQ(obj_->Context().value<QObject*>(), &host_.Context());
  EXPECT_TRUE(host_.Posted().isEmpty());
}

TEST_F(HostFixture, AgentOpensTheDialogItsCommandLineNames) {
  struct Case {
    const char* cmdLine;
    const char* window;
  };
  // Matching ignores case and surrounding spaces, and maps TrackTargetZone to FormTrackZone and
  // SOFTPROBEDEFLECT to FormProbeDeflect. A space inside the name, an empty line or an unknown
  // word opens no window and leaves the object inactive.
  const Case cases[] = {{"TRACKSPEED", "FormTrackSpeed"},
                        {"  trackspeed ", "FormTrackSpeed"},
                        {"TrackTargetZone", "FormTrackZone"},
                        {" SOFTPROBEDEFLECT", "FormProbeDeflect"},
                        {"TRACK SPEED", nullptr},
                        {"", nullptr},
                        {"MEASURE", nullptr}};
  for (const Case& c : cases) {
    // The previous object is released before each case starts a new one.
    obj_.reset();
    WindowLog().clear();
    Start("AgentTracera.Agent", c.cmdLine);
    if (c.window == nullptr) {
      EXPECT_TRUE(WindowLog().isEmpty()) << c.cmdLine;
      EXPECT_FALSE(obj_->IsActive()) << c.cmdLine;
    } else {
      // A dialog shows itself later, once it has read its values.
      ASSERT_EQ(WindowLog().size(), 1) << c.cmdLine;
      EXPECT_TRUE(WindowLog()[0].startsWith(QStringLiteral("Start %1 [").arg(c.window))) << c.cmdLine;
      EXPECT_TRUE(WindowLog()[0].contains("shown=0 owner=AgentTracera.Agent")) << c.cmdLine;
      EXPECT_TRUE(obj_->IsActive()) << c.cmdLine;
    }
  }
}

TEST_F(HostFixture, AMissingWindowFailsInitializeAndCleansUp) {
  // Without its window class, Initialize raises kCannotCreateObject with a description naming the
  // window, and drops the context.
  agent::UnregisterWindowClass("FormScanCone");
  obj_ = agent::CreateCommandObject("AgentTracera.ScanCone");
  try {
    obj_->Initialize(host_.ContextVariant(), "X");
    FAIL() << "Initialize succeeded without a window";
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kCannotCreateObject);
    EXPECT_NE(e.Description().find("FormScanCone"), std::string::npos);
  }
  EXPECT_FALSE(obj_->Context().isValid());
  EXPECT_FALSE(obj_->IsActive());
}

TEST_F(HostFixture, AnErrorOfTheWindowStartIsRaisedAgainAfterTerminate) {
  // The window's own number, source and description reach the caller unchanged after the cleanup;
  // the window is unloaded after Pump.
  agenttest::TestWindow::failStart = true;
  obj_ = agent::CreateCommandObject("AgentTracera.ScanEllipse");
  try {
    obj_->Initialize(host_.ContextVariant(), "X");
    FAIL() << "Initialize hid the error";
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), 1001);
    EXPECT_EQ(e.Source(), "TestWindow");
    EXPECT_EQ(e.Description(), "The window could not start");
  }
  Pump();
  EXPECT_EQ(CountOf(WindowLog(), "Unload FormScanEllipse"), 1);
  EXPECT_FALSE(obj_->Context().isValid());
}

TEST_F(HostFixture, InitializeWithoutAHostObjectRaises91) {
  obj_ = agent::CreateCommandObject("AgentTracera.ScanLine");
  try {
    // An empty QVariant stands for no host object: kObjectNotSet is raised and no window starts.
    obj_->Initialize(QVariant(), "X");
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kObjectNotSet);
  }
  EXPECT_TRUE(WindowLog().isEmpty());
}

// --- Common, formats and the rest -------------------------------------------

TEST_F(HostFixture, CommonIsCreatedOnceAndRetriedWhileTheHostRefusesIt) {
  agent::CommandObject* obj = Start("AgentTracera.ScanLine");
  // With the host refusing, CommonData returns null and Common() is invalid, one try each, making
  // 2 calls. Once the host accepts, the third call succeeds, and the later CommonData reuses the
  // result without a fourth call.
  host_.Common().initializeResult_ = false;
  EXPECT_EQ(obj->CommonData(), nullptr);
  EXPECT_FALSE(obj->Common().isValid());
  EXPECT_EQ(host_.Common().initializeCalls_, 2);
  host_.Common().initializeResult_ = true;
  EXPECT_EQ(obj->Common().value<QObject*>(), &host_.Common());
  EXPECT_NE(obj->CommonData(), nullptr);
  EXPECT_EQ(host_.Common().initializeCalls_, 3);
}

TEST_F(HostFixture, CommonWithoutARegisteredHostObjectRaises429) {
  agent::CommandObject* obj = Start("AgentTracera.ScanLine");
  // With the host class unregistered, CommonData raises kCannotCreateObject.
  host::ObjectFactory::Instance().Unregister("OrvexCoreData.OrvexCoreData");
  try {
    obj->CommonData();
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kCannotCreateObject);
  }
}

TEST_F(HostFixture, FormatsHaveTheHostsNumberOfDecimals) {
  agent::CommandObject* obj = Start("AgentTracera.ScanLine");
  // They read only a Common already fetched.
  EXPECT_THROW(obj->LinearFormat(), support::RuntimeError);
  obj->CommonData();
  // The decimals are set after Common is fetched, so the formats read them at call time: 3 gives
  // "0.000" and 0 gives "0." with the point kept; 6 gives "0.000000" and 1 gives "0.0".
  host_.Common().linearDecimals_ = 3;
  host_.Common().angularDecimals_ = 0;
  EXPECT_EQ(obj->LinearFormat(), "0.000");
  EXPECT_EQ(obj->AngularFormat(), "0.");
  host_.Common().linearDecimals_ = 6;
  host_.Common().angularDecimals_ = 1;
  EXPECT_EQ(obj->LinearFormat(), "0.000000");
  EXPECT_EQ(obj->AngularFormat(), "0.0");
}

TEST_F(HostFixture, InstructionsAndKeysGoThroughTheHost) {
  agent::CommandObject* obj = Start("AgentTracera.Agent", "TRACKSPEED");
  // A short and a text, saved as one instruction entry on the host.
  const QVariantList instruction{QVariant::fromValue<short>(1), "TrackSpeed \"10.000\",\"5.000\""};
  obj->SaveInstructions(instruction);
  EXPECT_EQ(host_.Instructions(), QVariantList{instruction});
  EXPECT_EQ(obj->MachineKey(), "MACHINE-1");
  EXPECT_EQ(obj->UserKey(), "USER-1");
  obj->Terminate();
  obj->SaveInstructions(instruction);  // no host: nothing
  EXPECT_EQ(host_.Instructions().size(), 1);
  // After Terminate the keys raise instead of returning a value.
  EXPECT_THROW(obj->MachineKey(), support::RuntimeError);
}

}  // namespace
