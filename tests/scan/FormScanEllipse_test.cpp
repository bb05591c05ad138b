// The ellipse scan against the scripted host: the one-pass command sequence
// on each working plane, side and direction, the nominal contour off line,
// the points it copies, and the instructions it refuses.
#include "scan/FormScanEllipse.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "scan/CircleScanFixture.h"

namespace {

using scantest::Points;
using scantest::ReadText;

using scantest::Lines;

class EllipseScan : public scantest::CircleScanFixture {
 protected:
  // Each call builds a new command object by name and points the host at it before Initialize, so
  // the refusal test can loop over instructions with a fresh object each time. Initialize must
  // return -1, and then the fixture runs the event loop until the object terminates.
  void Run(const QString& instruction) {
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanEllipse"));
    host_.SetAgent(obj_.get());
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
    RunUntilTerminated();
  }
  // These three selectors are written into the shared common state and pick the working plane.
  // Going by the posted "TM" lines, {2,3,4} gives XY, {3,4,2} gives YZ and {4,2,3} gives ZX.
  void SetPlane(int s1, int s2, int s3) {
    Common().s1_ = s1;
    Common().s2_ = s2;
    Common().s3_ = s3;
  }
};

// One pass case. The instruction goes straight to Initialize, plane feeds SetPlane, and posted is
// the exact command list the host must record, in order.
struct EllipseCase {
  const char* name;
  const char* instruction;
  std::array<int, 3> plane;
  QStringList posted;
};

class EllipseScanPass : public EllipseScan, public ::testing::WithParamInterface<EllipseCase> {};

// The host answers "RN 0" with the scripted points. They must reach tmpScanData.csv unchanged, the
// count must be 3, the file must be closed afterwards, and the agent must report completion
// exactly once, with false.
TEST_P(EllipseScanPass, TracksRoundTheContourOnce) {
  const EllipseCase& c = GetParam();
  SetPlane(c.plane[0], c.plane[1], c.plane[2]);
  const Points points{{175, 20, 0}, {160, 30, 0}, {145, 20, 0}};
  Query("RN 0").Points(points);
  Run(c.instruction);
  EXPECT_EQ(host_.Posted(), c.posted);
  // No controller settings are saved, no trap is set, nothing is restored.
  EXPECT_TRUE(Common().trapWrites_.empty());
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::ScanPointCount(), 3);
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), Lines(points));
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

