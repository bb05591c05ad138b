// The line scan against the scripted host: exact command transcripts for each
// pass mode, a deflection fault and its recovery, off line, the RWC filter,
// and every way the scan ends early.
#include "scan/FormScanLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scan/LineScanFixture.h"
#include "support/TextRules.h"

namespace {

using ScanMath::Vector;
using scantest::LineScanFixture;
using scantest::Points;

using scantest::Lines;

// The line along X from the origin, 10 long, every 0.5, the probe on +Y.
const QString kAlongX = QStringLiteral("PX,0.5,0,0,0,10,0,0,+Y");
// The moves that start it: to the start, then pressed in by the deflection.
const QStringList kApproach{"BR", "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000", "WM X0.000,Y0.900,Z0.000",
                            "AS X,I0.5,USER"};
// The retreat from the probe's reported position (10, 0.9, 0).
const QStringList kRetreat{"BF", "IM", "VM 10.000,-0.100,0.000,0.000000,1.000000,0.000000"};

// Every test starts with the probe reported at (10, 0.9, 0). kRetreat's "VM 10.000,-0.100" is that
// position moved 1 against the +Y side.
class LineScan : public LineScanFixture {
 protected:
  void SetUp() override {
    LineScanFixture::SetUp();
    SetPosition(10, 0.9, 0);
  }
};

// --- The window ---------------------------------------------------------------

TEST_F(LineScan, WindowIsOffScreenWithItsCaption) {
  bool looked = false;
  // The window is checked while the first query, "AL", is waiting, because that is when it exists.
  // It must sit off screen to the left by exactly its frame width, with the post button hidden.
  Query("AL").whileWaiting = [&] {
    looked = true;
    auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Line Tracera");
    EXPECT_EQ(window->size(), QSize(207, 60));
    EXPECT_EQ(window->x(), -window->frameGeometry().width());
    EXPECT_FALSE(window->PostButton()->isVisible());
    EXPECT_EQ(window->AbortButton()->text(), "Abort Scan");
  };
  SetMode(1);
  Run(kAlongX);
  EXPECT_TRUE(looked);
  // The deflection trap is on for the scan and off after it.
  EXPECT_EQ(Common().trapWrites_, (std::vector<bool>{true, false}));
}

// --- Passes by mode -------------------------------------------------------------

struct ModeCase {
  const char* name;
  int mode;
  QStringList pass;
};

class LineScanModes : public LineScan, public ::testing::WithParamInterface<ModeCase> {};

// Prefix answers every command starting "AM " with the points. Each mode must post the approach,
// one pass and the retreat, copy the points unchanged to the file and raise no report.
TEST_P(LineScanModes, OnePassThenOffTheSurface) {
  SetMode(GetParam().mode);
  const Points points{{0, 0.01, 0}, {5, -0.02, 0}, {10, 0.005, 0}};
  Prefix("AM ").Points(points);
  Run(kAlongX);
  ExpectPosted(Whole(kApproach + GetParam().pass));
  EXPECT_EQ(scan::ScanPointCount(), 3);
  EXPECT_EQ(scantest::ReadText(install_.File("tmpScanData.csv")), Lines(points));
  EXPECT_TRUE(reports_.isEmpty());
}

// Each pass follows kApproach. In mode 1 the line is offset to Y 0.900 all the way to the end.
// Modes 0 and 2 aim at the end on the line itself (Y 0.000) and finish with "AD 0". Mode 2 first
// goes back to the start with a "VM". Mode 7 only repeats the pressed-in start.
INSTANTIATE_TEST_SUITE_P(Modes, LineScanModes,
                         ::testing::Values(
                             // Along the line offset by the probe radius less the deflection.
                             ModeCase{"StraightPass", 1, QStringList{"AM X10.000,Y0.900,Z0.000 | RN 0"} + kRetreat},
                             // Tracking along the surface towards the end point.
                             ModeCase{"Tracking", 0,
                                      QStringList{"AK 0.000000,-1.000000,0.000000", "AS X,I0.5,USER",
                                                  "AM X10.000,Y0.000,Z0.000 | RN 0", "AD 0"} +
                                          kRetreat},
                             // Back to the start first, then tracking.
                             ModeCase{"TrackingFromTheStart", 2,
                                      QStringList{"VM 0.000,0.000,0.000,0.000000,1.000000,0.000000",
                                                  "AK 0.000000,-1.000000,0.000000", "AS X,I0.5,USER",
                                                  "AM X10.000,Y0.000,Z0.000 | RN 0", "AD 0"} +
                                          kRetreat},
                             // A mode the scan has no pass for moves to the pressed-in start.
                             ModeCase{"UnknownMode", 7, QStringList{"AM X0.000,Y0.900,Z0.000 | RN 0"} + kRetreat}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a status of 2 from the straight pass, the scan leaves the surface from where "IM" says the
// probe stopped: (4, 0.9, 0) gives "VM 4.000,-0.100". It then returns to the start and tracks.
// OnAgain gives the second "IM" (10, 0, 0), so the final retreat is "VM 10.000,-1.000".
TEST_F(LineScan, DeflectionFaultIsRecoveredWithATrackingPass) {
  SetMode(1);
  // The straight pass goes wrong half way; the host asks for mode 2.
  host_.On("AM X10.000,Y0.900,Z0.000 | RN 0").Points({{0, 0, 0}, {0.5, 0, 0}}).scanDeflectStatus = 2;
  host_.On("AM X10.000,Y0.000,Z0.000 | RN 0").Points({{0, 0.001, 0}, {5, 0.002, 0}, {10, 0.003, 0}}).scanDeflectStatus =
      1;
  host_.On("IM").s = {{{2, 0}, 4.0}, {{3, 0}, 0.9}, {{4, 0}, 0.0}};
  host_.OnAgain("IM").s = {{{2, 0}, 10.0}, {{3, 0}, 0.0}, {{4, 0}, 0.0}};
  Run(kAlongX);
  ExpectPosted(
      Whole(kApproach + QStringList{"AM X10.000,Y0.900,Z0.000 | RN 0",
                                    // off the surface where the probe stopped, and back to the start
                                    "IM", "VM 4.000,-0.100,0.000,0.000000,1.000000,0.000000",
                                    "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000",
                                    // the tracking pass
                                    "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000", "AK 0.000000,-1.000000,0.000000",
                                    "AS X,I0.5,USER", "AM X10.000,Y0.000,Z0.000 | RN 0", "AD 0", "BF", "IM",
                                    "VM 10.000,-1.000,0.000,0.000000,1.000000,0.000000"}));
  // The points of both passes, in order, in one file.
  EXPECT_EQ(scantest::ReadText(install_.File("tmpScanData.csv")),
            Lines({{0, 0, 0}, {0.5, 0, 0}, {0, 0.001, 0}, {5, 0.002, 0}, {10, 0.003, 0}}));
  // The file gathers all five points from both passes, but the count reports only the 3 from the
  // tracking pass.
  EXPECT_EQ(scan::ScanPointCount(), 3);
}

// A pass with status 1102 and deflect state 0 writes none of its points. The scan still retreats
// from the SetUp position and moves on to the tracking pass, so the file holds only {2,2,2}.
TEST_F(LineScan, APassThatFailsGivesNoPointsAndTheScanGoesOn) {
  SetMode(1);
  test::Answer& failed = host_.On("AM X10.000,Y0.900,Z0.000 | RN 0");
  failed.Points({{1, 1, 1}});
  failed.s0 = 1102;
  failed.scanDeflectStatus = 0;
  host_.On("AM X10.000,Y0.000,Z0.000 | RN 0").Points({{2, 2, 2}}).scanDeflectStatus = 1;
  Run(kAlongX);
  ExpectPosted(
      Whole(kApproach +
            QStringList{"AM X10.000,Y0.900,Z0.000 | RN 0", "IM", "VM 10.000,-0.100,0.000,0.000000,1.000000,0.000000",
                        "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000", "AK 0.000000,-1.000000,0.000000",
                        "AS X,I0.5,USER", "AM X10.000,Y0.000,Z0.000 | RN 0", "AD 0"} +
            kRetreat));
  EXPECT_EQ(scantest::ReadText(install_.File("tmpScanData.csv")), Lines({{2, 2, 2}}));
}

// Every pass returns state 3, so the straight pass is repeated up to kMaxPasses times, each repeat
// preceded by retreat and return. The filter was requested with "RWC", yet "B2 +Y" is never posted
// and no filtered file is made.
TEST_F(LineScan, AHostThatKeepsReportingAnUnknownStateEndsTheScanAfterItsLastPass) {
  SetMode(1);
  Prefix("AM ").scanDeflectStatus = 3;
  Prefix("AM ").Points({{1, 0, 0}});
  SetFittedLine("B2 +Y", {0, 0, 0}, {1, 0, 0});
  Run(kAlongX + ",RWC,2.5");
  QStringList body{"FS 0"};
  body += kApproach;
  body << "AM X10.000,Y0.900,Z0.000 | RN 0";
  for (int pass = 2; pass <= scan::FormScanLine::kMaxPasses; ++pass) {
    body << "IM"
         << "VM 10.000,-0.100,0.000,0.000000,1.000000,0.000000"
         << "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000"
         << "AM X10.000,Y0.900,Z0.000 | RN 0";
  }
  // No tracking pass ended it and nothing is filtered.
  body += kRetreat;
  ExpectPosted(Whole(body, true));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(install_.File("tmpFltrData.csv"))));
}

// --- Off line ---------------------------------------------------------------------

TEST_F(LineScan, OfflineOnePassPostsTheNominalEnds) {
  // Off line, "AM" is posted in one batch with "BM" lines for the nominal start and end, and no
  // points are written. Side -X gives the normal (−1,0,0) and a pressed-in start of 1.5 − 0.9 =
  // 0.6. The retreat moves +1 in X from the reported (10, 0.9, 0).
  SetMode(1);
  Common().mpOnline_ = false;
  Common().scanDeflectStatus_ = 2;  // not looked at off line
  Run("PY,2,1.5,-2,3,1.5,8,3,-X");
  ExpectPosted(Whole({"BR", "VM 1.500,-2.000,3.000,-1.000000,0.000000,0.000000", "WM X0.600,Y-2.000,Z3.000",
                      "AS Y,I2,USER", "AM X0.600,Y8.000,Z3.000 | BM 1.500,-2.000,3.000 | BM 1.500,8.000,3.000", "BF",
                      "IM", "VM 11.000,0.900,0.000,-1.000000,0.000000,0.000000"}));
  EXPECT_EQ(scantest::ReadText(install_.File("tmpScanData.csv")), "");
}

// With no scanned points, the fit and "PO D" are still posted, but no batch follows and no
// filtered file is created.
TEST_F(LineScan, OfflineFilterFindsNoPointsAndPostsNothing) {
  SetMode(1);
  Common().mpOnline_ = false;
  SetFittedLine("B2 +Y", {0, 0, 0}, {1, 0, 0});
  Run(kAlongX + ",RWC,2.5");
  ExpectPosted(Whole(QStringList{"FS 0"} + kApproach +
                         QStringList{"AM X10.000,Y0.900,Z0.000 | BM 0.000,0.000,0.000 | BM 10.000,0.000,0.000"} +
                         kRetreat + QStringList{"B2 +Y", "PO D"},
                     true));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(install_.File("tmpFltrData.csv"))));
}

