// The unknown-contour scan against the scripted host: the commands of the
// approach, the track and the retreat, the point stream to the host against
// the scan-data file, append mode, the window the user sees, and every way
// it ends: refused instructions, the user's abort during a wait, a run-time
// error reported in the program's message box.
#include "scan/FormScanUnknown.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include "scan/CircleScanFixture.h"
#include "support/frmMessageBox.h"

namespace {

using scantest::Points;
using scantest::ReadText;

// Start (10, 20, 0), surface direction +Y, end (30, 20, 0); probe radius 1,
// AL 2, CL 1: the approach stands 4 above the start along the direction.
constexpr const char* kBase = "C1,S,+X,0.5,10,20,0,0,1,0,30,20,0,";

// Fixture for the unknown-contour scan: it scripts the host's answers to the PR, AL and CL
// queries, then each test builds the agent afresh and reads back what the agent posted, streamed
// and wrote.
class UnknownScan : public scantest::CircleScanFixture {
 protected:
  void SetUp() override {
    CircleScanFixture::SetUp();
    // With AL at 2 and CL at 1, the approach in kBase lands 4 above the start;
    // WithoutApproachLength shows AL 0 giving 2 instead.
    Query("AL").s7 = 2;
    Query("CL").s7 = 1;
    Query("PR").s7 = 2;
  }

  // Initialize must return -1 even for instructions the scan later refuses; UnknownRefused runs
  // through here, so those cases end as aborted completions, not as a failed Initialize.
  void Start(const QString& instruction) {
    // The record is cleared first, so a second Run in one test (as in the append test) sees only
    // its own commands and events.
    host_.ClearRecord();
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanUnknown"));
    host_.SetAgent(obj_.get());
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
  }
  void Run(const QString& instruction) {
    Start(instruction);
    // Returns only once the host has terminated the agent, so every command, event and completion
    // is recorded by then.
    RunUntilTerminated();
  }
  std::string DataFile() const { return install_.File("tmpScanData.csv"); }

