// The circle-in-3D scan against the scripted host: exact command transcripts
// for each kind of pass, tilted axes and arcs, a pass broken off by the
// deflection watch and its recovery, off line, outlier rejection and the
// radial filter about the fitted axis, and every way it ends early.
#include "scan/FormScanCircle3D.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <cmath>
#include <functional>

#include "geometry/ScanMath.h"
#include "geometry/modFilters.h"
#include "scan/Circle3DScanFixture.h"

namespace {

using scantest::Circle3DScanFixture;
using scantest::Points;
using scantest::ReadText;

using scantest::Lines;

// n points round the circle about axis through centre, from angle 0 of the
// axis frame, at the radius radiusAt(i).
Points TiltedCirclePoints(const ScanMath::Vector& centre, const ScanMath::Vector& axis, int n,
                          const std::function<double(int)>& radiusAt) {
  // The unit radial (cos a, sin a, 0) is taken from the frame built on the axis into world
  // coordinates. The points therefore lie round the axis through centre, at n equal angle steps.
  ScanMath::FrameMatrix m{};
  ScanMath::AxisFrame(axis, m);
  Points points;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    ScanMath::Vector radial{std::cos(a), std::sin(a), 0};
    ScanMath::FromFrame(radial, m, radial);
    // radiusAt(i) scales each radial on its own, so one index can be turned into a spike or every
    // point can carry lobes.
    points.push_back({centre[0] + radiusAt(i) * radial[0], centre[1] + radiusAt(i) * radial[1],
                      centre[2] + radiusAt(i) * radial[2]});
  }
  return points;
}

