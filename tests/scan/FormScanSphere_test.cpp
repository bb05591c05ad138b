// The sphere scan against the scripted host: exact command transcripts of
// the rows with every pass mode, the recovery after a deflection fault, a
// cavity, an off-line run, the filter of the rows and its error report, and
// every way the scan ends early.
#include "scan/FormScanSphere.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/modFilters.h"
#include "scan/SphereScanFixture.h"
#include "support/TextRules.h"
#include "support/frmMessageBox.h"

namespace {

using scantest::Points;
using scantest::ReadText;
using scantest::SphereScanFixture;

// A request list one request a line, so that a failing comparison shows
// the texts.
std::string Listed(const QStringList& requests) { return requests.join('\n').toStdString() + '\n'; }

using scantest::Lines;

// The approach to a ball of radius 10 about (10, 20, 30) with the axis Z:
// above the equator point at longitude 0, then onto it.
const QStringList kBallApproach{"VM 20.0,20.0,42.0,0.000000,0.000000,1.000000",
                                "VM 20.0,20.0,30.0,1.000000,0.000000,0.000000"};
// Away along the axis from where "IM" finds the probe, to AL beyond the pole.
const QStringList kBallRetreat{"DW | IM", "VM 10.0,30.9,42.0,0.000000,0.000000,1.000000"};

class SphereScan : public SphereScanFixture {};

// --- The window -----------------------------------------------------------------

TEST_F(SphereScan, WindowIsOffScreenWithItsButtonsAndCaption) {
  bool looked = false;
  Query("AL").whileWaiting = [&] {
    looked = true;
    auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Sphere Tracera");
    EXPECT_EQ(window->size(), QSize(205, 58));
    EXPECT_EQ(window->x(), -window->frameGeometry().width());
    EXPECT_FALSE(window->PostButton()->isVisible());
    EXPECT_EQ(window->AbortButton()->text(), "Abort Scan");
  };
  SetMode(1);
  Run("EXT,0.2,1,10,20,30,0,0,1,20,0");
  EXPECT_TRUE(looked);
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

// --- Rows of circular passes ------------------------------------------------------

TEST_F(SphereScan, TwoRowsOfCircularPassesOverThePole) {
  SetMode(1);
  const Points first{{20, 20, 30}, {10, 20, 40}, {0, 20, 30}};
  const Points second{{10, 10, 30}, {10, 20, 40}, {10, 30, 30}, {10.5, 30, 30}};
  Prefix("K1 0.01 | CQ").Points(first);
  host_.OnPrefixAgain("K1 0.01 | CQ").Points(second);
  // A spacing of 1 mm is wider than the controller's filter allows.
  Run("EXT,1,2,10,20,30,0,0,1,20,0");

  const QStringList body =
      QStringList{"FS 0"} + kBallApproach +
      QStringList{"BR", "WM X20.898939,Y20.0,Z30.0", "AS S,I1.089894,USER",
                  "K1 0.01 | CQ S,0.0,-1.0,0.0,1.0,0.0,0.0,10.0,20.0,30.0,10.89893878,0,180 | RN 0", "DW", "BF",
                  "VM 0.0,20.0,30.0,-1.000000,0.000000,0.000000",
                  // On the clearance circle, a quarter turn on to the next row.
                  "VM 0.0,20.0,30.0,-1.0,0.0,0.0", "DW", "CW S,0.0,0.0,1.0,-1.0,0.0,0.0,10.0,20.0,30.0,12,0,90",
                  "VM 10.0,10.0,30.0,0.0,-1.0,0.0", "BR", "WM X10.0,Y9.101061,Z30.0", "AS S,I1.089894,USER",
                  "K1 0.01 | CQ S,-1.0,0.0,0.0,0.0,-1.0,0.0,10.0,20.0,30.0,10.89893878,0,180 | RN 0", "DW", "BF",
                  "VM 10.0,30.0,30.0,0.000000,1.000000,0.000000"} +
      kBallRetreat;
  EXPECT_EQ(Listed(host_.Posted()), Listed(Whole(body, true)));

  // The moves whose outcome the scan reads from s0 itself go without error reports.
  const auto& flags = host_.PostedErrorFlags();
  for (int i = 0; i < host_.Posted().size(); ++i) {
    const QString text = host_.Posted()[i];
    const bool checkedByScan = text.startsWith("WM ") || text.startsWith("AS ") || text.startsWith("CW ") ||
                               (text.startsWith("VM ") && i >= 15 && !text.contains(",42.0,"));
    EXPECT_EQ(flags[static_cast<std::size_t>(i)], !checkedByScan) << text.toStdString();
  }
  // Both rows' points, in scan order; the count of the last pass.
  Points all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), Lines(all));
  EXPECT_EQ(scan::ScanPointCount(), 4);
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  EXPECT_TRUE(reports_.isEmpty());
  EXPECT_EQ(Common().trapWrites_, (std::vector<bool>{true, false}));
}

