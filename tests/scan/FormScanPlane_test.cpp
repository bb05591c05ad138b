// The plane scan against the scripted host: exact command transcripts of the
// serpentine with plain and track passes, a deflection fault and its
// recovery, off line, and every way it ends early.
#include "scan/FormScanPlane.h"

#include <gtest/gtest.h>

#include "scan/FlatScanFixture.h"

namespace {

using scantest::FlatScanFixture;
using scantest::Points;
using scantest::ReadText;

// Three lines 10 long across a width of 4 on the X-Y plane: y = 0, 2, 4.
const QString kThreeLines = QStringLiteral("PS,1,3,0,0,0,0,0,1,10,0,0,0,4,0");

// The probe centre runs 0.9 above the surface: probe radius 1 less KD 0.1.
const QString kLine0 = QStringLiteral("AM X10.000,Y0.000,Z0.900 | RN 0");
// The second line runs back from x = 10 to x = 0, so each line starts where the one before it
// ended.
const QString kLine1 = QStringLiteral("AM X0.000,Y2.000,Z0.900 | RN 0");
// The third line runs forward again, 2 further across, ending at (10, 4) where the set-up places
// the probe for the retreat.
const QString kLine2 = QStringLiteral("AM X10.000,Y4.000,Z0.900 | RN 0");

// Mode 1 gives plain passes, and by default every AM pass returns no points. "BF | DW | IM"
// reports the probe at the far end of the last line of kThreeLines.
class PlaneScan : public FlatScanFixture {
 protected:
  // The base set-up must run first, because the queries below change the answers it has prepared.
  void SetUp() override {
    FlatScanFixture::SetUp();
    SetMode(1);
    Prefix("AM ").Points({});
    // With the probe at (10, 4, 0.9), Retreat() below has a known starting point for every test
    // that does not move it.
    PositionAt(Query("BF | DW | IM"), 10, 4, 0.9);
  }

  // Each run goes to the command class "ScanPlane" with the given instruction.
  void Run(const QString& instruction) { RunClass("ScanPlane", instruction); }

  // The settings are read before any motion. The TT tolerance is set only when KD is not 0; the
  // test with deflection 0 shows the list without it.
  static QStringList Save() { return {"AL", "CL", "PR", "FS", "KD", "KS", "TU", "TV", "TT 0.01,0.01,0.01"}; }
  // The settings written back at the end. TU and TV are restored only when there is deflection,
  // and KD 0.1 puts the probe centre 0.9 above the surface.
  static QStringList Restore() { return {"BF", "TU 1,2,3", "TV 4,5,6", "KD 0.1"}; }
  // Every complete transcript has the form save, body, restore.
  static QStringList Whole(const QStringList& body) { return Save() + body + Restore(); }
  // Down onto the start (0, 0, 0) from AL above it.
  static QStringList Approach() {
    // From (0, 0, 2), which is AL above the start, straight down onto the start with normal +Z.
    return {"BR", "VM 0.000,0.000,2.000,0.000000,0.000000,1.000000",
            "VM 0.000,0.000,0.000,0.000000,0.000000,1.000000"};
  }
  // The retreat from (10, 4, 0.9): onto the surface under the probe, then AL above.
  static QStringList Retreat() {
    // The probe is at z 0.9. It goes down to 0.9 - 1 = -0.1, which is the surface less the probe
    // radius, and then to -0.1 + 2 = 1.9, which is AL above that.
    return {"BF | DW | IM", "VM 10.000,4.000,-0.100,0.000000,0.000000,1.000000",
            "VM 10.000,4.000,1.900,0.000000,0.000000,1.000000"};
  }
};

TEST_F(PlaneScan, WindowHasThePlaneCaption) {
  bool looked = false;
  // The callback runs while the AL query is pending, so the window already exists in the middle of
  // the scan.
  Query("AL").whileWaiting = [&] {
    looked = true;
    auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Plane Tracera");
    // The window's x is minus its frame width, which puts it just past the left edge of the
    // screen.
    EXPECT_EQ(window->x(), -window->frameGeometry().width());
  };
  Run(kThreeLines);
  // Checks that the callback ran, so the assertions inside it actually applied.
  EXPECT_TRUE(looked);
}

TEST_F(PlaneScan, PlainPassesRunToAndFroAndAppendEveryPassToTheFile) {
  const Points first{{0, 0, 0.001}, {5, 0, 0.002}};
  const Points second{{10, 2, -0.001}};
  const Points third{{0, 4, 0}, {10, 4, 0.003}};
  host_.On(kLine0).Points(first);
  host_.On(kLine1).Points(second);
  host_.On(kLine2).Points(third);
  Run(kThreeLines);

  // Each line is a WM to its start at Z 0.9, then an AS that sets spacing I1, then the AM to its
  // end. The order of the lines follows the serpentine.
  EXPECT_EQ(host_.Posted(), Whole(Approach() + QStringList{"WM X0.000,Y0.000,Z0.900", "AS S,I1,USER", kLine0,
                                                          "WM X10.000,Y2.000,Z0.900", "AS S,I1,USER", kLine1,
                                                          "WM X0.000,Y4.000,Z0.900", "AS S,I1,USER", kLine2} +
                                  Retreat()));
  // The plane scan leaves every error report to the command object.
  for (const bool flag : host_.PostedErrorFlags()) EXPECT_TRUE(flag);
  // The file gets every point of every pass, in pass order, written in scan::PointLine's format.
  std::string lines;
  for (const Points* pass : {&first, &second, &third}) {
    for (const auto& p : *pass) lines += scan::PointLine(p);
  }
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), lines);
  // The count is 2, which matches the two points of the last pass.
  EXPECT_EQ(scan::ScanPointCount(), 2);
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  // The scan reports one completion, with the value false.
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  // The trap is written twice: true at the start and false at the end.
  EXPECT_EQ(Common().trapWrites_, (std::vector<bool>{true, false}));
}

