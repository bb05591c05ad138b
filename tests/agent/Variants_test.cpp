// What the unknown-contour and circle-in-3D classes do differently.
#include "AgentTestSupport.h"

namespace {

using agenttest::HostFixture;
using agenttest::WindowLog;

// This cast holds only for objects created as AgentTracera.ScanUnknown.
agent::ScanUnknown* AsUnknown(agent::CommandObject* obj) { return static_cast<agent::ScanUnknown*>(obj); }

TEST_F(HostFixture, UnknownSendWaitsForTheCompletionAndGivesNothingBack) {
  agent::ScanUnknown* scan = AsUnknown(Start("AgentTracera.ScanUnknown"));
  host_.On("TM X").completion = test::Completion::Late;
  host_.On("TM X").delayMs = 20;
  // The send waits the 20 ms for the completion, yet still returns false.
  EXPECT_FALSE(scan->InternalSendCommand("TM X"));
  EXPECT_EQ(host_.Log(), (QStringList{"Post 1: TM X", "Complete 1"}));
  EXPECT_FALSE(scan->CommandPending());
}

TEST_F(HostFixture, UnknownAbortsTheWaitingCommandWhenTheScanIsAbortedOrCancelled) {
  // The scan's abort flag and a cancel must both abort the waiting command.
  for (const bool byAbortFlag : {true, false}) {
    agent::ScanUnknown* scan = AsUnknown(Start("AgentTracera.ScanUnknown"));
    host_.ClearRecord();
    host_.On("AM 1").completion = test::Completion::Never;
    host_.On("AM 1").whileWaiting = [scan, byAbortFlag] {
      if (byAbortFlag) {
        scan->setScanAborted(true);
      } else {
        scan->InternalCancelCommand();
      }
    };
    scan->InternalSendCommand("AM 1");
    // The id is taken from the first abort, or 0 if there was none, in which case the log check
    // fails.
    const long id = host_.Aborts().empty() ? 0 : host_.Aborts().front();
    EXPECT_EQ(host_.Log(), (QStringList{QStringLiteral("Post %1: AM 1").arg(id), QStringLiteral("Abort %1").arg(id)}))
        << byAbortFlag;
    EXPECT_FALSE(scan->CommandPending());
    // The abort leaves the scan active.
    EXPECT_TRUE(scan->IsActive());
  }
}

TEST_F(HostFixture, UnknownClearsAnOldAbortFlagWhenItSendsAndWhenItStarts) {
  agent::ScanUnknown* scan = AsUnknown(Start("AgentTracera.ScanUnknown"));
  // A flag set before the send is cleared by the send: there is no abort, and command 1 completes
  // normally.
  scan->setScanAborted(true);
  scan->InternalSendCommand("PR");
  EXPECT_TRUE(host_.Aborts().empty());
  EXPECT_EQ(host_.LogOf("Complete"), QStringList{"Complete 1"});
  scan->setScanAborted(true);
  // Initialize clears the flag as well.
  scan->Initialize(host_.ContextVariant(), "X");
  EXPECT_FALSE(scan->ScanAborted().toBool());
}

TEST_F(HostFixture, UnknownTerminatedDuringAWaitStopsWaitingAndPostsNoMore) {
  agent::ScanUnknown* scan = AsUnknown(Start("AgentTracera.ScanUnknown"));
  scan->CommonData();
  host_.On("TM X").completion = test::Completion::Never;
  // A Terminate during the wait ends it without any abort.
  host_.On("TM X").whileWaiting = [scan] { scan->Terminate(); };
  scan->InternalSendCommand("TM X");
  EXPECT_TRUE(scan->Terminating());
  EXPECT_FALSE(scan->CommandPending());
  EXPECT_FALSE(scan->Context().isValid());
  EXPECT_TRUE(host_.Aborts().empty());
  // mid(1) skips the Start entry, leaving Terminate followed by Unload.
  EXPECT_EQ(WindowLog().filter("FormScanUnknown").mid(1),
            (QStringList{"Terminate FormScanUnknown", "Unload FormScanUnknown"}));
  // The rest of the scan's commands go nowhere.
  scan->InternalSendCommand("RN 0");
  EXPECT_EQ(host_.Posted(), QStringList{"TM X"});
  EXPECT_THROW(scan->LinearFormat(), support::RuntimeError);  // Common went too
}

TEST_F(HostFixture, UnknownReportsCompletionAndPointCloudEventsToTheHost) {
  agent::ScanUnknown* scan = AsUnknown(Start("AgentTracera.ScanUnknown"));
  // Each event goes to the host as Monitor 16 with its code; AgentComplete with no argument sends
  // False.
  scan->PointCloudEvent(0);
  scan->PointCloudEvent(4);
  scan->AgentComplete();
  scan->AgentComplete(true);
  EXPECT_EQ(host_.Log(),
            (QStringList{"Monitor 16: 0", "Monitor 16: 4", "AgentComplete False", "AgentComplete True"}));
  try {
    // 40000 is above the 16-bit limit of 32767, so kOverflow is raised.
    scan->PointCloudEvent(40000);  // not a 16-bit code
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kOverflow);
  }
  // From C++ the window may end it like the other classes.
  scan->InternalTerminate();
  // The end from C++ adds a third flag, False.
  EXPECT_EQ(host_.AgentCompletes(), (std::vector<bool>{false, true, false}));
}

TEST_F(HostFixture, UnknownLetsSendErrorsReachTheWindow) {
  agent::ScanUnknown* scan = AsUnknown(Start("AgentTracera.ScanUnknown"));
  host_.On("PR").failPost = true;
  // Unlike the other classes, which report a refused post and return false, this class throws to
  // its caller and reports nothing.
  EXPECT_THROW(scan->InternalSendCommand("PR"), support::RuntimeError);
  EXPECT_TRUE(reports_.isEmpty());
  EXPECT_FALSE(scan->CommandPending());
  scan->Terminate();
  try {
    scan->ShowSelf();  // no window left to focus
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kObjectNotSet);
  }
}

TEST_F(HostFixture, Circle3DPassesPriorityCommandsUntilATerminateIsPending) {
  auto* scan = static_cast<agent::ScanCircle3D*>(Start("AgentTracera.ScanCircle3D"));
  // While no terminate is pending, priority posts and abort-current calls go straight to the host.
  scan->InternalPostPriority("KS 5");
  scan->CommandAbortCurrent();
  host_.On("CQ 1").completion = test::Completion::Never;
  host_.On("CQ 1").whileWaiting = [scan] {
    scan->InternalPostPriority("KS 6");  // still taken: no terminate yet
    scan->Terminate();
    scan->InternalPostPriority("KS 7");  // refused: a terminate is pending
  };
  EXPECT_FALSE(scan->InternalSendCommand("CQ 1"));
  scan->InternalPostPriority("KS 8");  // no host any more
  scan->CommandAbortCurrent();
  EXPECT_EQ(host_.PriorityPosts(), (QStringList{"KS 5", "KS 6"}));
  // Only the abort-current call made before the send counts; the one made after Terminate reaches
  // no host.
  EXPECT_EQ(host_.AbortCurrentCalls(), 1);
}

}  // namespace