struct RowsCase {
  int rows;
  QStringList startDirections;  // of the rows' circular passes, in order
};

class SphereScanRows : public SphereScanFixture, public ::testing::WithParamInterface<RowsCase> {};

// The rows are turned by 180 / n degrees: each starts half a turn plus that
// step from the start of the row before.
TEST_P(SphereScanRows, RowsStartAtWholeDegreesTurnedByHalfATurnOverTheRows) {
  SetMode(1);
  Run(QStringLiteral("EXT,0.2,%1,10,20,30,0,0,1,20,0").arg(GetParam().rows));
  QStringList starts;
  for (const QString& text : host_.Posted()) {
    if (text.startsWith("K1 0.01 | CQ S,")) starts << text.split(',').mid(4, 3).join(',');
  }
  EXPECT_EQ(Listed(starts), Listed(GetParam().startDirections));
}

INSTANTIATE_TEST_SUITE_P(
    Longitudes, SphereScanRows,
    ::testing::Values(RowsCase{3, {"1.0,0.0,0.0", "-0.5,-0.866025,0.0", "-0.5,0.866025,0.0"}},
                      RowsCase{4, {"1.0,0.0,0.0", "-0.707107,-0.707107,0.0", "0.0,1.0,0.0", "0.707107,-0.707107,0.0"}}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return std::to_string(info.param.rows) + "Rows"; });

// --- Tracking passes and other modes -------------------------------------------------

struct SphereModeCase {
  const char* name;
  int mode;
  double startHeight;
  QStringList row;  // from "BR" to the closing move of the only row
};

class SphereScanMode : public SphereScanFixture, public ::testing::WithParamInterface<SphereModeCase> {};

TEST_P(SphereScanMode, ARowAsTheControllerAsks) {
  const SphereModeCase& c = GetParam();
  SetMode(c.mode);
  Run(QStringLiteral("EXT,0.2,1,10,20,30,0,0,1,20,%1").arg(c.startHeight));
  EXPECT_EQ(Listed(host_.Posted()), Listed(Whole(kBallApproach + c.row + kBallRetreat)));
}

INSTANTIATE_TEST_SUITE_P(
    PassModes, SphereScanMode,
    ::testing::Values(
        // From latitude 30 the track starts upwards (+Z) in the row's plane.
        SphereModeCase{"Track", 0, 5,
                 {"BR", "WM X19.438758,Y20.0,Z35.449469", "AS S,I0.217979,USER", "KD 0.100265305",
                  "AK -0.866025,0.000000,-0.500000", "AS S,I0.217979,USER",
                  "K1 0.01 | TM +Z,0.000000,-1.000000,0.000000,XI-17.320508,YI0.0,ZI0.0 | RN 0", "AD", "DW", "BF",
                  "VM 1.339746,20.0,35.0,-0.866025,0.000000,0.500000"}},
        // Mode 2 first goes back onto the row's start; from latitude -30.
        SphereModeCase{"TrackFromTheStart", 2, -5,
                 {"BR", "WM X19.438758,Y20.0,Z24.550531", "AS S,I0.217979,USER", "BF",
                  "VM 18.660254,20.0,25.0,0.866025,0.000000,-0.500000", "BR", "KD 0.100265305",
                  "AK -0.866025,0.000000,0.500000", "AS S,I0.217979,USER",
                  "K1 0.01 | TM +Z,0.000000,-1.000000,0.000000,XI-17.320508,YI0.0,ZI0.0 | RN 0", "AD", "DW", "BF",
                  "VM 1.339746,20.0,25.0,-0.866025,0.000000,-0.500000"}},
        // Latitude -30: the circular pass sweeps 240 degrees.
        SphereModeCase{"CircleFromBelowTheEquator", 1, -5,
                 {"BR", "WM X19.438758,Y20.0,Z24.550531", "AS S,I0.217979,USER",
                  "K1 0.01 | CQ S,0.0,-1.0,0.0,0.866025,0.0,-0.5,10.0,20.0,30.0,10.89893878,0,240 | RN 0", "DW", "BF",
                  "VM 1.339746,20.0,25.0,-0.866025,0.000000,-0.500000"}}),
    [](const ::testing::TestParamInfo<SphereModeCase>& info) { return std::string(info.param.name); });