// --- Probe direction -------------------------------------------------------------

struct SideCase {
  const char* name;
  long s1, s2, s3;
  const char* instruction;
  const char* approach;  // the first "VM " of the scan
};

class LineScanSides : public LineScan, public ::testing::WithParamInterface<SideCase> {};

// The three plane selectors come from the case. Only the first "VM" of the transcript is compared,
// at the index the case struct names.
TEST_P(LineScanSides, ProbeWorksFromTheSideAcrossTheLineInThePlane) {
  Common().s1_ = static_cast<int>(GetParam().s1);
  Common().s2_ = static_cast<int>(GetParam().s2);
  Common().s3_ = static_cast<int>(GetParam().s3);
  SetMode(1);
  Run(QString::fromLatin1(GetParam().instruction));
  ASSERT_GT(host_.Posted().size(), 8);
  EXPECT_EQ(host_.Posted()[8].toStdString(), GetParam().approach);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, LineScanSides,
    ::testing::Values(
        SideCase{"PlusY", 2, 3, 4, "PX,0.5,0,0,0,10,0,0,+Y", "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000"},
        SideCase{"MinusY", 2, 3, 4, "PX,0.5,0,0,0,10,0,0,-Y", "VM 0.000,0.000,0.000,0.000000,-1.000000,0.000000"},
        SideCase{"LowerCaseY", 2, 3, 4, "PX,0.5,0,0,0,10,0,0,y", "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000"},
        // Sides along the line or the plane normal give the reversed cross direction.
        SideCase{"AlongTheLine", 2, 3, 4, "PX,0.5,0,0,0,10,0,0,X", "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000"},
        SideCase{"AlongTheNormal", 2, 3, 4, "PX,0.5,0,0,0,10,0,0,Z", "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000"},
        // In the Z-X plane a line along X is probed from +Z or -Z.
        SideCase{"PlaneZXPlusZ", 4, 2, 3, "PX,0.5,0,0,0,10,0,0,+Z", "VM 0.000,0.000,0.000,0.000000,0.000000,1.000000"},
        SideCase{"PlaneZXMinusZ", 4, 2, 3, "PX,0.5,0,0,0,10,0,0,-Z",
                 "VM 0.000,0.000,0.000,0.000000,0.000000,-1.000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Ends before any command, or after the save ------------------------------------

struct EarlyEndCase {
  const char* name;
  const char* instruction;
  bool saves;  // the settings are saved and restored, nothing moves
  bool fsZero;
};

class LineScanEarlyEnds : public LineScan, public ::testing::WithParamInterface<EarlyEndCase> {};

// Instructions that fail to parse post nothing at all. The others save and restore the settings
// without moving: start equal to end, a line shorter than two increments (12 > 10), or a negative
// increment. When a filter is requested, "FS 0" is posted as well.
TEST_P(LineScanEarlyEnds, NothingMoves) {
  SetMode(1);
  Run(QString::fromLatin1(GetParam().instruction));
  if (!GetParam().saves) {
    ExpectPosted(QStringList{});
    return;
  }
  ExpectPosted(Whole(GetParam().fsZero ? QStringList{"FS 0"} : QStringList{}, GetParam().fsZero));
  EXPECT_TRUE(reports_.isEmpty());
  EXPECT_TRUE(boxes_.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, LineScanEarlyEnds,
    ::testing::Values(EarlyEndCase{"EightFields", "PX,0.5,0,0,0,10,0,0", false, false},
                      EarlyEndCase{"UnknownPacing", "PA,0.5,0,0,0,10,0,0,+Y", false, false},
                      EarlyEndCase{"ZeroIncrement", "PX,0,0,0,0,10,0,0,+Y", false, false},
                      EarlyEndCase{"UnknownSide", "PX,0.5,0,0,0,10,0,0,+W", false, false},
                      EarlyEndCase{"StartIsEnd", "PX,0.5,3,3,3,3,3,3,+Y", true, false},
                      EarlyEndCase{"ShorterThanTwoIncrements", "PX,6,0,0,0,10,0,0,+Y", true, false},
                      EarlyEndCase{"NegativeIncrement", "PX,-0.5,0,0,0,10,0,0,+Y", true, false},
                      EarlyEndCase{"ShortWithFilter", "PX,6,0,0,0,10,0,0,+Y,RWC,20", true, true},
                      // A cutoff that is no number ends the scan before "FS 0".
                      EarlyEndCase{"CutoffNoNumber", "PX,0.5,0,0,0,10,0,0,+Y,RWC,abc", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// If "AS " is refused with 1003, the transcript stops right after the approach's "AS", with no
// pass and no retreat.
TEST_F(LineScan, ARefusedSetUpEndsTheScan) {
  SetMode(1);
  Prefix("AS ").s0 = 1003;
  Run(kAlongX);
  ExpectPosted(Whole(kApproach));
}

TEST_F(LineScan, NoDeflectionMeansNoTrackToleranceAndNoTrackValuesRestored) {
  Query("KD").s7 = 0;
  SetMode(1);
  Run(kAlongX);
  ExpectPosted((QStringList{"AL", "PR", "FS", "KD", "TU", "TV", "BR", "VM 0.000,0.000,0.000,0.000000,1.000000,0.000000",
                            "WM X0.000,Y1.000,Z0.000", "AS X,I0.5,USER", "AM X10.000,Y1.000,Z0.000 | RN 0", "BF", "IM",
                            "VM 10.000,-0.100,0.000,0.000000,1.000000,0.000000", "BF"}));
}

// --- The filter request -----------------------------------------------------------

struct RequestCase {
  const char* name;
  const char* tail;
  bool filters;
};

class LineScanFilterRequest : public LineScan, public ::testing::WithParamInterface<RequestCase> {};

// The filter turns on only with exactly eleven fields and the keyword RWC in any case. The sign of
// it is "FS 0" at index 7 and "B2 +Y" somewhere in the transcript.
TEST_P(LineScanFilterRequest, OnlyElevenFieldsWithRWC) {
  SetMode(1);
  Run(kAlongX + QString::fromLatin1(GetParam().tail));
  ASSERT_GT(host_.Posted().size(), 7);
  EXPECT_EQ(host_.Posted()[7] == "FS 0", GetParam().filters);
  EXPECT_EQ(host_.Posted().contains("B2 +Y"), GetParam().filters);
}

INSTANTIATE_TEST_SUITE_P(Fields, LineScanFilterRequest,
                         ::testing::Values(RequestCase{"UpperCase", ",RWC,2.5", true},
                                           RequestCase{"MixedCase", ",rWc,2.5", true},
                                           RequestCase{"TenFields", ",RWC", false},
                                           RequestCase{"TwelveFields", ",RWC,2.5,1", false},
                                           RequestCase{"OtherKeyword", ",UND,2.5", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The filter worked out independently: coefficients of the second-order
// low-pass for samples every l with cutoff wavelength w, the recursion from
// its steady state, each point moved across the line by the change of its
// deviation.
Points ReferenceFilter(const Points& points, const ScanMath::Vector& l0, const ScanMath::Vector& v, double l,
                       double w) {
  // Here K = tan(π·l/w). For l = 0.5 and w = 2.5, K = tan 36° ≈ 0.7265 and q ≈ 2.555, so c0 ≈
  // 0.207, c1 ≈ 0.413, c3 ≈ 0.196 and c4 ≈ −0.370. The steady-state gain (c0+c1+c2)/(1+c4+c3)
  // comes out as 1.
  const double pi = 4 * std::atan(1.0);
  const double K = std::tan(pi * l / w);
  const double q = 1 + std::sqrt(2.0) * K + K * K;
  const double c0 = K * K / q, c1 = 2 * K * K / q, c2 = K * K / q;
  const double c3 = (1 - std::sqrt(2.0) * K + K * K) / q, c4 = (2 * K * K - 2) / q;
  const std::size_t n = points.size();
  std::vector<double> d(n + 4), y(n + 4);  // index j + 3 holds sample j, j from -3
  for (std::size_t j = 1; j <= n; ++j) {
    const ScanMath::Vector& p = points[j - 1];
    // Each deviation is the signed distance of the point from l0 along v. The reference relies on
    // v being of unit length.
    d[j + 3] = v[0] * (p[0] - l0[0]) + v[1] * (p[1] - l0[1]) + v[2] * (p[2] - l0[2]);
  }
  // Samples −3 to 0 repeat the first deviation, and y[0], y[1] start at that same value. With a
  // gain of 1, a constant input therefore passes through with no start-up transient.
  for (int j = 0; j <= 3; ++j) d[static_cast<std::size_t>(j)] = d[4];
  y[0] = y[1] = d[4];
  // The recursion starts at index 2, so the padded samples also run through the filter before
  // sample 1 at index 4.
  for (std::size_t j = 2; j < n + 4; ++j) {
    y[j] = c0 * d[j - 2] + c1 * d[j - 1] + c2 * d[j] - c3 * y[j - 2] - c4 * y[j - 1];
  }
  Points out;
  for (std::size_t j = 1; j <= n; ++j) {
    const ScanMath::Vector& p = points[j - 1];
    // Each point moves along v by the filtered deviation minus the raw one. A row with constant
    // deviation therefore gets s = 0.
    const double s = y[j + 3] - d[j + 3];
    out.push_back({p[0] + s * v[0], p[1] + s * v[1], p[2] + s * v[2]});
  }
  return out;
}

TEST_F(LineScan, FilterPostsEveryPointMovedAcrossTheFittedLine) {
  SetMode(1);
  Points points;
  for (int i = 0; i <= 20; ++i) points.push_back({0.5 * i, 0.002 * std::sin(i * 1.3) + 0.0001 * i, 0.25});
  Prefix("AM ").Points(points);
  // A line slightly off the X axis, its direction not of unit length.
  SetFittedLine("B2 +Y", {5, 0.001, 0.25}, {2, 0.0004, 0});
  Run(kAlongX + ",RWC,2.5");

  const double length = std::sqrt(2.0 * 2.0 + 0.0004 * 0.0004 + 0.0);
  const ScanMath::Vector u{2 / length, 0.0004 / length, 0};
  // Across the line, on the side of +Y, in the plane of the line and the side.
  const double across = std::sqrt(u[1] * u[1] + u[0] * u[0] + 0.0);
  const ScanMath::Vector v{-u[1] / across, u[0] / across, 0};
  // The filter starts from the points as the scan-data file holds them.
  const Points written = scan::ReadPointFile(install_.File("tmpScanData.csv"));
  ASSERT_EQ(written.size(), points.size());
  const Points expected = ReferenceFilter(written, {5, 0.001, 0.25}, v, 0.5, 2.5);
  // The filtered points are posted as one "CB" batch with one "BM" per point, printed in general
  // format and joined by the host's batch separator.
  QStringList batch{"CB"};
  for (const ScanMath::Vector& q : expected) {
    batch << QString::fromStdString("BM " + support::GeneralText(q[0]) + "," + support::GeneralText(q[1]) + "," +
                                    support::GeneralText(q[2]));
  }
  ExpectPosted(Whole(QStringList{"FS 0"} + kApproach + QStringList{"AM X10.000,Y0.900,Z0.000 | RN 0"} + kRetreat +
                         QStringList{"B2 +Y", "PO D", batch.join(test::kBatchSeparator)},
                     true));
  EXPECT_EQ(scantest::ReadText(install_.File("tmpFltrData.csv")), Lines(expected));
  EXPECT_EQ(scantest::ReadText(install_.File("tmpScanData.csv")), Lines(points));
  EXPECT_TRUE(boxes_.isEmpty());
}

// Points parallel to the fitted line at 0.75 all have the same deviation, so X and Z come back
// exactly and Y within 1e-12.
TEST_F(LineScan, AStraightRowOfPointsStaysWhereItWas) {
  SetMode(1);
  Points points;
  for (int i = 0; i <= 20; ++i) points.push_back({0.5 * i, 0.75, 0});
  Prefix("AM ").Points(points);
  SetFittedLine("B2 +Y", {0, 0, 0}, {1, 0, 0});
  Run(kAlongX + ",RWC,2.5");
  const Points filtered = scan::ReadPointFile(install_.File("tmpFltrData.csv"));
  ASSERT_EQ(filtered.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(filtered[i][0], points[i][0]);
    EXPECT_NEAR(filtered[i][1], 0.75, 1e-12);
    EXPECT_EQ(filtered[i][2], 0);
  }
}

// When the fit is refused with 1202, nothing follows "B2 +Y": no "PO D", no filtered file and no
// error box.
TEST_F(LineScan, ARefusedFitPostsNothing) {
  SetMode(1);
  Prefix("AM ").Points({{0, 0, 0}, {5, 0.001, 0}, {10, 0, 0}});
  Query("B2 +Y").s0 = 1202;
  Run(kAlongX + ",RWC,2.5");
  ExpectPosted(Whole(QStringList{"FS 0"} + kApproach + QStringList{"AM X10.000,Y0.900,Z0.000 | RN 0"} + kRetreat +
                         QStringList{"B2 +Y"},
                     true));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(install_.File("tmpFltrData.csv"))));
  EXPECT_TRUE(boxes_.isEmpty());
}

// A fitted line along Y, the same as the +Y side, leaves no direction across it. "PO D" is posted,
// then nothing else, and no file is made.
TEST_F(LineScan, AFitAlongTheSideHasNothingAcrossItAndPostsNothing) {
  SetMode(1);
  Prefix("AM ").Points({{0, 0, 0}, {5, 0.001, 0}, {10, 0, 0}});
  SetFittedLine("B2 +Y", {0, 0, 0}, {0, 1, 0});
  Run(kAlongX + ",RWC,2.5");
  ExpectPosted(Whole(QStringList{"FS 0"} + kApproach + QStringList{"AM X10.000,Y0.900,Z0.000 | RN 0"} + kRetreat +
                         QStringList{"B2 +Y", "PO D"},
                     true));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(install_.File("tmpFltrData.csv"))));
}

struct FilterErrorCase {
  const char* name;
  const char* cutoff;
  const char* message;
};

class LineScanFilterErrors : public LineScan, public ::testing::WithParamInterface<FilterErrorCase> {};

// A bad cutoff is found only after the fit and "PO D", so those are still posted. The message goes
// to a single box with the Critical icon.
TEST_P(LineScanFilterErrors, ShownInTheErrorBoxAndNothingPosted) {
  SetMode(1);
  Prefix("AM ").Points({{0, 0, 0}, {5, 0.001, 0}, {10, 0, 0}});
  SetFittedLine("B2 +Y", {0, 0, 0}, {1, 0, 0});
  Run(kAlongX + ",RWC," + QString::fromLatin1(GetParam().cutoff));
  ExpectPosted(Whole(QStringList{"FS 0"} + kApproach + QStringList{"AM X10.000,Y0.900,Z0.000 | RN 0"} + kRetreat +
                         QStringList{"B2 +Y", "PO D"},
                     true));
  EXPECT_EQ(boxes_, QStringList{QString::fromLatin1(GetParam().message)});
  EXPECT_EQ(boxIcons_, QStringList{"Critical"});
}

// With an increment of 0.5, a cutoff of 1 is exactly two increments and is refused, and so is any
// negative cutoff. A zero cutoff reports division by zero instead.
INSTANTIATE_TEST_SUITE_P(
    Cutoffs, LineScanFilterErrors,
    ::testing::Values(
        // Waves of two increments and shorter cannot be told apart at that spacing.
        FilterErrorCase{"TwoIncrements", "1", "5: The cutoff wavelength must be longer than two point increments"},
        FilterErrorCase{"Negative", "-2.5", "5: The cutoff wavelength must be longer than two point increments"},
        FilterErrorCase{"Zero", "0", "11: Division by zero"}),
    [](const auto& info) { return std::string(info.param.name); });

// An optional sign followed by a single axis letter, in any case, is accepted. Any other text
// returns false and leaves the vector at its sentinel (7,7,7).
TEST(LineSides, AxisVectorFromName) {
  struct Case {
    const char* text;
    ScanMath::Vector v;
  };
  for (const Case& c : {Case{"X", {1, 0, 0}}, Case{"+x", {1, 0, 0}}, Case{"-X", {-1, 0, 0}}, Case{"y", {0, 1, 0}},
                        Case{"+Y", {0, 1, 0}}, Case{"-y", {0, -1, 0}}, Case{"Z", {0, 0, 1}}, Case{"+Z", {0, 0, 1}},
                        Case{"-Z", {0, 0, -1}}}) {
    ScanMath::Vector v{7, 7, 7};
    EXPECT_TRUE(scan::FormScanLine::AxisVectorFromName(c.text, v)) << c.text;
    EXPECT_EQ(v, c.v) << c.text;
  }
  for (const char* text : {"", "XY", " X", "+-X", "W", "1"}) {
    ScanMath::Vector v{7, 7, 7};
    EXPECT_FALSE(scan::FormScanLine::AxisVectorFromName(text, v)) << text;
    EXPECT_EQ(v, (ScanMath::Vector{7, 7, 7})) << text;
  }
}

}  // namespace