TEST_F(PlaneScan, TrackPassesLeaveTheSurfaceBetweenLinesAndAfterTheLast) {
  SetMode(2);
  Run("PS,0.5,2,0,0,0,0,0,1,10,0,0,0,4,0");
  // Each track pass aims the probe at -Z, toward the surface, and sets the spacing a second time.
  const QStringList track{"AK 0.000000,0.000000,-1.000000", "AS S,I0.5,USER"};
  // "AD 0 | BR" closes the first line's track pass. The last track pass is closed by a plain "AD
  // 0" before the retreat.
  EXPECT_EQ(host_.Posted(),
            Whole(Approach() + QStringList{"WM X0.000,Y0.000,Z0.900", "AS S,I0.5,USER"} + track +
                  QStringList{kLine0, "AD 0 | BR", "WM X10.000,Y4.000,Z0.900", "AS S,I0.5,USER"} + track +
                  QStringList{"AM X0.000,Y4.000,Z0.900 | RN 0", "AD 0"} + Retreat()));
}

TEST_F(PlaneScan, AFaultedPassIsScannedAgainFromTheLineStartInTheModeTheWatchAsks) {
  // The first pass of the first line faults (deflection status 2, the
  // probe stopped at x = 4); the second, a track pass, comes through.
  host_.On(kLine0).Points({{0, 0, 0}, {2, 0, 0}}).scanDeflectStatus = 2;
  // OnAgain answers the second post of the same text, so the repeated pass gets status 1 and three
  // points.
  host_.OnAgain(kLine0).Points({{0, 0, 0.001}, {5, 0, 0.001}, {10, 0, 0.001}}).scanDeflectStatus = 1;
  // IM reports the place where the faulted pass stopped.
  PositionAt(Query("IM"), 4, 0, 0.95);
  Run("PS,1,2,0,0,0,0,0,1,10,0,0,0,4,0");
  // After the fault, the transcript shows IM, a move down from the stop, a move back to the line
  // start, AK for the track pass, and kLine0 again. The second line is still a plain pass.
  EXPECT_EQ(host_.Posted(),
            Whole(Approach() +
                  QStringList{"WM X0.000,Y0.000,Z0.900", "AS S,I1,USER", kLine0, "IM",
                              "VM 4.000,0.000,0.050,0.000000,0.000000,1.000000",
                              "VM 0.000,0.000,0.000,0.000000,0.000000,1.000000", "AK 0.000000,0.000000,-1.000000",
                              "AS S,I1,USER", kLine0, "AD 0 | BR", "WM X10.000,Y4.000,Z0.900", "AS S,I1,USER",
                              "AM X0.000,Y4.000,Z0.900 | RN 0"} +
                  Retreat()));
  // Both passes reached the file.
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpScanData.csv")).size(), 5u);
}