TEST_F(SphereScan, AModeOutsideTheKnownOnesSendsTheCommandBuiltLast) {
  SetMode(7);
  Run("EXT,0.2,2,10,20,30,0,0,1,20,0");
  const QStringList body =
      kBallApproach +
      QStringList{"BR", "WM X20.898939,Y20.0,Z30.0", "AS S,I0.217979,USER",
                  // The last move built: the approach onto the equator.
                  "K1 0.01 | VM 20.0,20.0,30.0,1.000000,0.000000,0.000000 | RN 0", "DW", "BF",
                  "VM 0.0,20.0,30.0,-1.000000,0.000000,0.000000", "VM 0.0,20.0,30.0,-1.0,0.0,0.0", "DW",
                  "CW S,0.0,0.0,1.0,-1.0,0.0,0.0,10.0,20.0,30.0,12,0,90", "VM 10.0,10.0,30.0,0.0,-1.0,0.0", "BR",
                  "WM X10.0,Y9.101061,Z30.0", "AS S,I0.217979,USER",
                  // The last move built: the arrival at this row's start.
                  "K1 0.01 | VM 10.0,10.0,30.0,0.0,-1.0,0.0 | RN 0", "DW", "BF",
                  "VM 10.0,30.0,30.0,0.000000,1.000000,0.000000"} +
      kBallRetreat;
  EXPECT_EQ(Listed(host_.Posted()), Listed(Whole(body)));
}

// --- Deflection faults ---------------------------------------------------------------

TEST_F(SphereScan, ADeflectionFaultTakesTheProbeBackToTheRowStartForAnotherPass) {
  SetMode(1);
  // The circular pass breaks off after one point; the controller asks for a
  // tracking pass from the start (2). "IM" finds the probe over the row.
  const Points broken{{20, 20, 30}};
  const Points whole{{20, 20, 30}, {10, 20, 40}, {0, 20, 30}};
  test::Answer& circle = Prefix("K1 0.01 | CQ");
  circle.Points(broken);
  circle.scanDeflectStatus = 2;
  Prefix("K1 0.01 | TM").Points(whole);
  Prefix("K1 0.01 | TM").scanDeflectStatus = 1;
  host_.On("IM").s = {{{2, 0}, 11.0}, {{3, 0}, 20.0}, {{4, 0}, 40.5}};
  Run("EXT,0.2,1,10,20,30,0,0,1,20,0");

  const QStringList body =
      kBallApproach +
      QStringList{"BR", "WM X20.898939,Y20.0,Z30.0", "AS S,I0.217979,USER",
                  "K1 0.01 | CQ S,0.0,-1.0,0.0,1.0,0.0,0.0,10.0,20.0,30.0,10.89893878,0,180 | RN 0", "IM",
                  // Onto the probe-centre sphere, out on the clearance circle and back
                  // against the direction of travel, in the scan object's format.
                  "VM 11.033,20.000,40.850,0.095,0.000,0.995 | DW | TU 1.000,2.000,3.000 | SD 10 | "
                  "CW S,0.000,-1.000,0.000,0.095,0.000,0.995,10.000,20.000,30.000,12.89893878,0,-80.4407563294361 | "
                  "SD 20",
                  "TT 0.01,0.01,0.01", "VM 20.000,20.000,30.000,1.000,0.000,0.000",
                  // The tracking pass the controller asked for.
                  "BF", "VM 20.0,20.0,30.0,1.000000,0.000000,0.000000", "BR", "KD 0.100265305",
                  "AK -1.000000,0.000000,0.000000", "AS S,I0.217979,USER",
                  "K1 0.01 | TM +Z,0.000000,-1.000000,0.000000,XI-20.0,YI0.0,ZI0.0 | RN 0", "AD", "DW", "BF",
                  "VM 0.0,20.0,30.0,-1.000000,0.000000,0.000000"} +
      kBallRetreat;
  EXPECT_EQ(Listed(host_.Posted()), Listed(Whole(body)));
  // Both passes' points are in the file.
  Points all = broken;
  all.insert(all.end(), whole.begin(), whole.end());
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), Lines(all));
  EXPECT_EQ(scan::ScanPointCount(), 3);
}

