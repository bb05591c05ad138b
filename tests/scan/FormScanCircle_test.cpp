// The circle scan against the scripted host: exact command transcripts for
// the passes, planes, units and options, the point files it leaves, and
// every way it ends early.
#include "scan/FormScanCircle.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry/modFilters.h"
#include "scan/CircleScanFixture.h"
#include "support/TextRules.h"
#include "common/CaseName.h"

namespace {

using scantest::CirclePoints;
using scantest::CircleScanFixture;
using scantest::Points;
using scantest::ReadText;

using scantest::Lines;

// Reads a point file back through the scan module's own reader, so a test compares what the scan
// wrote with what it posted, using the scan's own parsing rules.
Points ReadPoints(const std::string& path) { return scan::ReadPointFile(path); }

// Gives the fixture a local name for the TEST_F cases. All host scripting, install paths and the
// Common object come from CircleScanFixture.
class CircleScan : public CircleScanFixture {};

// --- The window ---------------------------------------------------------------

TEST_F(CircleScan, WindowIsOffScreenWithItsButtonsAndCaption) {
  // Records that the window checks ran. Without it, a lambda that is never called would let every
  // check inside it pass silently.
  bool looked = false;
  // The checks run while the host waits on the scan's "AL" query, when the scan is live and its
  // window exists. An ASSERT inside the lambda returns only from the lambda.
  Query("AL").whileWaiting = [&] {
    looked = true;
    auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Circle Tracera");
    EXPECT_EQ(window->size(), QSize(205, 58));
    // The left edge sits one frame width left of zero, so the window exists and takes clicks but
    // lies wholly off screen.
    EXPECT_EQ(window->x(), -window->frameGeometry().width());
    EXPECT_FALSE(window->PostButton()->isVisible());
    EXPECT_TRUE(window->AbortButton()->isVisible());
    EXPECT_EQ(window->AbortButton()->text(), "Abort Scan");
    EXPECT_EQ(window->PostButton()->text(), "Post");
    EXPECT_EQ(window->AbortButton()->geometry(), QRect(40, 16, 125, 25));
    // Both buttons share one rectangle, and during the scan only Abort is visible.
    EXPECT_EQ(window->PostButton()->geometry(), QRect(40, 16, 125, 25));
    EXPECT_EQ(window->Instruction(), "INT,PA,2,10,20,0,25,0,0");
  };
  // Judging by the transcripts in this file, mode 1 gives the "CQ" circular pass, modes 0 and 2
  // the "TM" tracking pass, and an unknown mode an empty command.
  SetMode(1);
  Start("INT,PA,2,10,20,0,25,0,0");
  // Initialize has returned before the scan sent anything: the scan runs
  // from the queued click.
  EXPECT_EQ(host_.Posted(), QStringList{});
  // Returns once the scan has ended. The expected completion list holds exactly one report, with
  // false.
  RunUntilTerminated();
  EXPECT_TRUE(looked);
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

// --- Passes -------------------------------------------------------------------

TEST_F(CircleScan, OnlineCircularPassOfAFullBore) {
  SetMode(1);
  // Three points a full turn about (10,20) at radius 12.5, which is half the instruction's
  // diameter 25.
  const Points points = CirclePoints(10, 20, 3, 0, 360, [](int) { return 12.5; });
  // The host answers the scan's read-back query "RN 0" with these points.
  Query("RN 0").Points(points);
  Run("INT,PA,2,10,20,0,25,0,0");

  // Worked numbers: centre (10,20) and radius 12.5 put the approach at X 22.5. For INT the
  // approach vector points at the centre (-1,0,0). "WM" and "CQ" both use radius 11.601 about the
  // centre, and "AS P" passes the spacing 2 unchanged.
  EXPECT_EQ(host_.Posted(), Whole({"BR", "VM 22.500,20.000,0.000,-1.000000,0.000000,0.000000", "KD 0.100848976",
                                   "K1 0.01", "WM X21.601,Y20.000,Z0.000", "AS P,C10.000,20.000,I2.000,USER", "CU",
                                   "CQ XY,10.000,20.000,11.601,0.00,360.00", "RN 0",
                                   "VM 22.500,20.000,0.000,-1.000000,0.000000,0.000000", "BF"}));
  // The moves whose outcome the scan reads itself go without error reports.
  const auto& flags = host_.PostedErrorFlags();
  for (int i = 0; i < host_.Posted().size(); ++i) {
    const QString text = host_.Posted()[i];
    // Ten setup requests come before "BR" (see the index check further down and the inches
    // transcript), so index 11 is the approach "VM". The retract "VM" later in the list is not
    // among the checked moves.
    const bool checkedByScan = (text.startsWith("VM ") && i == 11) || text.startsWith("WM ") ||
                               text.startsWith("AS ") || text.startsWith("CQ ");
    EXPECT_EQ(flags[static_cast<std::size_t>(i)], !checkedByScan) << text.toStdString();
  }
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  // The count equals the three points the host answered with.
  EXPECT_EQ(scan::ScanPointCount(), 3);
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), Lines(points));
  // Every point file is closed by the end, so the files read here are complete.
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(CircleScan, TrackingPassAfterAMoveBackToTheFoundSurface) {
  // Working plane Y-Z; the controller found the surface 0.2 beyond the
  // nominal bore and asks for a tracking pass (mode 2).
  Common().s1_ = 3;
  // Planes 3,4,2 select Y-Z, with Y as the first in-plane axis, matching the plane cases below.
  Common().s2_ = 4;
  Common().s3_ = 2;
  SetMode(2, 0.3);
  // Radius 20, start 30° and sweep 180° give the approach Y 20+20·cos30 = 37.321 and Z 30+20·sin30
  // = 40. The move back uses 20.2 at 30° (37.494, 40.100). The retract uses 20.2 at 210° (2.506,
  // 19.900). "AK" carries the reverse of the approach vector.
  Run("INT,PA,-3,10,20,30,40,30,180");
  EXPECT_EQ(host_.Posted(),
            Whole({"BR", "VM 10.000,37.321,40.000,0.000000,-0.866025,-0.500000", "KD 0.10053061", "K1 0.01",
                   "WM X10.000,Y36.542,Z39.550", "AS P,C20.000,30.000,I-3.000,USER", "CU",
                   "VM 10.000,37.494,40.100,0.000000,-0.866025,-0.500000", "KD 0.1001326525", "K1 0.01",
                   "AK 0.000000,0.866025,0.500000", "AS P,C20.000,30.000,I-3.000,USER",
                   "TM -Z,YZ,XI0.000,YI-34.987,ZI-20.200", "RN 0", "AD",
                   "VM 10.000,2.506,19.900,0.000000,0.866025,0.500000", "BF"}));
}

TEST_F(CircleScan, AModeOutsideTheKnownOnesSendsAnEmptyPath) {
  // Mode 7 reaches the point where mode 1 sends "CQ".
  SetMode(7);
  Run("EXT,PA,2,0,0,0,20,0,0");
  // EXT points the approach vector away from the centre (+1,0,0), and the probe path radius grows
  // to 10.899 where INT shrank it.
  EXPECT_EQ(host_.Posted(), Whole({"BR", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "KD 0.10106122",
                                   "K1 0.01", "WM X10.899,Y0.000,Z0.000", "AS P,C0.000,0.000,I2.000,USER", "CU", "",
                                   "RN 0", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "BF"}));
}

// --- Working planes -----------------------------------------------------------

struct PlaneCase {
  // Axis numbers 2, 3 and 4 pick X, Y and Z. s1 and s2 name the in-plane axes in order and s3 the
  // third axis, so 4,2,3 gives "ZX" and a centre written Z first (C30,10).
  long s1, s2, s3;
  QStringList body;
};

class CircleScanPlane : public CircleScanFixture, public ::testing::WithParamInterface<PlaneCase> {};

TEST_P(CircleScanPlane, UsesThePlanesAxesAndLetters) {
  const PlaneCase& c = GetParam();
  Common().s1_ = static_cast<int>(c.s1);
  Common().s2_ = static_cast<int>(c.s2);
  Common().s3_ = static_cast<int>(c.s3);
  SetMode(1);
  // One instruction for all three planes. Only the axis mapping changes the transcript.
  Run("INT,PA,2,10,20,30,25,0,0");
  EXPECT_EQ(host_.Posted(), Whole(c.body));
}

// Case names carry the three axis numbers, so a failing plane is identifiable from the test name.
INSTANTIATE_TEST_SUITE_P(
    AllPlanes, CircleScanPlane,
    ::testing::Values(
        PlaneCase{2, 3, 4,
                  {"BR", "VM 22.500,20.000,30.000,-1.000000,0.000000,0.000000", "KD 0.100848976", "K1 0.01",
                   "WM X21.601,Y20.000,Z30.000", "AS P,C10.000,20.000,I2.000,USER", "CU",
                   "CQ XY,10.000,20.000,11.601,0.00,360.00", "RN 0",
                   "VM 22.500,20.000,30.000,-1.000000,0.000000,0.000000", "BF"}},
        PlaneCase{3, 4, 2,
                  {"BR", "VM 10.000,32.500,30.000,0.000000,-1.000000,0.000000", "KD 0.100848976", "K1 0.01",
                   "WM X10.000,Y31.601,Z30.000", "AS P,C20.000,30.000,I2.000,USER", "CU",
                   "CQ YZ,20.000,30.000,11.601,0.00,360.00", "RN 0",
                   "VM 10.000,32.500,30.000,0.000000,-1.000000,0.000000", "BF"}},
        PlaneCase{4, 2, 3,
                  {"BR", "VM 10.000,20.000,42.500,0.000000,0.000000,-1.000000", "KD 0.100848976", "K1 0.01",
                   "WM X10.000,Y20.000,Z41.601", "AS P,C30.000,10.000,I2.000,USER", "CU",
                   "CQ ZX,30.000,10.000,11.601,0.00,360.00", "RN 0",
                   "VM 10.000,20.000,42.500,0.000000,0.000000,-1.000000", "BF"}}),
    [](const auto& info) { return tests::CaseName(info.index, "s1_" + std::to_string(info.param.s1) + "_s2_" + std::to_string(info.param.s2) + "_s3_" + std::to_string(info.param.s3)); });

// --- Spacing by distance ------------------------------------------------------

TEST_F(CircleScan, SpacingBeyondAQuarterMillimetreTurnsTheFilterOff) {
  // The fields are an instruction, whether "FS 0" is expected, and the "AS S" setup it should
  // produce.
  struct Case {
    const char* instruction;
    bool fsZero;
    const char* setup;
  };
  // "PS" spacing is scaled by path radius over nominal radius: 0.2·10.899/10 = 0.218 and
  // 0.3·10.899/10 = 0.327. Only the 0.3 case lies beyond 0.25 mm and switches the filter off.
  for (const Case& c : {Case{"EXT,PS,0.2,0,0,0,20,0,0", false, "AS S,I0.218,USER"},
                        Case{"EXT,PS,0.3,0,0,0,20,0,0", true, "AS S,I0.327,USER"}}) {
    SCOPED_TRACE(c.instruction);
    // Clears the record so each case's transcript starts empty and is compared on its own.
    host_.ClearRecord();
    SetMode(1);
    Run(c.instruction);
    QStringList body{"BR", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "KD 0.10106122", "K1 0.01",
                     "WM X10.899,Y0.000,Z0.000"};
    if (c.fsZero) body << "FS 0";
    body << c.setup << "CU"
         << "CQ XY,0.000,0.000,10.899,0.00,360.00"
         << "RN 0"
         << "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000"
         << "BF";
    // The second argument is set exactly when the body holds "FS 0", as in every call in this
    // file. It matches the "FS 1" near the end of the inches transcript.
    EXPECT_EQ(host_.Posted(), Whole(body, c.fsZero));
  }
}

TEST_F(CircleScan, InchesScaleTheLimitsAndTheSpacingThreshold) {
  // With inches on and four decimals, coordinates print with four places. The 0.01 mm "K1" appears
  // as 0.01/25.4 = 0.000393700787401575.
  Common().inches_ = true;
  Common().linearDecimals_ = 4;
  Query("PR").s7 = 0.08;
  // The queried "KD" value is what the restore sends back at the end ("KD 0.004").
  Query("KD").s7 = 0.004;
  Query("KS").s7 = 0.5;
  Query("KS").s8 = 0.25;
  SetMode(1);
  // A diameter of 1 gives path radius 0.5359, so spacing 0.011 scales to 0.011·0.5359/0.5 =
  // 0.0118. 0.011 in is 0.279 mm, beyond the 0.25 mm threshold, hence "FS 0".
  Run("EXT,PS,0.011,1,2,0,1,0,0");
  // Spelled out in full, from the setup queries through the restore that closes the transcript.
  const QStringList expected =
      QStringList{"AL", "CL", "PR", "FS", "KD", "K1", "KS", "TU", "TV", "TT 0.0004,0.0004,0.0004",
                  "BR", "VM 1.5000,2.0000,0.0000,1.000000,0.000000,0.000000", "KD 0.004053061",
                  "K1 0.000393700787401575", "WM X1.5359,Y2.0000,Z0.0000", "FS 0", "AS S,I0.0118,USER", "CU",
                  "CQ XY,1.0000,2.0000,0.5359,0.00,360.00", "RN 0",
                  "VM 1.5000,2.0000,0.0000,1.000000,0.000000,0.000000", "BF",
                  "BF", "TU 1,2,3", "TV 4,5,6", "FS 1", "KD 0.004", "K1 0.02"};
  EXPECT_EQ(host_.Posted(), expected);
}

// --- Off line -------------------------------------------------------------------

TEST_F(CircleScan, OfflinePostsThreeNominalPointsInsteadOfReadingThem) {
  // Off line, "FS 0" follows "BR" directly, and the scan posts points itself with "BM" instead of
  // reading them.
  Common().mpOnline_ = false;
  SetMode(1);
  Run("INT,PA,2,10,20,0,25,0,0,UND,15");
  // The three "BM" points lie 120° apart on the nominal radius 12.5. For example, 10+12.5·cos120 =
  // 3.75 and 20+12.5·sin120 = 30.825.
  EXPECT_EQ(host_.Posted(),
            Whole({"BR", "FS 0", "VM 22.500,20.000,0.000,-1.000000,0.000000,0.000000", "KD 0.100848976", "K1 0.01",
                   "WM X21.601,Y20.000,Z0.000", "AS P,C10.000,20.000,I2.000,USER", "CU",
                   "CQ XY,10.000,20.000,11.601,0.00,360.00", "BM 22.5,20,0", "BM 3.75,30.8253175473055,0",
                   "BM 3.75,9.17468245269452,0", "VM 22.500,20.000,0.000,-1.000000,0.000000,0.000000", "BF"},
                  true));
  EXPECT_EQ(scan::ScanPointCount(), 3);
  const std::string raw = ReadText(install_.File("tmpScanData.csv"));
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 3);
  // Points are written as space-padded comma-separated values ending in CRLF, in the shortest
  // number form (22.5, 20, 0).
  EXPECT_TRUE(raw.starts_with(" 22.5 , 20 , 0 \r\n"));
  // Three points a turn carry no undulations: the filtered file is the raw one.
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), raw);
}