// Going by these cases, the fields are side, pacing, step, centre x,y,z, the two semi-axes and a
// rotation in degrees. For example, in InnerByAngle the start 175 is the centre 160 plus the 15
// semi-axis. In OuterRotated the start is 10·(cos 30°, sin 30°) = (8.660, 5.000). In LowerCaseInZX
// the first plane axis is Z, so the start is (0,0,10).
INSTANTIATE_TEST_SUITE_P(
    Contours, EllipseScanPass,
    ::testing::Values(
        EllipseCase{"InnerByAngle",
                    "INT,PA,2,160,20,0,15,10,0",
                    {2, 3, 4},
                    {"BR", "CU", "VM 175.000,20.000,0.000,-1.000000,0.000000,0.000000", "AK 1.000000,0.000000,0.000000",
                     "AS P,C160.000,20.000,I2.000,USER", "TM +Y,XY", "RN 0", "AD"}},
        // An outer contour scanned the other way turns the same way as an inner one.
        EllipseCase{"OuterByDistanceBackwardsInYZ",
                    "EXT,PS,-1,10,20,30,10,10,0",
                    {3, 4, 2},
                    {"BR", "CU", "VM 10.000,30.000,30.000,0.000000,1.000000,0.000000", "AK 0.000000,-1.000000,0.000000",
                     "AS P,C20.000,30.000,I5.714,USER", "TM -Z,YZ", "RN 0", "AD"}},
        EllipseCase{"OuterRotated",
                    "EXT,PA,5,0,0,0,10,5,30",
                    {2, 3, 4},
                    {"BR", "CU", "VM 8.660,5.000,0.000,0.866025,0.500000,0.000000", "AK -0.866025,-0.500000,0.000000",
                     "AS P,C0.000,0.000,I5.000,USER", "TM +Y,XY", "RN 0", "AD"}},
        EllipseCase{"LowerCaseInZX",
                    "ext,pa,45,0,0,0,10,5,0",
                    {4, 2, 3},
                    {"BR", "CU", "VM 0.000,0.000,10.000,0.000000,0.000000,1.000000", "AK 0.000000,0.000000,-1.000000",
                     "AS P,C0.000,0.000,I45.000,USER", "TM +X,ZX", "RN 0", "AD"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Status 1001 is set both as the host's default answer and on "RN 0". All eight commands are still
// posted, ending with "AD", so no failure stops the sequence.
TEST_F(EllipseScan, NoCommandResultIsLookedAt) {
  // Every command fails; the scan goes on to the end all the same.
  host_.Default().s0 = 1001;
  Query("RN 0").s0 = 1001;
  Run("INT,PA,2,160,20,0,15,10,0");
  EXPECT_EQ(host_.Posted().size(), 8);
  EXPECT_EQ(host_.Posted().last(), "AD");
}

// Off line, each nominal point is posted as "BM" in place of "RN 0". A 30° step gives 12 points at
// polar angles 0° to 330° around the centre. At 30°, r = 1/sqrt(cos²30/15² + sin²30/10²) ≈ 13.093,
// which gives 160 + 13.093·0.866 = 171.339 and 20 + 13.093·0.5 = 26.547.
TEST_F(EllipseScan, OfflinePostsTheNominalContourPointByPoint) {
  Common().mpOnline_ = false;
  Run("INT,PA,30,160,20,0,15,10,0");
  const QStringList expected{"BR",
                             "CU",
                             "VM 175.000,20.000,0.000,-1.000000,0.000000,0.000000",
                             "AK 1.000000,0.000000,0.000000",
                             "AS P,C160.000,20.000,I30.000,USER",
                             "TM +Y,XY",
                             "BM 175,20,0",
                             "BM 171.338934190277,26.5465367070798,0",
                             "BM 165.388159060803,29.3325652525738,0",
                             "BM 160,30,0",
                             "BM 154.611840939197,29.3325652525738,0",
                             "BM 148.661065809723,26.5465367070798,0",
                             "BM 145,20,0",
                             "BM 148.661065809723,13.4534632929202,0",
                             "BM 154.611840939197,10.6674347474262,0",
                             "BM 160,10,0",
                             "BM 165.388159060803,10.6674347474262,0",
                             "BM 171.338934190277,13.4534632929202,0",
                             "AD"};
  EXPECT_EQ(host_.Posted(), expected);
  // The file keeps full precision, to 1e-9, while the posted "BM" text prints whole numbers with
  // no decimals, as in "175,20,0".
  EXPECT_EQ(scan::ScanPointCount(), 12);
  const Points raw = scan::ReadPointFile(install_.File("tmpScanData.csv"));
  ASSERT_EQ(raw.size(), 12u);
  EXPECT_NEAR(raw[1][0], 171.338934190277, 1e-9);
  EXPECT_NEAR(raw[1][1], 26.5465367070798, 1e-9);
}

// In the YZ plane, with centre (10,20,30), radius 10 and a 90° step, the points go Y+10, Z+10,
// Y−10, Z−10. They are still written as X,Y,Z triples, both in the host's point table and in the
// file.
TEST_F(EllipseScan, OfflineInAnotherPlaneKeepsXYZOrderInTheHostsTableAndTheFile) {
  Common().mpOnline_ = false;
  SetPlane(3, 4, 2);
  Run("INT,PA,90,10,20,30,10,10,0");
  const QStringList posted = host_.Posted();
  EXPECT_EQ(posted.mid(6, 4), (QStringList{"BM 10,30,30", "BM 10,20,40", "BM 10,10,30", "BM 10,20,20"}));
  const Points expected{{10, 30, 30}, {10, 20, 40}, {10, 10, 30}, {10, 20, 20}};
  const Points raw = scan::ReadPointFile(install_.File("tmpScanData.csv"));
  ASSERT_EQ(raw.size(), 4u);
  ASSERT_EQ(Common().points_.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(raw[i][k], expected[i][k], 1e-9) << i;
      EXPECT_NEAR(Common().points_[i][k], expected[i][k], 1e-9) << i;
    }
  }
}

// A negative step off line posts only the six setup commands and "AD", and leaves the point file
// empty.
TEST_F(EllipseScan, OfflineWithANegativeStepPostsNoPoints) {
  Common().mpOnline_ = false;
  Run("INT,PA,-90,160,20,0,15,10,0");
  EXPECT_EQ(host_.Posted().size(), 7);
  EXPECT_EQ(host_.Posted().last(), "AD");
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), "");
}

TEST_F(EllipseScan, ACircleByDistanceTakesTheNearestWholeNumberOfSteps) {
  // 2 pi 10 = 62.8: 63 steps of 360 / 63 degrees.
  Run("INT,PS,1,0,0,0,10,10,0");
  EXPECT_TRUE(host_.Posted().contains("AS P,C0.000,0.000,I5.714,USER"));
}

// Each instruction here is refused: a wrong field count, a trailing empty or blank field, a zero
// step, a zero or negative axis, unknown pacing or side, or a 20 distance step on a radius-10
// circle. ClearRecord before each run keeps the checks to that run alone.
TEST_F(EllipseScan, AnInstructionItCannotUseEndsWithoutAnyCommand) {
  for (const char* instruction : {"", "INT,PA,2,160,20,0,15,10", "INT,PA,2,160,20,0,15,10,0,0",
                                  "INT,PA,2,160,20,0,15,10,", "INT,PA,2,160,20,0,15,10, ", "INT,PA,0,160,20,0,15,10,0",
                                  "INT,PA,2,160,20,0,0,10,0", "INT,PA,2,160,20,0,15,-10,0", "INT,PX,2,160,20,0,15,10,0",
                                  "INT,PS,20,0,0,0,10,10,0", "MID,PA,2,160,20,0,15,10,0"}) {
    SCOPED_TRACE(instruction);
    host_.ClearRecord();
    Run(instruction);
    EXPECT_EQ(host_.Posted(), QStringList{});
    EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  }
}

// "RN 0" never completes, and while it waits the scan window's Abort button is clicked. The
// transcript must end at "RN 0" with no "AD", one false completion and the point file closed.
TEST_F(EllipseScan, AbortWhileThePointsAreReadEndsOnce) {
  test::Answer& read = Query("RN 0");
  read.completion = test::Completion::Never;
  read.whileWaiting = [this] { dynamic_cast<scan::ScanWindow*>(obj_->Window())->AbortButton()->click(); };
  Run("INT,PA,2,160,20,0,15,10,0");
  EXPECT_EQ(host_.Posted().last(), "RN 0");
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

}  // namespace