TEST_F(SphereScan, ARecoveryThatFailsStopsTheMachineAndRepeatsTheLastMoveBuilt) {
  SetMode(1);
  // A deflection status the scan does not know (7), a recovery the machine
  // refuses, then a pass that ends well.
  Prefix("K1 0.01 | CQ").Points({{20, 20, 30}});
  Prefix("K1 0.01 | CQ").scanDeflectStatus = 7;
  Prefix("K1 0.01 | VM").Points({{1, 2, 3}, {4, 5, 6}});
  Prefix("K1 0.01 | VM").scanDeflectStatus = 1;
  Prefix("VM 11.033").s0 = 9;
  host_.On("IM").s = {{{2, 0}, 11.0}, {{3, 0}, 20.0}, {{4, 0}, 40.5}};
  Run("EXT,0.2,1,10,20,30,0,0,1,20,0");

  const QStringList body =
      kBallApproach +
      QStringList{"BR", "WM X20.898939,Y20.0,Z30.0", "AS S,I0.217979,USER",
                  "K1 0.01 | CQ S,0.0,-1.0,0.0,1.0,0.0,0.0,10.0,20.0,30.0,10.89893878,0,180 | RN 0", "IM",
                  "VM 11.033,20.000,40.850,0.095,0.000,0.995 | DW | TU 1.000,2.000,3.000 | SD 10 | "
                  "CW S,0.000,-1.000,0.000,0.095,0.000,0.995,10.000,20.000,30.000,12.89893878,0,-80.4407563294361 | "
                  "SD 20",
                  "MN",
                  // The move to the probe's place on the probe-centre sphere, built but never sent.
                  "K1 0.01 | VM 11.033318,20.0,40.849844,0.094809,0.000000,0.995495 | RN 0", "DW", "BF",
                  "VM 0.0,20.0,30.0,-1.000000,0.000000,0.000000"} +
      kBallRetreat;
  EXPECT_EQ(Listed(host_.Posted()), Listed(Whole(body)));
}

// --- A cavity ----------------------------------------------------------------------------

TEST_F(SphereScan, ACavityIsEnteredAndLeftThroughItsOpenSideAndTheProbeStaysInside) {
  SetMode(1);
  host_.On("DW | IM").s = {{{2, 0}, 10.0}, {{3, 0}, 30.9}, {{4, 0}, 30.0}};
  // A socket of diameter 30 opening upwards: its axis points to the bottom.
  Run("INT,0.2,2,10,20,30,0,0,-1,30,2");
  const QStringList body{
      "VM 25.0,20.0,47.0,0.000000,0.000000,-1.000000", "VM 25.0,20.0,30.0,-1.000000,0.000000,0.000000", "BR",
      "WM X23.974806,Y20.0,Z28.119906", "AS S,I0.188009,USER",
      "K1 0.01 | CQ S,0.0,1.0,0.0,0.991071,0.0,-0.133333,10.0,20.0,30.0,14.10070748,0,164.675488678468 | RN 0", "DW",
      "BF", "VM -4.866069,20.0,28.0,0.991071,0.000000,0.133333",
      // Between the rows the probe leaves the wall inwards and runs on a
      // circle inside the cavity.
      "VM -4.866069,20.0,28.0,0.991071,0.0,0.133333", "DW",
      "CW S,0.132164,-0.132164,-0.982377,-0.991071,0.0,-0.133333,10.0,20.0,30.0,13,0,88.98135470237",
      "VM 10.0,34.866069,28.0,0.0,-0.991071,0.133333", "BR", "WM X10.0,Y33.974806,Z28.119906",
      "AS S,I0.188009,USER",
      "K1 0.01 | CQ S,-1.0,0.0,0.0,0.0,0.991071,-0.133333,10.0,20.0,30.0,14.10070748,0,164.675488678468 | RN 0", "DW",
      "BF", "VM 10.0,5.133931,28.0,0.000000,0.991071,0.133333",
      // Out along the axis to AL beyond the equator plane on the open side.
      "DW | IM", "VM 10.0,30.9,32.0,0.000000,0.000000,-1.000000"};
  EXPECT_EQ(Listed(host_.Posted()), Listed(Whole(body)));
}