// --- Filter and outliers --------------------------------------------------------

struct CircleFilterCase {
  double requested;
  int points;
  // Example: 100 points allow a cutoff of 15, so a request of 50 drops to 15. 1000 points cap a
  // request of 500 at 150.
  double used;  // 0: no filter, the raw file is copied
};

class CircleScanFilter : public CircleScanFixture, public ::testing::WithParamInterface<CircleFilterCase> {};

// The radii of a full circle carry a slow and a fast lobe; the points come
// back moved radially to the low-pass filtered radius, with the cutoff no
// higher than the point density carries.
TEST_P(CircleScanFilter, MovesPointsToTheFilteredRadiusWithTheUsableCutoff) {
  const CircleFilterCase& c = GetParam();
  auto radius = [&](int i) {
    const double a = 360.0 * i / c.points * scantest::kDeg;
    return 10 + 0.05 * std::cos(3 * a) + 0.02 * std::cos(200 * a);
  };
  // Full turn about the origin, so each point's radius is simply its hypot.
  const Points points = CirclePoints(0, 0, c.points, 0, 360, radius);
  SetMode(1);
  Query("RN 0").Points(points);
  // Keys {2,0} and {3,0} hold the fitted centre X and Y (compare the failure test that moves them
  // onto a point). Here they put the centre at the origin.
  host_.On("BC").s = {{{2, 0}, 0.0}, {{3, 0}, 0.0}, {{4, 0}, 0.0}};
  Run(QStringLiteral("EXT,PA,0.36,0,0,0,20,0,0,UND,%1").arg(c.requested));

  const bool filtered = c.used > 0;
  QStringList tail{"RN 0", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "BF"};
  // A filtered run adds a fit ("BC"), "CB" and the batched "BM" of moved points after the scan's
  // own "BF".
  if (filtered) tail << "BC" << "CB" << "<BM batch>";
  const QStringList posted = PostedWithoutBatches();
  // The six commands skipped are the restore that follows the scan, as in the inches transcript:
  // "BF", "TU", "TV", "FS 1", "KD", "K1".
  ASSERT_GE(posted.size(), tail.size() + 6);
  EXPECT_EQ(posted.mid(posted.size() - tail.size() - 6, tail.size()), tail);
  // Index 10 is "BR". With UND, "FS 0" comes right after it.
  EXPECT_EQ(posted.mid(10, 2), (QStringList{"BR", "FS 0"}));

  const std::string raw = ReadText(install_.File("tmpScanData.csv"));
  const std::string fltr = ReadText(install_.File("tmpFltrData.csv"));
  if (!filtered) {
    EXPECT_EQ(fltr, raw);
    return;
  }
  std::vector<double> x;
  for (const auto& p : points) x.push_back(std::hypot(p[0], p[1]));
  std::vector<double> y(x.size());
  // Reference result built the same way: coefficients for points per turn and the used cutoff. The
  // last argument is true for this full turn and false for the quarter arc below.
  modFilters::RunLowPassFilter(modFilters::ButterworthCoefficients(c.points, c.used), x, y, true);
  const Points posted_points = BatchPoints();
  ASSERT_EQ(posted_points.size(), points.size());
  const Points written = ReadPoints(install_.File("tmpFltrData.csv"));
  ASSERT_EQ(written.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(std::hypot(posted_points[i][0], posted_points[i][1]), y[i], 1e-9) << i;
    // Moved along its radius: still on the line from the centre through it.
    EXPECT_NEAR(posted_points[i][0] * points[i][1] - posted_points[i][1] * points[i][0], 0, 1e-9);
    EXPECT_NEAR(written[i][0], posted_points[i][0], 1e-12);
    // Without SIG the filtered points also replace the scanned ones in Common.
    EXPECT_NEAR(Common().points_[i][0], posted_points[i][0], 1e-12);
    EXPECT_NEAR(Common().points_[i][1], posted_points[i][1], 1e-12);
  }
}