  // The point-cloud events in order: "E<code>" for a code, "P x y z" for a point.
  QStringList Stream() const {
    QStringList events;
    for (const auto& [type, values] : host_.MonitorEvents()) {
      EXPECT_EQ(type, 16);
      if (values.size() == 1) {
        events << QStringLiteral("E%1").arg(values[0].toInt());
      } else {
        EXPECT_EQ(values.size(), 8);
        EXPECT_EQ(values[0].toInt(), 2);
        EXPECT_EQ(values[7].typeId(), QMetaType::Bool);
        EXPECT_FALSE(values[7].toBool());
        events << QStringLiteral("P %1 %2 %3").arg(values[1].toDouble()).arg(values[2].toDouble()).arg(
                      values[3].toDouble());
      }
    }
    return events;
  }
};

// The full approach and track in posting order. Index 7 is the AS line, which the return-flag test
// rewrites, and the first nine entries stop just before RN 0.
const QStringList kApproachAndTrack{"PR",
                                    "AL",
                                    "CL",
                                    "BR",
                                    "AM X10.000,Y24.000,Z0.000",
                                    "VM 10.000,20.000,0.000,0.000000,1.000000,0.000000",
                                    "AK 0.000000,-1.000000,0.000000",
                                    "AS S,I0.500,USER",
                                    "TM +X,XY,X30.000,Y20.000,Z0.000",
                                    "RN 0"};

TEST_F(UnknownScan, StreamsEveryPointBetweenItsCodesAndCompletes) {
  // The RN 0 reply carries three points, which must arrive between codes E0 and E1, in order, with
  // no rounding.
  Query("RN 0").Points({{10, 20.5, 0}, {20, 20.25, -0.5}, {30, 20, 0}});
  Run(QString(kBase) + "False,USER");
  EXPECT_EQ(host_.Posted(), kApproachAndTrack);
  EXPECT_EQ(Stream(), (QStringList{"E0", "P 10 20.5 0", "P 20 20.25 -0.5", "P 30 20 0", "E1"}));
  // A single false completion means the scan finished without abort.
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  // The file holds what was streamed, point for point.
  EXPECT_EQ(ReadText(DataFile()), "10,20.5,0\r\n20,20.25,-0.5\r\n30,20,0\r\n");
  EXPECT_EQ(scan::ScanPointCount(), 3);
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

TEST_F(UnknownScan, IsTheVisibleCentredWindowOnTopUntilTheHostTerminates) {
  // Termination on completion is switched off so the window is still up to be checked after the
  // agent completes.
  host_.SetTerminateOnAgentComplete(false);
  Start(QString(kBase) + "False,USER");
  while (host_.AgentCompletes().empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Unknown Tracera");
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->AbortButton()->isVisible());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_NEAR(window->frameGeometry().center().x(), screen.center().x(), 2);
  obj_->Terminate();
  // Flushes deferred deletes so the window's deleteLater has run before Window() is expected to be
  // null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(obj_->Window(), nullptr);
}

TEST_F(UnknownScan, ReturnFlagBacksOffAlongTheLastNormal) {
  // The IM and AD answers give the retreat its point (30, 20.5, 0) and its direction (0, 1, 0).
  // The final AM is that point moved 4 along +Y, giving Y24.5, the same 4 as the approach.
  Query("IM").s[{2, 0}] = 30;
  Query("IM").s[{3, 0}] = 20.5;
  Query("IM").s[{4, 0}] = 0;
  Query("AD").s7 = 0;
  Query("AD").s8 = 1;
  Query("AD").s10 = 0;
  Run(QString(kBase) + "True,INTERNAL");
  QStringList expected = kApproachAndTrack;
  expected[7] = "AS S,I0.500,INTERNAL";
  expected << "DW"
           << "IM"
           << "AD"
           << "AM X30.000,Y24.500,Z0.000";
  EXPECT_EQ(host_.Posted(), expected);
  // No RN 0 points are scripted here, so the stream holds only the two codes.
  EXPECT_EQ(Stream(), (QStringList{"E0", "E1"}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

TEST_F(UnknownScan, WithoutApproachLengthGoesStraightAboveTheStartAndNeverDown) {
  // AL 0 drops the approach to 2 above the start, and there is no VM move. The last word OTHER
  // leaves AS without a suffix, and with Common's s1_ at 4 the TM plane reads ZX.
  Query("AL").s7 = 0;
  Common().s1_ = 4;
  Run(QString(kBase) + "0,OTHER");
  EXPECT_EQ(host_.Posted(), (QStringList{"PR", "AL", "CL", "BR", "AM X10.000,Y22.000,Z0.000",
                                         "AK 0.000000,-1.000000,0.000000", "AS S,I0.500",
                                         "TM +X,ZX,X30.000,Y20.000,Z0.000", "RN 0"}));
}

TEST_F(UnknownScan, AppendAddsToTheFileAndAnyOtherLastWordStartsItAnew) {
  Query("RN 0").Points({{1, 2, 3}});
  Run(QString(kBase) + "False,USER");
  // The word "append" in lower case still appends, so it is matched regardless of case. KEEP, or
  // no last word, rewrites the file.
  Run(QString(kBase) + "False,USER,append");
  EXPECT_EQ(ReadText(DataFile()), "1,2,3\r\n1,2,3\r\n");
  Run(QString(kBase) + "False,USER,KEEP");
  EXPECT_EQ(ReadText(DataFile()), "1,2,3\r\n");
}

// name becomes the generated test's suffix; instruction is passed to Run unchanged.
struct UnknownRefusal {
  const char* name;
  const char* instruction;
};

class UnknownRefused : public UnknownScan, public ::testing::WithParamInterface<UnknownRefusal> {};

TEST_P(UnknownRefused, CompletesAsAbortedWithoutACommand) {
  Run(QString::fromLatin1(GetParam().instruction));
  // A refused instruction posts nothing and streams not even E0, and it completes with aborted
  // set.
  EXPECT_TRUE(host_.Posted().isEmpty());
  EXPECT_TRUE(host_.MonitorEvents().empty());
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{true});
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, UnknownRefused,
    ::testing::Values(UnknownRefusal{"FourteenFields", "C1,S,+X,0.5,10,20,0,0,1,0,30,20,0,False"},
                      UnknownRefusal{"SeventeenFields", "C1,S,+X,0.5,10,20,0,0,1,0,30,20,0,False,USER,APPEND,X"},
                      UnknownRefusal{"SixteenWithEmptyLast", "C1,S,+X,0.5,10,20,0,0,1,0,30,20,0,False,USER,"},
                      UnknownRefusal{"KindNotS", "C1,P,+X,0.5,10,20,0,0,1,0,30,20,0,False,USER"},
                      UnknownRefusal{"UnknownDirection", "C1,S,XY,0.5,10,20,0,0,1,0,30,20,0,False,USER"},
                      UnknownRefusal{"ZeroSpacing", "C1,S,-z,0,10,20,0,0,1,0,30,20,0,False,USER"}),
    [](const ::testing::TestParamInfo<UnknownRefusal>& info) { return std::string(info.param.name); });

TEST_F(UnknownScan, AbortDuringAWaitEndsTheStreamAndSendsNothingMore) {
  Query("RN 0").Points({{1, 2, 3}});
  // TM never completes, so the agent is still waiting when the abort button is clicked.
  Prefix("TM ").completion = test::Completion::Never;
  Prefix("TM ").whileWaiting = [this] {
    auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window());
    ASSERT_NE(window, nullptr);
    window->AbortButton()->click();
  };
  Run(QString(kBase) + "True,USER");
  // Posting stops at TM: RN 0 is never sent, so no points are read and the file stays empty.
  EXPECT_EQ(host_.Posted(), kApproachAndTrack.mid(0, 9));
  EXPECT_EQ(host_.Aborts().size(), 1u);
  // After an abort the stream holds only code E4, with no E0 before it.
  EXPECT_EQ(Stream(), (QStringList{"E4"}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{true});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  EXPECT_EQ(ReadText(DataFile()), "");
}

TEST_F(UnknownScan, RunTimeErrorIsShownThenTheStreamEndsAborted) {
  QString shown, title;
  // Polls every 10 ms while Run waits. It captures the first visible message box's title and
  // lblMsg text, then closes the box with done(1) so the scan can go on to end.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<frmMessageBox*>(w);
      if (box != nullptr && box->isVisible()) {
        title = box->windowTitle();
        shown = box->findChild<QLabel*>(QStringLiteral("lblMsg"))->text();
        box->done(1);
      }
    }
  });
  answer.start();
  // The return flag "perhaps" is no Boolean. The whole approach and track still run, and the
  // mismatch surfaces only afterwards, as error 13.
  Run(QString(kBase) + "perhaps,USER");
  // The track ran; the return flag that is no Boolean stops the scan there.
  EXPECT_EQ(host_.Posted(), kApproachAndTrack);
  EXPECT_EQ(shown, "13 - Type mismatch");
  EXPECT_FALSE(title.isEmpty());
  EXPECT_EQ(Stream(), (QStringList{"E4"}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{true});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

}  // namespace