// --- Off line ----------------------------------------------------------------------------

TEST_F(SphereScan, OfflineEachRowPostsItsStartPoleAndEnd) {
  Common().mpOnline_ = false;
  SetMode(1);
  Run("EXT,0.2,2,10,20,30,0,0,1,20,0");
  const QStringList body =
      kBallApproach +
      QStringList{"BR", "WM X20.898939,Y20.0,Z30.0", "AS S,I0.217979,USER",
                  "K1 0.01 | CQ S,0.0,-1.0,0.0,1.0,0.0,0.0,10.0,20.0,30.0,10.89893878,0,180 | RN 0",
                  "BM 20,20,30 | BM 10,20,40 | BM 0,20,30", "DW", "BF",
                  "VM 0.0,20.0,30.0,-1.000000,0.000000,0.000000", "VM 0.0,20.0,30.0,-1.0,0.0,0.0", "DW",
                  "CW S,0.0,0.0,1.0,-1.0,0.0,0.0,10.0,20.0,30.0,12,0,90", "VM 10.0,10.0,30.0,0.0,-1.0,0.0", "BR",
                  "WM X10.0,Y9.101061,Z30.0", "AS S,I0.217979,USER",
                  "K1 0.01 | CQ S,-1.0,0.0,0.0,0.0,-1.0,0.0,10.0,20.0,30.0,10.89893878,0,180 | RN 0",
                  "BM 10,10,30 | BM 10,20,40 | BM 10,30,30", "DW", "BF",
                  "VM 10.0,30.0,30.0,0.000000,1.000000,0.000000"} +
      kBallRetreat;
  EXPECT_EQ(Listed(host_.Posted()), Listed(Whole(body)));
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpScanData.csv")),
            (Points{{20, 20, 30}, {10, 20, 40}, {0, 20, 30}, {10, 10, 30}, {10, 20, 40}, {10, 30, 30}}));
  EXPECT_EQ(scan::ScanPointCount(), 3);
}

// --- Deflection of a pass -------------------------------------------------------------

TEST_F(SphereScan, AFastScanRaisesK1WithoutLimit) {
  Query("KS").s7 = 100;
  SetMode(1);
  Run("EXT,0.2,1,10,20,30,0,0,1,20,0");
  EXPECT_TRUE(host_.Posted().contains("WM X20.793878,Y20.0,Z30.0"));
  EXPECT_TRUE(host_.Posted().contains(
      "K1 0.106122 | CQ S,0.0,-1.0,0.0,1.0,0.0,0.0,10.0,20.0,30.0,10.793878,0,180 | RN 0"));
}