// Requests of 100 over 1000 points and 15 over 60 points expect no filter, so the filtered file
// equals the raw one.
INSTANTIATE_TEST_SUITE_P(Cutoffs, CircleScanFilter,
                         ::testing::Values(CircleFilterCase{15, 100, 15}, CircleFilterCase{500, 1000, 150},
                                           CircleFilterCase{50, 100, 15}, CircleFilterCase{100, 1000, 0},
                                           CircleFilterCase{15, 60, 0}),
    [](const auto& info) { return tests::CaseName(info.index, "UND_" + std::to_string(int(info.param.requested)) + "_of_" + std::to_string(info.param.points) + "_points"); });

struct CircleOutlierCase {
  const char* side;
  const char* code;
  double spikeRadius;
  bool rejected;
};

class CircleScanOutliers : public CircleScanFixture, public ::testing::WithParamInterface<CircleOutlierCase> {};

// Ten points on a circle of radius 10 about the origin, one of them off by
// 0.5; the fit reports a scatter of 0.1 and a radius of 9 that the probe's
// radius compensation (code 4) makes 10.
TEST_P(CircleScanOutliers, RejectsOnTheTestedSideOnly) {
  const CircleOutlierCase& c = GetParam();
  // The count starts from 1, so the spike is points[3].
  const int spike = 4;  // point number 4 (from 1)
  const Points points =
      CirclePoints(0, 0, 10, 0, 360, [&](int i) { return i + 1 == spike ? c.spikeRadius : 10.0; });
  SetMode(1);
  Query("RN 0").Points(points);
  test::Answer& fit = host_.On("BC");
  fit.s7 = 0.1;
  // Code 4 selects the probe radius compensation that, per the comment above, turns the fitted
  // radius 9 ({6,0}) into 10.
  fit.s4 = 4;
  fit.s = {{{2, 0}, 0.0}, {{3, 0}, 0.0}, {{4, 0}, 0.0}, {{6, 0}, 9.0}};
  // "RB" answers with the buffer's point count. Each "RB -j" answers with point j's X, Y and Z in
  // s7, s8 and s10.
  host_.On("RB").s7 = 10;
  for (int j = 1; j <= 10; ++j) {
    test::Answer& a = host_.On(QStringLiteral("RB -%1").arg(j));
    a.s7 = points[j - 1][0];
    a.s8 = points[j - 1][1];
    a.s10 = points[j - 1][2];
  }
  // Limit is scatter times multiple: 0.1·2 = 0.2, below the 0.5 spike, so it can be rejected.
  // 0.1·6 = 0.6 keeps it.
  Run(QStringLiteral("%1,PA,36,0,0,0,20,0,0,SIG,%2").arg(c.side, c.code));

  QStringList expectedTail{"BC", "PO D", "PR", "RB"};
  Points kept;
  // The points are read from the last to the first, and the rejected one is deleted with "UM j"
  // right after its read.
  for (int j = 10; j >= 1; --j) {
    expectedTail << QStringLiteral("RB -%1").arg(j);
    if (j == spike && c.rejected) {
      expectedTail << QStringLiteral("UM %1").arg(j);
    } else {
      kept.push_back(points[j - 1]);
    }
  }
  expectedTail += RestorePart();
  const QStringList posted = host_.Posted();
  ASSERT_GE(posted.size(), expectedTail.size());
  EXPECT_EQ(posted.mid(posted.size() - expectedTail.size()), expectedTail);
  // The filtered file holds only the kept points, in ascending order.
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), Lines(kept));
}