// The distance of p from the axis through centre, and how far along it.
double RadiusAbout(const std::array<double, 3>& p, const ScanMath::Vector& centre, const ScanMath::Vector& axis) {
  // Removing the component along the axis leaves the offset at right angles to it. That holds only
  // for a unit axis; (0, −0.6, 0.8) and (0, 0, 1) are both unit.
  ScanMath::Vector w{p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
  const double t = ScanMath::DotProduct(w, axis);
  for (int i = 0; i < 3; ++i) w[i] -= t * axis[i];
  return std::sqrt(ScanMath::DotProduct(w, w));
}

class Circle3DScan : public Circle3DScanFixture {};

// --- The window -----------------------------------------------------------------

TEST_F(Circle3DScan, WindowIsOffScreenAndTheDeflectionTrapBracketsTheScan) {
  bool looked = false;
  // The window is checked while "AL", the first save query, is pending. It must be the Circle3D
  // form, placed off screen, with its post button hidden.
  Query("AL").whileWaiting = [&] {
    looked = true;
    auto* window = dynamic_cast<scan::FormScanCircle3D*>(obj_->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Circle3D Tracera");
    EXPECT_EQ(window->x(), -window->frameGeometry().width());
    EXPECT_FALSE(window->PostButton()->isVisible());
  };
  SetMode(1);
  Start("INT,PA,2,10,20,0,0,0,1,25,0");
  // Start alone posts nothing; every command goes out from the run loop.
  EXPECT_EQ(host_.Posted(), QStringList{});
  RunUntilTerminated();
  EXPECT_TRUE(looked);
  // The deflection trap is set before the scan and cleared after it.
  EXPECT_EQ(Common().trapWrites_, (std::vector<bool>{true, false}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

// --- Passes -----------------------------------------------------------------------

struct PassCase {
  const char* name;
  const char* instruction;
  int mode;                        // the set-up's answer
  int firstStatus;                 // deflection status after the first pass
  std::array<double, 3> position;  // the answer of "IM"
  QStringList body;                // between the save and the restore
};

class Circle3DScanPass : public Circle3DScanFixture, public ::testing::WithParamInterface<PassCase> {};

TEST_P(Circle3DScanPass, SendsThePassesAndMovesOfTheProcedure) {
  const PassCase& c = GetParam();
  SetMode(c.mode);
  // The passes answer with no points (a repeated move too, for an unknown mode).
  Prefix("CQ ").Points({}).scanDeflectStatus = c.firstStatus;
  Prefix("TM ").Points({}).scanDeflectStatus = 1;
  host_.Default().Points({});
  host_.On("IM").s = {{{2, 0}, c.position[0]}, {{3, 0}, c.position[1]}, {{4, 0}, c.position[2]}};
  Run(c.instruction);
  EXPECT_EQ(host_.Posted(), Whole(c.body));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  EXPECT_TRUE(reports_.isEmpty());
}

// The arc case uses 14 fields: after the diameter 20 and the arc of 90 degrees comes a direction
// point. Its "INT" pass radius 9.10106122 lies inside the nominal 10, while "EXT" uses
// 10.89893878. Mode 2 moves back onto the path before "AK", and mode 0 tracks at once. Status 2
// with the probe at (0, 11) is 90 degrees round, so it returns −90 on radius 12 before tracking.
// Mode 7 repeats the last "VM" with the read.
INSTANTIATE_TEST_SUITE_P(
    Modes, Circle3DScanPass,
    ::testing::Values(
        // A bore on a face tilted about X, a quarter arc centred on a direction point.
        PassCase{"CircularArcOnATiltedFace",
                 "INT,PA,5,250,75,5,0,-0.6,0.8,20,90,250,85,10",
                 1,
                 1,
                 {0, 0, 0},
                 {"FS 0", "BR", "VM 257.071,79.457,10.843,-0.707107,-0.565685,-0.424264",
                  "VM 257.071,80.657,9.243,-0.707107,-0.565685,-0.424264", "K1 0.01", "WM X256.435,Y80.148,Z8.861",
                  "AS S,I0.793965429581635,USER",
                  "CQ S,0.000000,-0.600000,0.800000,0.707107,0.565685,0.424264,250.000,75.000,5.000,9.10106122,0,90 | "
                  "RN 0",
                  "BF", "VM 242.929,80.657,9.243,0.707107,-0.565685,-0.424264",
                  "VM 242.929,79.457,10.843,0.707107,-0.565685,-0.424264"}},
        // A boss arc tracked after a move back onto the path (mode 2).
        PassCase{"TrackedArcAfterAMoveBack",
                 "EXT,PS,0.5,0,0,0,0.6,0,0.8,20,120,10,0,0",
                 2,
                 1,
                 {1, 2, 3},
                 {"FS 0", "BR", "VM 5.200,-8.660,-1.400,0.400000,-0.866025,-0.300000",
                  "VM 4.000,-8.660,-3.000,0.400000,-0.866025,-0.300000", "K1 0.01", "WM X4.360,Y-9.439,Z-3.270",
                  "AS S,I0.544946939,USER", "VM 4.360,-9.439,-3.270,0.400000,-0.866025,-0.300000", "KD 0.100265305",
                  "K1 0.01", "AK -0.400000,0.866025,0.300000", "AS S,I0.544946939,USER",
                  "TM +X,0.600000,0.000000,0.800000,XI0.000,YI17.321,ZI0.000 | RN 0", "AD", "BF", "IM",
                  "AM X0.400,Y2.000,Z2.200"}},
        // A full boss about the X axis, tracked at once (mode 0).
        PassCase{"TrackedFullCircleAboutX",
                 "EXT,PA,3,0,0,0,1,0,0,10,0",
                 0,
                 1,
                 {0.2, 6, 0},
                 {"FS 0", "BR", "VM 2.000,0.000,-5.000,0.000000,0.000000,-1.000000",
                  "VM 0.000,0.000,-5.000,0.000000,0.000000,-1.000000", "K1 0.01", "WM X0.000,Y0.000,Z-5.898",
                  "AS S,I0.30877687202857,USER", "KD 0.10053061", "K1 0.01", "AK 0.000000,0.000000,1.000000",
                  "AS S,I0.30877687202857,USER", "TM +Y,1.000000,0.000000,0.000000 | RN 0", "AD", "BF", "IM",
                  "AM X2.000,Y6.000,Z0.000"}},
        // The deflection watch breaks the circular pass off at 90 degrees: back
        // along the circle to the start, then the tracking pass it asks for.
        PassCase{"DeflectionFaultThenRecoveryAndTrack",
                 "EXT,PS,1,0,0,0,0,0,1,20,0",
                 1,
                 2,
                 {0, 11, 0.5},
                 {"FS 0",
                  "BR",
                  "VM 10.000,0.000,2.000,1.000000,0.000000,0.000000",
                  "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000",
                  "K1 0.01",
                  "WM X10.899,Y0.000,Z0.000",
                  "AS S,I1.089893878,USER",
                  "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,0.000,10.89893878,0,360 | "
                  "RN 0",
                  "IM",
                  "VM 0.000,10.000,0.000,0.000000,1.000000,0.000000",
                  "VM 0.000,10.000,0.000,0.000,1.000,0.000 | DW | TU 1.000,2.000,3.000 | SD 10 | "
                  "CW S,0.000,0.000,1.000,0.000,1.000,0.000,0.000,0.000,0.000,12,0,-90 | SD 8",
                  "TT 0.01,0.01,0.01",
                  "VM 10.000,0.000,0.000,1.000,0.000,0.000",
                  "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000",
                  "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000",
                  "KD 0.100265305",
                  "K1 0.01",
                  "AK -1.000000,0.000000,0.000000",
                  "AS S,I1.089893878,USER",
                  "TM +Y,0.000000,0.000000,1.000000 | RN 0",
                  "AD",
                  "BF",
                  "IM",
                  "AM X0.000,Y11.000,Z2.000"}},
        // A mode the scan does not know: the last move goes again with the read.
        PassCase{
            "UnknownModeRepeatsTheLastMove",
            "EXT,PS,1,0,0,0,0,0,1,20,0",
            7,
            1,
            {0, 0, 0},
            {"FS 0", "BR", "VM 10.000,0.000,2.000,1.000000,0.000000,0.000000",
             "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "K1 0.01", "WM X10.899,Y0.000,Z0.000",
             "AS S,I1.089893878,USER", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000 | RN 0", "BF",
             "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "VM 10.000,0.000,2.000,1.000000,0.000000,0.000000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Circle3DScan, ABrokenOffPassLeavesNoPointsTheTrackingPassThatFollowsDoes) {
  // The broken-off pass answers with its points but a failed status: they
  // are not copied; the tracking pass that follows writes the file.
  SetMode(1);
  // The broken-off pass answers three points but carries status 1102 and deflection status 2. None
  // of them may reach the file.
  test::Answer& broken = Prefix("CQ ");
  broken.scanDeflectStatus = 2;
  broken.s0 = 1102;
  broken.Points(TiltedCirclePoints({0, 0, 0}, {0, 0, 1}, 3, [](int) { return 10.0; }));
  test::Answer& track = Prefix("TM ");
  track.scanDeflectStatus = 1;
  const Points tracked = TiltedCirclePoints({0, 0, 0}, {0, 0, 1}, 8, [](int) { return 10.0; });
  track.Points(tracked);
  host_.On("IM").s = {{{2, 0}, 0.0}, {{3, 0}, 11.0}, {{4, 0}, 0.0}};
  Run("EXT,PS,1,0,0,0,0,0,1,20,0");
  // Only the eight tracked points are counted and written.
  EXPECT_EQ(scan::ScanPointCount(), 8);
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), Lines(tracked));
}

TEST_F(Circle3DScan, InchesScaleTheDeflectionLimitsAndTheK1) {
  Common().inches_ = true;
  Common().linearDecimals_ = 4;
  SetMode(1);
  Prefix("CQ ").Points({});
  Run("INT,PA,2,10,20,0,0,0,1,25,0");
  // The K1 of 0.01 becomes 0.01/25.4 = 0.000393700787401575. Lengths carry the four decimals set
  // above.
  EXPECT_EQ(host_.Posted(), Whole({"FS 0", "BR", "VM 22.5000,20.0000,2.0000,-1.000000,0.000000,0.000000",
                                   "VM 22.5000,20.0000,0.0000,-1.000000,0.000000,0.000000", "K1 0.000393700787401575",
                                   "WM X21.5157,Y20.0000,Z0.0000", "AS S,I0.401955030150034,USER",
                                   "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,10.0000,20.0000,0.0000,"
                                   "11.5157480314961,0,360 | RN 0",
                                   "BF", "VM 22.5000,20.0000,0.0000,-1.000000,0.000000,0.000000",
                                   "VM 22.5000,20.0000,2.0000,-1.000000,0.000000,0.000000"}));
}

TEST_F(Circle3DScan, ASmallSpacingLeavesTheControllersFilterAlone) {
  // PS 0.2 on a bore of radius 10 travelled at 9.1: 0.182 between points.
  SetMode(1);
  Run("INT,PS,0.2,0,0,0,0,0,1,20,0");
  const QStringList posted = host_.Posted();
  EXPECT_FALSE(posted.contains("FS 0"));
  // The save takes 11 posts. With no "FS 0" the body opens at index 11 with "BR".
  EXPECT_EQ(posted.mid(11, 1), QStringList{"BR"});
  // Increment 0.2 × 9.101/10 = 0.18202, the travelled radius over the nominal one.
  EXPECT_TRUE(posted.contains("AS S,I0.1820212244,USER"));
  // The restore ends with KD and K1 and has no "FS 1".
  EXPECT_EQ(posted.mid(posted.size() - 5), (QStringList{"BF", "TU 1,2,3", "TV 4,5,6", "KD 0.1", "K1 0.02"}));
}

// --- Off line ---------------------------------------------------------------------

TEST_F(Circle3DScan, OfflinePostsTheNominalPointsOfTheArc) {
  Common().mpOnline_ = false;
  SetMode(1);
  // A spacing of 10 on radius 10 gives six nominal points, 60 degrees apart. They are on the
  // nominal radius, not the pass radius 9.101, and they are posted together in one "BM" line. With
  // UND the transcript has two "FS 0" posts.
  Run("INT,PS,10,0,0,0,0,0,1,20,0,UND,15");
  EXPECT_EQ(host_.Posted(),
            Whole({"FS 0", "BR", "FS 0", "VM 10.000,0.000,2.000,-1.000000,0.000000,0.000000",
                   "VM 10.000,0.000,0.000,-1.000000,0.000000,0.000000", "K1 0.01", "WM X9.101,Y0.000,Z0.000",
                   "AS S,I9.10106122,USER",
                   "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,0.000,9.10106122,0,360",
                   "BM 10,0,0 | BM 5,8.66025403784439,0 | BM -5,8.66025403784439,0 | BM -10,-7.6571373978539E-15,0 | "
                   "BM -5,-8.66025403784439,0 | BM 5.00000000000001,-8.66025403784438,0",
                   "BF", "VM 10.000,0.000,0.000,-1.000000,0.000000,0.000000",
                   "VM 10.000,0.000,2.000,-1.000000,0.000000,0.000000"}));
  EXPECT_EQ(scan::ScanPointCount(), 6);
  const Points raw = scan::ReadPointFile(install_.File("tmpScanData.csv"));
  ASSERT_EQ(raw.size(), 6u);
  // The file keeps full precision: 10·sin 60° = 8.66025403784439.
  EXPECT_NEAR(raw[1][0], 5, 1e-12);
  EXPECT_NEAR(raw[1][1], 8.66025403784439, 1e-12);
  // The host's table holds the same nominal points.
  ASSERT_EQ(Common().points_.size(), 6u);
  EXPECT_NEAR(Common().points_[1][0], raw[1][0], 1e-12);
  EXPECT_NEAR(Common().points_[1][1], raw[1][1], 1e-12);
  // Six points a turn carry no undulations: the filtered file is the raw one.
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), ReadText(install_.File("tmpScanData.csv")));
}

// --- Outliers and filter ------------------------------------------------------------

struct OutlierCase {
  const char* side;
  const char* code;
  double spikeRadius;
  bool rejected;
};

class Circle3DScanOutliers : public Circle3DScanFixture, public ::testing::WithParamInterface<OutlierCase> {};

// Ten points on a circle of radius 10 about a tilted axis, one off by 0.5;
// the fit reports a scatter of 0.1 and a radius of 9 that the probe's radius
// compensation (code 4) makes 10.
TEST_P(Circle3DScanOutliers, RejectsOnTheTestedSideFromTheFittedAxis) {
  const OutlierCase& c = GetParam();
  // The spike number counts from 1, so it is points[3]. "UM" carries that 1-based number.
  const int spike = 4;
  const ScanMath::Vector centre{250, 75, 5}, axis{0, -0.6, 0.8};
  const Points points =
      TiltedCirclePoints(centre, axis, 10, [&](int i) { return i + 1 == spike ? c.spikeRadius : 10.0; });
  SetMode(1);
  Prefix("CQ ").Points(points);
  // The fit answers a scatter of 0.1, a centre, a radius of 9 and the code 4.
  Fit("BC V0,-0.6,0.8", 0.1, {250, 75, 5}, 9, 4);
  Buffer(points);
  Run(QStringLiteral("%1,PA,36,250,75,5,0,-0.6,0.8,20,0,SIG,%2").arg(c.side, c.code));

  // After the fit the points are walked back from the last one ("RB -10") to the first. The
  // rejected point gets a "UM" right after its "RB".
  QStringList tail{"BC V0,-0.6,0.8", "PO D", "PR", "RB"};
  Points kept;
  for (int j = 10; j >= 1; --j) {
    tail << QStringLiteral("RB -%1").arg(j);
    if (j == spike && c.rejected) {
      tail << QStringLiteral("UM %1").arg(j);
    } else {
      kept.push_back(points[j - 1]);
    }
  }
  tail += RestorePart(true);
  const QStringList posted = host_.Posted();
  ASSERT_GE(posted.size(), tail.size());
  EXPECT_EQ(posted.mid(posted.size() - tail.size()), tail);
  // The filtered file holds only the points that were kept.
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), Lines(kept));
}

// A deviation of 0.5 against a scatter of 0.1 is rejected with the digit 2 and kept with 6. On
// EXT, P rejects the outward spike and N the inward one; on INT, P rejects the inward one.
// Lower-case codes behave like upper case. On INT, X rejects the outward spike.
INSTANTIATE_TEST_SUITE_P(Sides, Circle3DScanOutliers,
                         ::testing::Values(OutlierCase{"EXT", "P2", 10.5, true}, OutlierCase{"EXT", "N2", 10.5, false},
                                           OutlierCase{"EXT", "n2", 9.5, true}, OutlierCase{"INT", "P2", 9.5, true},
                                           OutlierCase{"INT", "p2", 10.5, false}, OutlierCase{"INT", "X2", 10.5, true},
                                           OutlierCase{"EXT", "P6", 10.5, false}),
                         [](const auto& info) {
                           return std::string(info.param.side) + "_" + info.param.code + "_" +
                                  (info.param.spikeRadius > 10 ? "out" : "in");
                         });

struct FilterCase {
  int points;
  double requested;
  double used;  // 0: no filter, the raw file is copied
};

class Circle3DScanFilter : public Circle3DScanFixture, public ::testing::WithParamInterface<FilterCase> {};

// The radii about a tilted axis carry a slow and a fast lobe; each point
// comes back moved along its own radius to the low-pass filtered distance.
TEST_P(Circle3DScanFilter, MovesPointsAlongTheirRadiiFromTheFittedAxis) {
  const FilterCase& c = GetParam();
  const ScanMath::Vector centre{250, 75, 5}, axis{0, -0.6, 0.8};
  // Each turn carries three lobes of 0.05 and points/2.5 lobes of 0.02, which is 40 lobes per turn
  // at 100 points.
  auto radius = [&](int i) {
    const double a = 2 * M_PI * i / c.points;
    return 10 + 0.05 * std::cos(3 * a) + 0.02 * std::cos(c.points / 2.5 * a);
  };
  const Points points = TiltedCirclePoints(centre, axis, c.points, radius);
  SetMode(1);
  Prefix("CQ ").Points(points);
  Fit("BC V0,-0.6,0.8", 0.01, {250, 75, 5}, 9, 4);
  // A step of 360/points degrees gives exactly c.points points in a turn.
  Run(QStringLiteral("EXT,PA,%1,250,75,5,0,-0.6,0.8,20,0,UND,%2").arg(360.0 / c.points).arg(c.requested));

  const std::string raw = ReadText(install_.File("tmpScanData.csv"));
  const std::string fltr = ReadText(install_.File("tmpFltrData.csv"));
  const QStringList posted = PostedWithoutBatches();
  // When no filter applies the raw file is copied unchanged and no "CB" is posted.
  if (c.used == 0) {
    EXPECT_EQ(fltr, raw);
    EXPECT_FALSE(posted.contains("CB"));
    return;
  }
  // The filtered points follow "CB" as one batch of "BM" posts, then the restore.
  const QStringList ending = QStringList{"BC V0,-0.6,0.8", "CB", "<BM batch>"} + RestorePart(true);
  EXPECT_EQ(posted.mid(posted.size() - ending.size()), ending);

  std::vector<double> x;
  for (const auto& p : points) x.push_back(RadiusAbout(p, centre, axis));
  std::vector<double> y(x.size());
  // The expected radii come from the same Butterworth coefficients, at the cutoff the scan used,
  // run over the radii about the known axis.
  modFilters::RunLowPassFilter(modFilters::ButterworthCoefficients(c.points, c.used), x, y, true);
  const Points sent = BatchPoints();
  const Points written = scan::ReadPointFile(install_.File("tmpFltrData.csv"));
  ASSERT_EQ(sent.size(), points.size());
  ASSERT_EQ(written.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(RadiusAbout(sent[i], centre, axis), y[i], 1e-9) << i;
    // Along its own radius: as far along the axis as before, in the same direction.
    const double along = [&] {
      double t = 0;
      for (int k = 0; k < 3; ++k) t += (sent[i][k] - points[i][k]) * axis[k];
      return t;
    }();
    // A point moved only along its radius keeps its position along the axis.
    EXPECT_NEAR(along, 0, 1e-9);
    EXPECT_NEAR(written[i][0], sent[i][0], 1e-9);
    // Without SIG the filtered points also replace the scanned ones in Common.
    EXPECT_NEAR(Common().points_[i][2], sent[i][2], 1e-9);
  }
}

// With 100 points, a request of 15 or 50 is filtered at 15. With 1000 points, 500 becomes 150.
// 1000 points asking for 100, and 60 asking for 15, get no filter.
INSTANTIATE_TEST_SUITE_P(Cutoffs, Circle3DScanFilter,
                         ::testing::Values(FilterCase{100, 15, 15}, FilterCase{100, 50, 15}, FilterCase{1000, 500, 150},
                                           FilterCase{1000, 100, 0}, FilterCase{60, 15, 0}),
                         [](const auto& info) {
                           return "Points" + std::to_string(info.param.points) + "Cutoff" +
                                  std::to_string(static_cast<int>(info.param.requested));
                         });

TEST_F(Circle3DScan, OutliersThenFilterWorkOnThePointsReadBack) {
  const int n = 100;
  const ScanMath::Vector centre{0, 0, 0}, axis{0, 0, 1};
  // The spike is the fourth point, i = 3, so the rejection is "UM 4" and is followed by "RB -3"
  // down to "RB -1".
  const Points points = TiltedCirclePoints(centre, axis, n, [](int i) { return i == 3 ? 10.5 : 10.0; });
  SetMode(1);
  Prefix("CQ ").Points(points);
  Fit("BC V0,0,1", 0.1, {0, 0, 0}, 9, 4);
  Buffer(points);
  Run("EXT,PA,3.6,0,0,0,0,0,1,20,0,SIG,P2,UND,15");

  const QStringList posted = PostedWithoutBatches();
  const QStringList ending =
      QStringList{"UM 4", "RB -3", "RB -2", "RB -1", "BC V0,0,1", "CB", "<BM batch>"} + RestorePart(true);
  EXPECT_EQ(posted.mid(posted.size() - ending.size()), ending);
  // The filter ran over all points read back; the rejected one is neither
  // posted nor written, and Common keeps the scanned points.
  const Points sent = BatchPoints();
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(n - 1));
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpFltrData.csv")).size(), static_cast<std::size_t>(n - 1));
  // With SIG the host's table keeps the scanned points rather than the filtered ones.
  EXPECT_EQ(Common().points_, points);
  std::vector<double> x;
  for (const auto& p : points) x.push_back(RadiusAbout(p, centre, axis));
  std::vector<double> y(x.size());
  // The filter input is all 100 radii, including the rejected point. Only the output skips it.
  modFilters::RunLowPassFilter(modFilters::ButterworthCoefficients(n, 15), x, y, true);
  for (std::size_t i = 0, k = 0; i < points.size(); ++i) {
    if (i == 3) continue;
    EXPECT_NEAR(RadiusAbout(sent[k], centre, axis), y[i], 1e-9) << i;
    ++k;
  }
}

// --- Post-processing that cannot finish -----------------------------------------------

TEST_F(Circle3DScan, AnUnusableSigmaCodeEndsTheScanWithoutPostingAnything) {
  SetMode(1);
  const Points points = TiltedCirclePoints({0, 0, 0}, {0, 0, 1}, 100, [](int) { return 10.0; });
  Prefix("CQ ").Points(points);
  Fit("BC V0,0,1", 0.1, {0, 0, 0}, 9, 4);
  Buffer(points);
  // Stale content in the filtered file must be cleared, not left in place.
  scantest::WriteText(install_.File("tmpFltrData.csv"), "stale\r\n");
  // "PX" is not a usable code, so the scan stops after the fit and "PR"/"RB" without rejecting or
  // filtering anything.
  Run("EXT,PA,3.6,0,0,0,0,0,1,20,0,UND,15,SIG,PX");
  const QStringList posted = host_.Posted();
  const QStringList tail = QStringList{"BC V0,0,1", "PO D", "PR", "RB"} + RestorePart(true);
  EXPECT_EQ(posted.mid(posted.size() - tail.size()), tail);
  EXPECT_FALSE(posted.contains("CB"));
  // No filtered points: the previous scan's are gone, none stand in for them.
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), "");
  EXPECT_EQ(Common().points_, points);
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