TEST_F(PlaneScan, AWatchThatNeverClearsEndsTheScanAfterABoundedNumberOfPasses) {
  // A status outside 0, 1 and 2 repeats the plain pass; it must not do so for ever.
  host_.On(kLine0).Points({}).scanDeflectStatus = 3;
  PositionAt(Query("IM"), 4, 0, 0.9);
  Run(kThreeLines);
  const int passes = scan::FormScanPlane::kMaxPassesPerLine;
  // kLine0 is posted exactly the maximum number of times. An IM comes between each pair of posts,
  // so there is one IM fewer than posts.
  EXPECT_EQ(host_.Posted().count(kLine0), passes);
  EXPECT_EQ(CountPosted("IM"), passes - 1);
  EXPECT_EQ(CountPosted("AK "), 0);
  // Only the first line's WM appears, so the scan stops on the line where it is stuck.
  EXPECT_EQ(CountPosted("WM "), 1);  // the second line is never started
  // The last five entries are the final kLine0 followed by the four Restore entries, with no
  // retreat in between.
  EXPECT_EQ(host_.Posted().mid(host_.Posted().size() - 5),
            QStringList{kLine0} + Restore());
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

TEST_F(PlaneScan, APassTheControllerRefusesLeavesNoPointsAndTheLineGoesOn) {
  // The controller refuses the first line's pass with s0 1102, so that pass's point is never
  // written.
  host_.On(kLine0).Points({{1, 2, 3}}).s0 = 1102;
  host_.On(kLine1).Points({{4, 5, 6}});
  Run("PS,1,2,0,0,0,0,0,1,10,0,0,0,2,0");
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), scan::PointLine({4, 5, 6}));
  // Both AMs are posted, so the scan goes on to the second line after the refusal.
  EXPECT_EQ(CountPosted("AM "), 2);
}

TEST_F(PlaneScan, OfflineEachLinePostsItsNominalPointsAProbeRadiusAboveTheSurface) {
  Common().mpOnline_ = false;
  // With spacing 5 over a length of 10, the nominal points are x = 0, 5 and 10.
  Run("PS,5,2,0,0,0,0,0,1,10,0,0,0,4,0");
  // z = 1 is the surface at 0 plus the probe radius 1. The second line lists its points in
  // reverse, following the serpentine.
  const QStringList firstLine{"BM 0,0,1 | BM 5,0,1 | BM 10,0,1"};
  const QStringList secondLine{"BM 10,4,1 | BM 5,4,1 | BM 0,4,1"};
  EXPECT_EQ(host_.Posted(),
            Whole(Approach() + QStringList{"WM X0.000,Y0.000,Z0.900", "AS S,I5,USER", kLine0} + firstLine +
                  QStringList{"WM X10.000,Y4.000,Z0.900", "AS S,I5,USER", "AM X0.000,Y4.000,Z0.900 | RN 0"} +
                  secondLine + Retreat()));
  // The count is the three points of one line.
  EXPECT_EQ(scan::ScanPointCount(), 3);
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpScanData.csv")),
            (Points{{0, 0, 1}, {5, 0, 1}, {10, 0, 1}, {10, 4, 1}, {5, 4, 1}, {0, 4, 1}}));
}