TEST_F(SphereScan, NoDeflectionAtRestAndNoToleranceToRestore) {
  Query("KD").s7 = 0;
  Query("KS").s7 = 0;
  SetMode(1);
  Run("EXT,0.2,1,10,20,30,0,0,1,20,0");
  const QStringList expected =
      QStringList{"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "TU", "TV"} + kBallApproach +
      QStringList{"BR", "WM X21.0,Y20.0,Z30.0", "AS S,I0.22,USER",
                  "K1 0.01 | CQ S,0.0,-1.0,0.0,1.0,0.0,0.0,10.0,20.0,30.0,11,0,180 | RN 0", "DW", "BF",
                  "VM 0.0,20.0,30.0,-1.000000,0.000000,0.000000"} +
      kBallRetreat + QStringList{"BF", "KD 0", "K1 0.02"};
  EXPECT_EQ(Listed(host_.Posted()), Listed(expected));
}

// --- Ending early ---------------------------------------------------------------------

struct SphereEarlyEndCase {
  const char* name;
  const char* instruction;
};

class SphereScanRefused : public SphereScanFixture, public ::testing::WithParamInterface<SphereEarlyEndCase> {};

TEST_P(SphereScanRefused, AnInstructionTheScanCannotUseSendsNothing) {
  SetMode(1);
  Run(GetParam().instruction);
  EXPECT_EQ(Listed(host_.Posted()), Listed(QStringList{}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Instructions, SphereScanRefused,
                         ::testing::Values(SphereEarlyEndCase{"TenFields", "EXT,0.2,2,10,20,30,0,0,1,20"},
                                           SphereEarlyEndCase{"NoSpacing", "EXT,0,2,10,20,30,0,0,1,20,0"},
                                           SphereEarlyEndCase{"NegativeSpacing", "EXT,-1,2,10,20,30,0,0,1,20,0"},
                                           SphereEarlyEndCase{"NoDiameter", "EXT,0.2,2,10,20,30,0,0,1,0,0"},
                                           SphereEarlyEndCase{"UnknownSide", "MID,0.2,2,10,20,30,0,0,1,20,0"}),
                         [](const ::testing::TestParamInfo<SphereEarlyEndCase>& info) { return info.param.name; });

struct SphereFailureCase {
  const char* name;
  const char* instruction;
  const char* failing;  // the request that fails (exact text), or nullptr
  bool failingPrefix;
  QStringList body;  // between the save and the restore
  bool fsChanged;
};

class SphereScanFailure : public SphereScanFixture, public ::testing::WithParamInterface<SphereFailureCase> {};

TEST_P(SphereScanFailure, RestoresTheSettingsAndEnds) {
  const SphereFailureCase& c = GetParam();
  SetMode(1);
  if (c.failing != nullptr) {
    (c.failingPrefix ? Prefix(c.failing) : Query(c.failing)).s0 = 7;
  }
  Run(c.instruction);
  EXPECT_EQ(Listed(host_.Posted()), Listed(Whole(c.body, c.fsChanged)));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

const QStringList kRow1Start = kBallApproach + QStringList{"BR", "WM X20.898939,Y20.0,Z30.0", "AS S,I0.217979,USER"};
const QStringList kRow1 =
    kRow1Start + QStringList{"K1 0.01 | CQ S,0.0,-1.0,0.0,1.0,0.0,0.0,10.0,20.0,30.0,10.89893878,0,180 | RN 0", "DW",
                             "BF", "VM 0.0,20.0,30.0,-1.000000,0.000000,0.000000"};

INSTANTIATE_TEST_SUITE_P(
    Failures, SphereScanFailure,
    ::testing::Values(
        // A run-time error after the save: no row at all, or a start height
        // at the pole (the arc sine of 1).
        SphereFailureCase{"NoRows", "EXT,0.2,0,10,20,30,0,0,1,20,0", nullptr, false, {}, false},
        SphereFailureCase{"StartAtThePole", "EXT,0.3,1,10,20,30,0,0,1,20,10", nullptr, false, {"FS 0"}, true},
        SphereFailureCase{"StartMove", "EXT,0.2,1,10,20,30,0,0,1,20,0", "WM ", true,
                    kBallApproach + QStringList{"BR", "WM X20.898939,Y20.0,Z30.0"}, false},
        SphereFailureCase{"SetUp", "EXT,0.2,1,10,20,30,0,0,1,20,0", "AS ", true, kRow1Start, false},
        SphereFailureCase{"RowEndMove", "EXT,0.2,1,10,20,30,0,0,1,20,0", "VM 0.0,20.0,30.0,-1.000000,0.000000,0.000000",
                    false, kRow1, false},
        SphereFailureCase{"ClearanceCircle", "EXT,0.2,2,10,20,30,0,0,1,20,0", "CW S,", true,
                    kRow1 + QStringList{"VM 0.0,20.0,30.0,-1.0,0.0,0.0", "DW",
                                        "CW S,0.0,0.0,1.0,-1.0,0.0,0.0,10.0,20.0,30.0,12,0,90"},
                    false},
        SphereFailureCase{"LeavingTheRow", "EXT,0.2,2,10,20,30,0,0,1,20,0", "VM 0.0,20.0,30.0,-1.0,0.0,0.0", false,
                    kRow1 + QStringList{"VM 0.0,20.0,30.0,-1.0,0.0,0.0"}, false}),
    [](const ::testing::TestParamInfo<SphereFailureCase>& info) { return info.param.name; });

TEST_F(SphereScan, AFailedPassWritesNoPoints) {
  SetMode(1);
  Prefix("K1 0.01 | CQ S,0.0").s0 = 7;
  Prefix("K1 0.01 | CQ S,0.0").Points({{1, 1, 1}});
  Prefix("K1 0.01 | CQ S,-1.0").Points({{10, 10, 30}, {10, 30, 30}});
  Run("EXT,0.2,2,10,20,30,0,0,1,20,0");
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), Lines({{10, 10, 30}, {10, 30, 30}}));
  EXPECT_EQ(scan::ScanPointCount(), 2);
}

// --- Filter ----------------------------------------------------------------------------

// Points of a row about (10, 20, 30) in the plane Y = 20 (or X = 10), from
// latitude 0 over the pole, every `step` degrees, at radius 10 with a slow
// and a fast undulation.
Points RowPoints(bool alongX, int count, double step) {
  Points points;
  for (int i = 0; i < count; ++i) {
    const double a = i * step * scantest::kDeg;
    const double r = 10 + 0.01 * std::cos(3 * a) + 0.005 * std::cos(100 * a);
    const double h = r * std::cos(a);
    if (alongX) {
      points.push_back({10 + h, 20, 30 + r * std::sin(a)});
    } else {
      points.push_back({10, 20 - h, 30 + r * std::sin(a)});
    }
  }
  return points;
}

// The expected filter of one row: radial distances from the centre, low-pass
// filtered as an open profile, the point moved along its radius.
Points Filtered(const Points& row, const std::array<double, 3>& centre, double perRevolution, double cutoff) {
  std::vector<double> x;
  for (const auto& p : row) x.push_back(std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]));
  std::vector<double> y(x.size());
  modFilters::RunLowPassFilter(modFilters::ButterworthCoefficients(perRevolution, cutoff), x, y, false);
  Points out;
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::array<double, 3> q{};
    for (int k = 0; k < 3; ++k) q[k] = centre[k] + y[i] * (row[i][k] - centre[k]) / x[i];
    out.push_back(q);
  }
  return out;
}