// EXT with P rejects the outward 10.5 spike, and INT with P rejects the inward 9.5. N and
// lowercase n flip the side. X on INT rejects the outward spike that P keeps.
INSTANTIATE_TEST_SUITE_P(Sides, CircleScanOutliers,
                         ::testing::Values(CircleOutlierCase{"EXT", "P2", 10.5, true}, CircleOutlierCase{"EXT", "N2", 10.5, false},
                                           CircleOutlierCase{"EXT", "n2", 9.5, true}, CircleOutlierCase{"INT", "P2", 9.5, true},
                                           CircleOutlierCase{"INT", "P2", 10.5, false}, CircleOutlierCase{"INT", "X2", 10.5, true},
                                           CircleOutlierCase{"EXT", "P6", 10.5, false}),
    [](const auto& info) { return tests::CaseName(info.index, std::string(info.param.side) + "_SIG_" + info.param.code + (info.param.rejected ? "_rejected" : "_kept")); });

TEST_F(CircleScan, OutliersThenFilterWorkOnThePointsReadBack) {
  // Forty points over a quarter turn (160 per revolution: cutoff 15), mode 0,
  // the fourth point 0.5 too far out.
  const int n = 40;
  // 40 points from 30° over a 90° sweep, the instruction's last two fields. The approach is
  // 10·(cos30, sin30) = (8.660, 5.000) and the retract is at 120°, (-5.000, 8.660).
  const Points points = CirclePoints(0, 0, n, 30, 90, [](int i) { return i == 3 ? 10.5 : 10.0; });
  SetMode(0);
  Query("RN 0").Points(points);
  test::Answer& fit = host_.On("BC");
  fit.s7 = 0.1;
  fit.s4 = 4;
  fit.s = {{{2, 0}, 0.0}, {{3, 0}, 0.0}, {{4, 0}, 0.0}, {{6, 0}, 9.0}};
  host_.On("RB").s7 = n;
  for (int j = 1; j <= n; ++j) {
    test::Answer& a = host_.On(QStringLiteral("RB -%1").arg(j));
    a.s7 = points[j - 1][0];
    a.s8 = points[j - 1][1];
    a.s10 = points[j - 1][2];
  }
  // Mode 0 tracks like mode 2. "PS 1" scales to 1·10.899/10 = 1.090.
  Run("EXT,PS,1,0,0,0,20,30,90,UND,15,SIG,P2");

  QStringList expected{"BR", "FS 0", "VM 8.660,5.000,0.000,0.866025,0.500000,0.000000", "KD 0.10106122", "K1 0.01",
                       "WM X9.439,Y5.449,Z0.000", "FS 0", "AS S,I1.090,USER", "CU", "KD 0.100265305", "K1 0.01",
                       "AK -0.866025,-0.500000,0.000000", "AS S,I1.090,USER", "TM +Y,XY,XI-13.660,YI3.660,ZI0.000",
                       "RN 0", "AD", "VM -5.000,8.660,0.000,-0.500000,0.866025,0.000000", "BF", "BC", "PO D", "PR",
                       "RB"};
  for (int j = n; j >= 1; --j) {
    expected << QStringLiteral("RB -%1").arg(j);
    // Only point 4, the 10.5 one (index 3), is deleted.
    if (j == 4) expected << "UM 4";
  }
  expected << "BC"
           << "CB"
           << "<BM batch>";
  EXPECT_EQ(PostedWithoutBatches(), Whole(expected, true));

  // The filter ran over all forty points; the rejected one is neither posted
  // nor written, and Common keeps the scanned points.
  const Points posted = BatchPoints();
  ASSERT_EQ(posted.size(), static_cast<std::size_t>(n - 1));
  EXPECT_EQ(ReadPoints(install_.File("tmpFltrData.csv")).size(), static_cast<std::size_t>(n - 1));
  // With SIG, Common keeps the scanned points, unlike the filter-only case above.
  EXPECT_EQ(Common().points_, points);
  std::vector<double> x;
  for (const auto& p : points) x.push_back(std::hypot(p[0], p[1]));
  std::vector<double> y(x.size());
  modFilters::RunLowPassFilter(modFilters::ButterworthCoefficients(160, 15), x, y, false);
  // k walks the posted points, which skip the rejected one, while i walks all forty filter
  // results.
  for (std::size_t i = 0, k = 0; i < points.size(); ++i) {
    if (i == 3) continue;
    EXPECT_NEAR(std::hypot(posted[k][0], posted[k][1]), y[i], 1e-9) << i;
    ++k;
  }
}