TEST_F(PlaneScan, OfflineALineOfTenWithSpacingOnePostsElevenPoints) {
  Common().mpOnline_ = false;
  // A negative spacing paces by its size, as the set-up does.
  for (const char* instruction : {"PS,1,2,0,0,0,0,0,1,10,0,0,0,4,0", "PS,-1,2,0,0,0,0,0,1,10,0,0,0,4,0"}) {
    SCOPED_TRACE(instruction);
    // The record is cleared so that each instruction is checked on its own posts.
    host_.ClearRecord();
    Run(instruction);
    ASSERT_EQ(CountPosted("BM "), 2);
    // Splits the first BM batch into its single BM commands.
    const QStringList first = host_.Posted().filter("BM ").first().split(test::kBatchSeparator);
    // A length of 10 at spacing 1 gives 10 steps, which means 11 points including both ends.
    ASSERT_EQ(first.size(), 11);
    EXPECT_EQ(first.front(), "BM 0,0,1");
    EXPECT_EQ(first[1], "BM 1,0,1");
    EXPECT_EQ(first.back(), "BM 10,0,1");
    EXPECT_EQ(scan::ScanPointCount(), 11);
  }
}

TEST_F(PlaneScan, WithoutDeflectionNoTrackToleranceAndNoTUOrTVOnRestore) {
  Query("KD").s7 = 0;
  Run("PS,1,2,0,0,0,0,0,1,10,0,0,0,4,0");
  const QStringList posted = host_.Posted();
  // With no deflection, there is no TT in the save, so BR follows KS, TU and TV directly.
  EXPECT_EQ(posted.mid(0, 9), (QStringList{"AL", "CL", "PR", "FS", "KD", "KS", "TU", "TV", "BR"}));
  // The restore is only "BF" and "KD 0", with no TU or TV.
  EXPECT_EQ(posted.mid(posted.size() - 2), (QStringList{"BF", "KD 0"}));
  // The probe centre then runs a whole probe radius above the surface.
  EXPECT_TRUE(posted.contains("WM X0.000,Y0.000,Z1.000"));
}

// --- Where the lines lie ----------------------------------------------------

struct GeometryCase {
  // Used as the name of the test case.
  const char* name;
  // The fields, in order: spacing, line count, start xyz, normal xyz, end xyz, third point xyz.
  const char* instruction;
  QStringList linesStartEnd;  // the WM of each line and its AM
};

class PlaneScanGeometry : public PlaneScan, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(PlaneScanGeometry, LinesStepAcrossTowardsTheThirdPoint) {
  Run(GetParam().instruction);
  QStringList moves;
  // Keeps each WM and only the part of each AM batch before its first separator, which drops " |
  // RN 0".
  for (const QString& text : host_.Posted()) {
    if (text.startsWith("WM ")) moves << text;
    if (text.startsWith("AM ")) moves << text.section(test::kBatchSeparator, 0, 0);
  }
  EXPECT_EQ(moves, GetParam().linesStartEnd);
}