struct FitFailureCase {
  const char* name;
  const char* options;
  QStringList tail;  // after the closing moves, before the restore
};

class Circle3DScanFitFailure : public Circle3DScanFixture, public ::testing::WithParamInterface<FitFailureCase> {};

TEST_P(Circle3DScanFitFailure, AFailedFitEndsTheScanWithoutPostingAnything) {
  const FitFailureCase& c = GetParam();
  SetMode(1);
  const Points points = TiltedCirclePoints({0, 0, 0}, {0, 0, 1}, 100, [](int) { return 10.0; });
  Prefix("CQ ").Points(points);
  // An earlier fit's results are still in Common: they must not be used.
  Common().table_ = {{{2, 0}, 5.0}, {{3, 0}, 5.0}, {{4, 0}, 0.0}, {{6, 0}, 3.0}};
  // The fit answers status 1202.
  host_.On("BC V0,0,1").s0 = 1202;
  Buffer(points);
  scantest::WriteText(install_.File("tmpFltrData.csv"), "stale\r\n");
  Run(QStringLiteral("EXT,PA,3.6,0,0,0,0,0,1,20,0,%1").arg(c.options));
  const QStringList posted = host_.Posted();
  const QStringList tail = c.tail + RestorePart(true);
  EXPECT_EQ(posted.mid(posted.size() - tail.size()), tail);
  EXPECT_FALSE(posted.contains("CB"));
  EXPECT_EQ(ReadText(install_.File("tmpFltrData.csv")), "");
  EXPECT_EQ(Common().points_, points);
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

// In every case nothing follows the refused fit but the restore.
INSTANTIATE_TEST_SUITE_P(Steps, Circle3DScanFitFailure,
                         ::testing::Values(FitFailureCase{"Outliers", "SIG,P2", {"BC V0,0,1"}},
                                           FitFailureCase{"OutliersBeforeFilter", "SIG,P2,UND,15", {"BC V0,0,1"}},
                                           FitFailureCase{"Filter", "UND,15", {"BC V0,0,1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Ending early -------------------------------------------------------------------

TEST_F(Circle3DScan, AnInstructionItCannotUseEndsWithoutAnyCommand) {
  // All of these are refused: an empty instruction, 10 fields, PX, a step of 0, a diameter of 0 or
  // below, the side MID, "INT " with a trailing space, and UND with an empty value.
  for (const char* instruction :
       {"", "INT,PA,2,0,0,0,0,0,1,20", "INT,PX,2,0,0,0,0,0,1,20,0", "INT,PA,0,0,0,0,0,0,1,20,0",
        "INT,PA,2,0,0,0,0,0,1,0,0", "INT,PA,2,0,0,0,0,0,1,-4,0", "MID,PA,2,0,0,0,0,0,1,20,0",
        "MID,PX,2,0,0,0,0,0,1,20,0", "INT ,PA,2,0,0,0,0,0,1,20,0", "INT,PA,2,0,0,0,0,0,1,20,0,UND,"}) {
    SCOPED_TRACE(instruction);
    host_.ClearRecord();
    Run(instruction);
    EXPECT_EQ(host_.Posted(), QStringList{});
    EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  }
}

struct OptionCase {
  const char* name;
  const char* tail;  // after the 11 fields of the circle
  bool und;
  bool sig;
};

class Circle3DScanOptions : public Circle3DScanFixture, public ::testing::WithParamInterface<OptionCase> {};

// The options by the field count: which pairs are read, and in which order.
TEST_P(Circle3DScanOptions, ReadsTheOptionPairsTheFieldCountGives) {
  const OptionCase& c = GetParam();
  SetMode(1);
  Prefix("CQ ").Points(TiltedCirclePoints({0, 0, 0}, {0, 0, 1}, 100, [](int) { return 10.0; }));
  Fit("BC V0,0,1", 0.1, {0, 0, 0}, 9, 4);
  // "RB" answers 0.
  host_.On("RB").s7 = 0;
  Run(QStringLiteral("EXT,PS,0.2,0,0,0,0,0,1,20,0%1").arg(c.tail));
  const QStringList posted = host_.Posted();
  // "RB" appears only when a SIG pair was read. A read UND pair shows as two "FS 0" posts.
  EXPECT_EQ(posted.contains("RB"), c.sig);
  EXPECT_EQ(posted.count("FS 0"), c.und ? 2 : 0);
}

// 11 and 12 fields read nothing, and 13 reads one pair. 14 is a direction point. 15 reads two
// pairs in either order, where a second UND adds nothing and an unknown key is skipped. 16 is a
// point and a pair, 17 reads nothing, and 18 is a point and two pairs.
INSTANTIATE_TEST_SUITE_P(FieldCounts, Circle3DScanOptions,
                         ::testing::Values(OptionCase{"None11", "", false, false},
                                           OptionCase{"Extra12", ",UND", false, false},
                                           OptionCase{"Und13", ",UND,15", true, false},
                                           OptionCase{"Sig13", ",sig,P2", false, true},
                                           OptionCase{"Point14", ",10,0,0", false, false},
                                           OptionCase{"UndSig15", ",UND,15,SIG,P2", true, true},
                                           OptionCase{"SigUnd15", ",SIG,P2,UND,15", true, true},
                                           OptionCase{"UndUnd15", ",UND,15,UND,50", true, false},
                                           OptionCase{"OtherSig15", ",ABC,1,SIG,P2", false, true},
                                           OptionCase{"PointUnd16", ",10,0,0,UND,15", true, false},
                                           OptionCase{"PointPair17", ",10,0,0,UND,15,X", false, false},
                                           OptionCase{"PointSigUnd18", ",10,0,0,SIG,P2,UND,15", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Circle3DFailureCase {
  const char* prefix;  // the command whose status reports the failure
  int sent;            // commands of the body sent up to and including it
};

class Circle3DScanFailure : public Circle3DScanFixture, public ::testing::WithParamInterface<Circle3DFailureCase> {};

TEST_P(Circle3DScanFailure, RestoresAndEndsAfterAFailedMove) {
  const Circle3DFailureCase& c = GetParam();
  SetMode(1);
  // A status of −5 answers every post with this prefix.
  Prefix(c.prefix).s0 = -5;
  Run("EXT,PS,1,0,0,0,0,0,1,20,0");
  const QStringList body{"FS 0",
                         "BR",
                         "VM 10.000,0.000,2.000,1.000000,0.000000,0.000000",
                         "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000",
                         "K1 0.01",
                         "WM X10.899,Y0.000,Z0.000",
                         "AS S,I1.089893878,USER"};
  // Only the checked moves end the scan. The first "VM" fails unchecked, so the scan goes on and
  // ends after the second, the fourth body post.
  EXPECT_EQ(host_.Posted(), Whole(body.mid(0, c.sent)));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(Common().trapWrites_, (std::vector<bool>{true, false}));
}

INSTANTIATE_TEST_SUITE_P(Moves, Circle3DScanFailure,
                         ::testing::Values(Circle3DFailureCase{"VM ", 4}, Circle3DFailureCase{"WM ", 6}, Circle3DFailureCase{"AS ", 7}),
                         [](const auto& info) { return std::string(info.param.prefix, 2); });

TEST_F(Circle3DScan, TheMovesTheScanChecksItselfGoWithoutErrorReports) {
  SetMode(1);
  Run("EXT,PS,1,0,0,0,0,0,1,20,0");
  const QStringList posted = host_.Posted();
  const auto& flags = host_.PostedErrorFlags();
  for (int i = 0; i < posted.size(); ++i) {
    const QString& text = posted[i];
    // The save's 11 posts put the second approach "VM" at index 14. That move, the pass start, the
    // set-up and the pass are posted without error reports.
    const bool checked = (text.startsWith("VM ") && i == 14) || text.startsWith("WM ") || text.startsWith("AS ") ||
                         text.startsWith("CQ ");
    EXPECT_EQ(flags[static_cast<std::size_t>(i)], !checked) << text.toStdString();
  }
}

TEST_F(Circle3DScan, AbortDuringThePassEndsOnceWithoutRestoring) {
  SetMode(1);
  test::Answer& pass = Prefix("CQ ");
  pass.completion = test::Completion::Never;
  // The pass never completes. The abort button is clicked while the host waits on it.
  pass.whileWaiting = [this] { dynamic_cast<scan::ScanWindow*>(obj_->Window())->AbortButton()->click(); };
  Run("EXT,PS,1,0,0,0,0,0,1,20,0,UND,15");
  // Nothing follows the pass: no read and no restore.
  EXPECT_TRUE(host_.Posted().last().startsWith("CQ S,"));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(host_.Aborts().size(), 1u);
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

}  // namespace