TEST_F(CircleScan, ASigmaCodeThatIsNoNumberRejectsNothingAndLeavesAnEmptyFile) {
  SetMode(1);
  Query("RN 0").Points(CirclePoints(0, 0, 5, 0, 360, [](int) { return 10.0; }));
  host_.On("RB").s7 = 5;
  // Stale content proves the scan truncates the filtered file, not merely leaves it alone.
  scantest::WriteText(install_.File("tmpFltrData.csv"), "stale\r\n");
  // "PX" carries no number: the run still fits and reads the count, then restores with nothing
  // rejected.
  Run("EXT,PA,72,0,0,0,20,0,0,SIG,PX");
  const QStringList posted = host_.Posted();
  const QStringList tail = QStringList{"BF", "BC", "PO D", "PR", "RB"} + RestorePart();
  EXPECT_EQ(posted.mid(posted.size() - tail.size()), tail);
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), "");
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

// --- A filter with nothing sound to work on ends the scan as failed ---------------

// Twenty points of a full bore read back, the buffer fit answered as the
// test says; the filtered-data file holds a stale result from before.
class CircleScanFilterFailure : public CircleScanFixture {
 protected:
  void Prepare() {
    SetMode(1);
    // 100 points a full turn, and "RB" reports the same count. The class comment's count does not
    // match this call.
    points_ = CirclePoints(0, 0, 100, 0, 360, [](int) { return 10.0; });
    Query("RN 0").Points(points_);
    host_.On("RB").s7 = 100;
    // Stale content, so an empty file afterwards shows the scan cleared it before failing.
    scantest::WriteText(install_.File("tmpFltrData.csv"), " 1 , 2 , 3 \r\n");
  }
  // The requests after the points were read, up to the restore.
  QStringList AfterTheRetract() const {
    const QStringList posted = host_.Posted();
    const int bf = static_cast<int>(posted.indexOf("BF"));
    // Everything after the first "BF", or the whole record if no "BF" was posted.
    return bf < 0 ? posted : posted.mid(bf + 1);
  }
  Points points_;
};