TEST_F(SphereScan, UndFiltersEveryRowAboutTheFittedCentreAndPostsIt) {
  SetMode(1);
  const Points row1 = RowPoints(true, 60, 3);
  const Points row2 = RowPoints(false, 50, 3.6);
  Prefix("K1 0.01 | CQ S,0.0").Points(row1);
  Prefix("K1 0.01 | CQ S,-1.0").Points(row2);
  const std::array<double, 3> fitted{10.001, 19.999, 30.002};
  host_.On("BS").s = {{{2, 0}, fitted[0]}, {{3, 0}, fitted[1]}, {{4, 0}, fitted[2]}};
  Run("EXT,0.2,2,10,20,30,0,0,1,20,0,und,15");

  // After the retreat: the fit, its hand-over, the buffer cleared and one
  // batch of points a row; the filter turned the controller's filter off.
  const QStringList posted = PostedWithoutBatches();
  const QStringList tail = QStringList{"DW | IM", "VM 10.0,30.9,42.0,0.000000,0.000000,1.000000", "BS", "PO D", "CB",
                                       "<BM batch>", "<BM batch>"} +
                           RestorePart(true);
  ASSERT_GE(posted.size(), tail.size());
  EXPECT_EQ(Listed(posted.mid(posted.size() - tail.size())), Listed(tail));
  EXPECT_EQ(posted.mid(11, 1), QStringList{"FS 0"});

  // 2 pi R / b = 314.16 points a turn: 314.
  Points expected = Filtered(row1, fitted, 314, 15);
  const Points second = Filtered(row2, fitted, 314, 15);
  expected.insert(expected.end(), second.begin(), second.end());
  const Points written = scan::ReadPointFile(install_.File("tmpFltrData.csv"));
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(written[i][k], expected[i][k], 1e-12) << i;
  }
  // The batches carry the same points, row by row, in general number text.
  QStringList batches;
  for (const QString& text : host_.Posted()) {
    if (text.startsWith("BM ")) batches << text;
  }
  ASSERT_EQ(batches.size(), 2);
  EXPECT_EQ(batches[0].split(test::kBatchSeparator).size(), 60);
  EXPECT_EQ(batches[1].split(test::kBatchSeparator).size(), 50);
  EXPECT_EQ(batches[0].split(test::kBatchSeparator)[0].toStdString(),
            "BM " + support::GeneralText(expected[0][0]) + "," + support::GeneralText(expected[0][1]) + "," +
                support::GeneralText(expected[0][2]));
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