// A third point at y = -4 steps the lines the other way. A third point on the first line makes all
// three lines lie on it. On the side face, the X of 5.9 is the face at 5 plus 0.9, and the
// trailing sixteenth field does not stop the scan.
INSTANTIATE_TEST_SUITE_P(
    Serpentines, PlaneScanGeometry,
    ::testing::Values(
        GeometryCase{"ThirdPointOnThePositiveSide",
                     "PS,1,3,0,0,0,0,0,1,10,0,0,0,4,0",
                     {"WM X0.000,Y0.000,Z0.900", "AM X10.000,Y0.000,Z0.900", "WM X10.000,Y2.000,Z0.900",
                      "AM X0.000,Y2.000,Z0.900", "WM X0.000,Y4.000,Z0.900", "AM X10.000,Y4.000,Z0.900"}},
        GeometryCase{"ThirdPointOnTheNegativeSide",
                     "PS,1,3,0,0,0,0,0,1,10,0,0,0,-4,0",
                     {"WM X0.000,Y0.000,Z0.900", "AM X10.000,Y0.000,Z0.900", "WM X10.000,Y-2.000,Z0.900",
                      "AM X0.000,Y-2.000,Z0.900", "WM X0.000,Y-4.000,Z0.900", "AM X10.000,Y-4.000,Z0.900"}},
        GeometryCase{"ThirdPointOnTheFirstLine",
                     "PS,1,3,0,0,0,0,0,1,10,0,0,5,0,0",
                     {"WM X0.000,Y0.000,Z0.900", "AM X10.000,Y0.000,Z0.900", "WM X10.000,Y0.000,Z0.900",
                      "AM X0.000,Y0.000,Z0.900", "WM X0.000,Y0.000,Z0.900", "AM X10.000,Y0.000,Z0.900"}},
        GeometryCase{"SideFaceWithNormalAlongX",
                     "PS,2,2,5,0,0,1,0,0,5,0,6,5,3,0,ignored",
                     {"WM X5.900,Y0.000,Z0.000", "AM X5.900,Y0.000,Z6.000", "WM X5.900,Y3.000,Z6.000",
                      "AM X5.900,Y3.000,Z0.000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Ways it ends early -----------------------------------------------------

struct PlaneRefusalCase {
  const char* name;
  // The instruction is checked before anything is posted.
  const char* instruction;
};

class PlaneScanRefusal : public PlaneScan, public ::testing::WithParamInterface<PlaneRefusalCase> {};

TEST_P(PlaneScanRefusal, AnInstructionItCannotUseEndsWithoutAnyCommand) {
  Run(GetParam().instruction);
  EXPECT_EQ(host_.Posted(), QStringList{});
  // The scan still reports one completion, false, and never writes the trap.
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_TRUE(Common().trapWrites_.empty());
}

// The cases are: a missing field; PA or a leading blank instead of PS; fewer than two lines, where
// 0.5 rounds to none; zero or non-numeric spacing; an end point on the start; and a normal
// parallel to the line.
INSTANTIATE_TEST_SUITE_P(
    BadInstructions, PlaneScanRefusal,
    ::testing::Values(PlaneRefusalCase{"FourteenFields", "PS,1,3,0,0,0,0,0,1,10,0,0,0,4"},
                      PlaneRefusalCase{"PacingPA", "PA,1,3,0,0,0,0,0,1,10,0,0,0,4,0"},
                      PlaneRefusalCase{"PacingWithALeadingBlank", " PS,1,3,0,0,0,0,0,1,10,0,0,0,4,0"},
                      PlaneRefusalCase{"OneLine", "PS,1,1,0,0,0,0,0,1,10,0,0,0,4,0"},
                      PlaneRefusalCase{"HalfALineRoundsToNone", "PS,1,0.5,0,0,0,0,0,1,10,0,0,0,4,0"},
                      PlaneRefusalCase{"SpacingZero", "PS,0,3,0,0,0,0,0,1,10,0,0,0,4,0"},
                      PlaneRefusalCase{"SpacingNoNumber", "PS,x,3,0,0,0,0,0,1,10,0,0,0,4,0"},
                      PlaneRefusalCase{"EndOnTheStart", "PS,1,3,0,0,0,0,0,1,0,0,0,0,4,0"},
                      PlaneRefusalCase{"NormalAlongTheLine", "PS,1,3,0,0,0,1,0,0,10,0,0,0,4,0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaneScan, ALineSetUpTheControllerRefusesRestoresAndEnds) {
  // Every AS is refused with s0 1003, so the first line's set-up fails.
  Prefix("AS ").s0 = 1003;
  Run(kThreeLines);
  // The transcript ends at the refused AS and goes straight to the restore, with no retreat.
  EXPECT_EQ(host_.Posted(), Whole(Approach() + QStringList{"WM X0.000,Y0.000,Z0.900", "AS S,I1,USER"}));
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

TEST_F(PlaneScan, ARunTimeErrorRestoresAndEnds) {
  // A point count too large for a Long.
  host_.On(kLine0).s7 = 1e12;
  Run(kThreeLines);
  // After that pass, only the restore follows.
  EXPECT_EQ(host_.Posted(), Whole(Approach() + QStringList{"WM X0.000,Y0.000,Z0.900", "AS S,I1,USER", kLine0}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

}  // namespace