struct SigmaCodeCase {
  const char* name;
  const char* code;
};

class CircleScanUnusableSigmaCode : public CircleScanFilterFailure,
                                    public ::testing::WithParamInterface<SigmaCodeCase> {};

// A code without a usable multiple reads no point back: the filter would
// move nothing but empty points onto the fitted circle and post them.
TEST_P(CircleScanUnusableSigmaCode, WithAFilterPostsNothingAndRestores) {
  Prepare();
  host_.On("BC").s = {{{2, 0}, 0.0}, {{3, 0}, 0.0}, {{4, 0}, 0.0}, {{6, 0}, 10.0}};
  Run(QStringLiteral("EXT,PA,3.6,0,0,0,20,0,0,UND,15,SIG,%1").arg(GetParam().code));
  // Reading stops after "RB": no "RB -j", no "CB", and the restore takes the filter flag.
  EXPECT_EQ(AfterTheRetract(), QStringList({"BC", "PO D", "PR", "RB"}) + RestorePart(true));
  EXPECT_FALSE(host_.Posted().contains("CB"));
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), "");
  // The scanned points stay as they were read.
  EXPECT_EQ(Common().points_, points_);
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Codes, CircleScanUnusableSigmaCode,
                         ::testing::Values(SigmaCodeCase{"NoMultiple", "P"}, SigmaCodeCase{"Letters", "Pabc"},
                                           SigmaCodeCase{"BeyondAnInteger", "P1e9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CircleScanFilterFailure, AFailedFitBeforeTheFilterPostsNothing) {
  Prepare();
  // The fit fails; the table still holds a centre from an earlier command.
  Common().table_[{2, 0}] = 3;
  test::Answer& fit = host_.On("BC");
  // Status -4 in both the answer and the last error marks the fit as failed.
  fit.s0 = -4;
  fit.lastErrorStatus = -4;
  Run("EXT,PA,3.6,0,0,0,20,0,0,UND,15");
  EXPECT_EQ(AfterTheRetract(), QStringList({"BC"}) + RestorePart(true));
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), "");
  EXPECT_EQ(Common().points_, points_);
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