TEST_F(SphereScan, ARowScannedAgainIsFilteredWithAllItsPoints) {
  SetMode(1);
  // Row 1 breaks off after 20 points and is tracked again with 60; row 2
  // has 50. Every point of the file is filtered and posted, row by row.
  Prefix("K1 0.01 | CQ S,0.0").Points(RowPoints(true, 20, 3));
  Prefix("K1 0.01 | CQ S,0.0").scanDeflectStatus = 2;
  Prefix("K1 0.01 | TM").Points(RowPoints(true, 60, 3));
  Prefix("K1 0.01 | TM").scanDeflectStatus = 1;
  Prefix("K1 0.01 | CQ S,-1.0").Points(RowPoints(false, 50, 3.6));
  Prefix("K1 0.01 | CQ S,-1.0").scanDeflectStatus = 1;
  host_.On("IM").s = {{{2, 0}, 11.0}, {{3, 0}, 20.0}, {{4, 0}, 40.5}};
  host_.On("BS").s = {{{2, 0}, 10.0}, {{3, 0}, 20.0}, {{4, 0}, 30.0}};
  Run("EXT,0.2,2,10,20,30,0,0,1,20,0,UND,15");

  QList<int> batchSizes;
  for (const QString& text : host_.Posted()) {
    if (text.startsWith("BM ")) batchSizes << static_cast<int>(text.split(test::kBatchSeparator).size());
  }
  EXPECT_EQ(batchSizes, (QList<int>{80, 50}));
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpFltrData.csv")).size(), 130u);
}

TEST_F(SphereScan, OnlyThirteenFieldsCanAskForTheFilter) {
  for (const char* instruction :
       {"EXT,0.2,1,10,20,30,0,0,1,20,0,UND", "EXT,0.2,1,10,20,30,0,0,1,20,0,UND,15,1"}) {
    SCOPED_TRACE(instruction);
    host_.ClearRecord();
    SetMode(1);
    Run(instruction);
    EXPECT_FALSE(host_.Posted().contains("BS"));
    EXPECT_FALSE(host_.Posted().contains("FS 0"));
  }
}

// The system's message box that the filter shows its error in: its text and
// icon, closed with its OK button.
struct ShownBox {
  QString text;
  QString icon;
  int shown = 0;
};

TEST_F(SphereScan, AFilterErrorIsShownInTheMessageBoxAndTheScanEndsNormally) {
  SetMode(1);
  Prefix("K1 0.01 | CQ").Points(RowPoints(true, 30, 6));
  host_.On("BS").s = {{{2, 0}, 10.0}, {{3, 0}, 20.0}, {{4, 0}, 30.0}};
  ShownBox box;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* shown = qobject_cast<frmMessageBox*>(w);
      if (shown == nullptr || !shown->isVisible()) continue;
      ++box.shown;
      box.text = shown->lblMsg()->text();
      box.icon = shown->IconKey();
      shown->Buttons().value(0)->click();
    }
  });
  poll.start();
  // A break frequency above half the points a turn: no filter can be designed.
  Run("EXT,0.2,1,10,20,30,0,0,1,20,0,UND,200");
  poll.stop();

  EXPECT_EQ(box.shown, 1);
  EXPECT_TRUE(box.text.startsWith("The filter cutoff")) << box.text.toStdString();
  EXPECT_TRUE(box.text.endsWith(": 5")) << box.text.toStdString();
  EXPECT_EQ(box.icon, "Critical");
  const QStringList posted = host_.Posted();
  const QStringList tail = QStringList{"BS", "PO D"} + RestorePart(true);
  ASSERT_GE(posted.size(), tail.size());
  EXPECT_EQ(Listed(posted.mid(posted.size() - tail.size())), Listed(tail));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

}  // namespace