TEST_F(CircleScanFilterFailure, AFailedFitOfTheRejectionSkipsTheFilter) {
  Prepare();
  test::Answer& fit = host_.On("BC");
  fit.s0 = -4;
  fit.lastErrorStatus = -4;
  Run("EXT,PA,3.6,0,0,0,20,0,0,UND,15,SIG,P2");
  // The failed fit ends the scan before any point is read or filtered.
  EXPECT_EQ(AfterTheRetract(), QStringList({"BC"}) + RestorePart(true));
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), "");
}

TEST_F(CircleScanFilterFailure, AFailedFitOfTheRejectionAloneLeavesNoStaleFile) {
  Prepare();
  test::Answer& fit = host_.On("BC");
  fit.s0 = -4;
  fit.lastErrorStatus = -4;
  Run("EXT,PA,3.6,0,0,0,20,0,0,SIG,P2");
  // Without UND the restore takes no flag, yet the stale file is still emptied.
  EXPECT_EQ(AfterTheRetract(), QStringList({"BC"}) + RestorePart());
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), "");
}

TEST_F(CircleScanFilterFailure, APointOnTheFittedCentreFailsTheFilterBeforeTheBufferIsCleared) {
  Prepare();
  // The fit puts its centre on the first point: it has no radius to move along.
  host_.On("BC").s = {{{2, 0}, points_[0][0]}, {{3, 0}, points_[0][1]}, {{4, 0}, 0.0}, {{6, 0}, 10.0}};
  Run("EXT,PA,3.6,0,0,0,20,0,0,UND,15");
  EXPECT_EQ(AfterTheRetract(), QStringList({"BC"}) + RestorePart(true));
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), "");
}

// --- Ending early -----------------------------------------------------------------

TEST_F(CircleScan, AnInstructionItCannotUseEndsWithoutAnyCommand) {
  // In turn: empty; eight fields; unknown type PX; spacing 0; diameter 0 and -4; side MID; "INT "
  // with a space; UND with no value.
  for (const char* instruction :
       {"", "INT,PA,2,10,20,0,25,0", "INT,PX,2,10,20,0,25,0,0", "INT,PA,0,10,20,0,25,0,0", "INT,PA,2,10,20,0,0,0,0",
        "INT,PA,2,10,20,0,-4,0,0", "MID,PA,2,10,20,0,25,0,0", "INT ,PA,2,10,20,0,25,0,0",
        "INT,PA,2,10,20,0,25,0,0,UND,"}) {
    SCOPED_TRACE(instruction);
    host_.ClearRecord();
    Run(instruction);
    EXPECT_EQ(host_.Posted(), QStringList{});
    EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  }
}

TEST_F(CircleScan, AnErrorBeforeTheSaveSendsNothingBack) {
  // The host's common data object cannot be used: nothing was saved, so
  // nothing (not even "BF") is sent back.
  Common().initializeResult_ = false;
  Run("INT,PA,2,10,20,0,25,0,0");
  EXPECT_EQ(host_.Posted(), QStringList{});
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

TEST_F(CircleScan, AnErrorAfterTheSaveRestoresAndEnds) {
  // A working plane the scan cannot index fails at the first move.
  Common().s1_ = 7;
  Run("INT,PA,2,10,20,0,25,0,0");
  // Only "BR" is sent before the failure, then the restore.
  EXPECT_EQ(host_.Posted(), Whole({"BR"}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

struct CircleFailureCase {
  const char* prefix;  // the command whose status reports the failure
  int sent;            // commands of the body sent up to and including it
};

class CircleScanFailure : public CircleScanFixture, public ::testing::WithParamInterface<CircleFailureCase> {};

TEST_P(CircleScanFailure, RestoresAndEndsAfterAFailedMove) {
  const CircleFailureCase& c = GetParam();
  SetMode(1);
  // Every command starting with the prefix answers with status -5.
  Prefix(c.prefix).s0 = -5;
  Run("INT,PA,2,10,20,0,25,0,0");
  const QStringList body{"BR",   "VM 22.500,20.000,0.000,-1.000000,0.000000,0.000000",
                         "KD 0.100848976", "K1 0.01", "WM X21.601,Y20.000,Z0.000",
                         "AS P,C10.000,20.000,I2.000,USER", "CU", "CQ XY,10.000,20.000,11.601,0.00,360.00"};
  // VM is the 2nd command of the body, WM the 5th, AS the 6th and CQ the 8th. Nothing after the
  // failed one is sent before the restore.
  EXPECT_EQ(host_.Posted(), Whole(body.mid(0, c.sent)));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Moves, CircleScanFailure,
                         ::testing::Values(CircleFailureCase{"VM ", 2}, CircleFailureCase{"WM ", 5}, CircleFailureCase{"AS ", 6},
                                           CircleFailureCase{"CQ ", 8}),
                         [](const auto& info) { return std::string(info.param.prefix, 2); });

TEST_F(CircleScan, AbortDuringAWaitClosesTheFilesAndEndsOnceWithoutRestoring) {
  // Off line the scan-data file is open while the nominal points are posted.
  Common().mpOnline_ = false;
  SetMode(1);
  test::Answer& first = host_.On("BM 22.5,20,0");
  // The first "BM" never completes, so the scan waits on it while the abort is clicked.
  first.completion = test::Completion::Never;
  first.whileWaiting = [this] {
    EXPECT_EQ(scan::OpenPointFileCount(), 1);
    auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window());
    ASSERT_NE(window, nullptr);
    window->AbortButton()->click();
  };
  Run("INT,PA,2,10,20,0,25,0,0");

  const QStringList posted = host_.Posted();
  ASSERT_FALSE(posted.isEmpty());
  EXPECT_EQ(posted.last(), "BM 22.5,20,0");
  // One abort, carrying the number of commands posted so far.
  EXPECT_EQ(host_.Aborts(), std::vector<long>{static_cast<long>(posted.size())});
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  // The scan-data file is left empty after the abort.
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), "");
  EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(CircleScan, AbortWhileThePointsAreReadEndsOnce) {
  SetMode(1);
  test::Answer& read = Query("RN 0");
  read.completion = test::Completion::Never;
  // The click lands while "RN 0" is pending.
  read.whileWaiting = [this] { dynamic_cast<scan::ScanWindow*>(obj_->Window())->AbortButton()->click(); };
  Run("INT,PA,2,10,20,0,25,0,0,UND,15");
  EXPECT_EQ(host_.Posted().last(), "RN 0");
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(host_.Aborts().size(), 1u);
}

TEST_F(CircleScan, TheHostTerminatingDuringAWaitEndsTheScanWithoutAnotherCommand) {
  SetMode(1);
  test::Answer& read = Query("RN 0");
  read.completion = test::Completion::Never;
  // The host terminates the object from inside the wait instead of the user aborting.
  read.whileWaiting = [this] { obj_->Terminate(); };
  Start("INT,PA,2,10,20,0,25,0,0");
  QElapsedTimer timer;
  timer.start();
  // Waits up to ten seconds for the host to hold a pending request, then pumps events so the
  // termination runs through.
  while (host_.PendingIds().empty() && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // Runs pending deferred deletes so that a window scheduled for deletion is gone before the
  // check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(obj_->Window(), nullptr);
  EXPECT_EQ(host_.Posted().last(), "RN 0");
  // After the host terminates, the scan reports no completion at all.
  EXPECT_TRUE(host_.AgentCompletes().empty());
}

}  // namespace
