// The cylinder scan against the scripted host: exact transcripts of its
// levels, pass modes, recovery, offline run and filter, and every way it
// ends early.
#include "scan/FormScanCylinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/TextRules.h"

#include "scan/LevelScanFixture.h"

namespace {

using scantest::LevelScanFixture;
using scantest::Points;

class CylinderScan : public LevelScanFixture {
 protected:
  void Run(const QString& instruction) { RunScan("ScanCylinder", instruction); }
};

// A shaft of diameter 20 on the Z axis, two levels 10 apart, a point every
// 10 degrees on the probe-centre circle of radius 10.89893878.
constexpr const char* kShaft = "EXT,PA,10,2,0,0,0,0,0,1,20,10,0";

TEST_F(CylinderScan, TwoLevelsOfCirclePassesRunBackAndForth) {
  SetMode(1);
  Run(kShaft);
  EXPECT_EQ(Transcript(),
            Lines(WholeScan({"FS 0",
                       // level 0, approached from beyond the last level
                       "KD 0.1", "BR", "CU", "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000",
                       "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "K1 0.01", "WM X10.899,Y0.000,Z0.000",
                       "AS S,I1.89981020906431,USER",
                       "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,0.000,10.89893878,0,360"
                       " | RN 0",
                       "BF", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000",
                       // level 1, the other way round
                       "KD 0.1", "BR", "CU", "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000", "K1 0.01",
                       "WM X10.899,Y0.000,Z10.000", "AS S,I1.89981020906431,USER",
                       "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,10.000,10.89893878,0,-360"
                       " | RN 0",
                       "BF", "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000",
                       // off along the axis
                       "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000"},
                      true)));
}

}  // namespace

namespace {

TEST_F(CylinderScan, DeflectionFaultRecoversToTheStartAndTracksTheLevelAgain) {
  // Level 0: a circle pass that the probe loses at 90 degrees (deflection
  // state 2: track back from the start); level 1: a tracking pass at once.
  Query("SD").s7 = 7;
  Prefix("AS ").s7 = 1;
  host_.OnPrefixAgain("AS ").s7 = 1;  // the set-up again, inside the tracking pass
  host_.OnPrefixAgain("AS ").s7 = 0;  // level 1
  const Points circle{{10.9, 0, 0}, {7.7, 7.7, 0}, {0, 10.9, 0}};
  Prefix("CQ S,").Points(circle).scanDeflectStatus = 2;
  const Points track{{10.9, 0, 0}, {0, 10.9, 0}, {-10.9, 0, 0}, {0, -10.9, 0}};
  Prefix("TM ").Points(track).scanDeflectStatus = 1;
  Query("IM").s = {{{2, 0}, 0}, {{3, 0}, 10.9}, {{4, 0}, 0.2}};
  Run(kShaft);

  EXPECT_EQ(Transcript(),
            Lines(WholeScan(
                {"FS 0", "KD 0.1", "BR", "CU", "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000",
                 "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "K1 0.01", "WM X10.899,Y0.000,Z0.000",
                 "AS S,I1.89981020906431,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,0.000,10.89893878,0,360"
                 " | RN 0",
                 // off the surface where the probe stopped, into the level's plane
                 "IM", "VM 0.000,9.900,0.200,0.000000,1.000000,0.000000",
                 "VM 0.000,9.900,0.000,0.000000,1.000000,0.000000",
                 // clear of the surface round the axis back to the start
                 "VM 0.000,9.900,0.000,0.000,1.000,0.000 | DW | TU 1.000,2.000,3.000 | SD 10 | "
                 "CW S,0.000,0.000,1.000,0.000,1.000,0.000,0.000,0.000,0.000,11.9,0,-90.5816781953378 | SD 7",
                 "TT 0.01,0.01,0.01", "VM 10.000,0.000,0.000,1.000,0.000,0.000",
                 // mode 2: a tracking pass from the start point
                 "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "KD 0.100265305", "K1 0.01",
                 "AK -1.000000,0.000000,0.000000", "AS S,I1.89981020906431,USER",
                 "TM +Y,0.000000,0.000000,1.000000 | RN 0", "AD", "BF",
                 "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000",
                 // level 1: mode 0, tracking the other way round
                 "KD 0.1", "BR", "CU", "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000", "K1 0.01",
                 "WM X10.899,Y0.000,Z10.000", "AS S,I1.89981020906431,USER", "KD 0.100265305", "K1 0.01",
                 "AK -1.000000,0.000000,0.000000", "AS S,I1.89981020906431,USER",
                 "TM -Y,0.000000,0.000000,1.000000 | RN 0", "AD", "BF",
                 "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000",
                 "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000"},
                true)));
  // The points of every pass, the cut one too, in the order measured.
  Points all = circle;
  all.insert(all.end(), track.begin(), track.end());
  all.insert(all.end(), track.begin(), track.end());
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpScanData.csv")), all);
  EXPECT_EQ(scan::ScanPointCount(), 4);
  // The moves whose outcome the scan reads itself go without error reports.
  QStringList unreported;
  for (int i = 0; i < host_.Posted().size(); ++i) {
    if (!host_.PostedErrorFlags()[static_cast<std::size_t>(i)]) unreported << host_.Posted()[i];
  }
  EXPECT_EQ(Lines(unreported),
            Lines({"VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "WM X10.899,Y0.000,Z0.000",
                   "AS S,I1.89981020906431,USER", "VM 10.000,0.000,0.000,1.000,0.000,0.000",
                   "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000", "WM X10.899,Y0.000,Z10.000",
                   "AS S,I1.89981020906431,USER"}));
}

}  // namespace

namespace {

TEST_F(CylinderScan, PartSweepAboutAStartPointTracksTheArcAndRepeatsItForAnUnknownMode) {
  // A bore, the sweep of 60 degrees centred on the direction of (0, 10, 5),
  // paced by distance on the nominal circle. Level 0 tracks (mode 0); level
  // 1 answers a mode the scan does not know, so the tracking command is sent
  // again as it was built.
  Prefix("AS ").s7 = 0;
  host_.OnPrefixAgain("AS ").s7 = 0;
  host_.OnPrefixAgain("AS ").s7 = 7;
  Run("INT,PS,1,2,0,0,0,0,0,1,20,10,60,0,10,5");
  const QString tm = "TM -X,0.000000,0.000000,1.000000,XI-10.000,YI0.000,ZI0.000 | RN 0";
  EXPECT_EQ(Transcript(),
            Lines(WholeScan({"FS 0", "KD 0.1", "BR", "CU", "VM 5.000,8.660,12.000,-0.500000,-0.866025,0.000000",
                             "VM 5.000,8.660,0.000,-0.500000,-0.866025,0.000000", "K1 0.01",
                             "WM X4.551,Y7.882,Z0.000", "AS S,I0.910106122,USER", "KD 0.100265305", "K1 0.01",
                             "AK 0.500000,0.866025,0.000000", "AS S,I0.910106122,USER", tm, "AD", "BF",
                             "VM -5.000,8.660,0.000,0.500000,-0.866025,0.000000",
                             // level 1 from 120 back to 60 degrees
                             "KD 0.1", "BR", "CU", "VM -5.000,8.660,10.000,0.500000,-0.866025,0.000000",
                             "K1 0.01", "WM X-4.551,Y7.882,Z10.000", "AS S,I0.910106122,USER", tm, "BF",
                             "VM 5.000,8.660,10.000,-0.500000,-0.866025,0.000000",
                             "VM 5.000,8.660,12.000,-0.500000,-0.866025,0.000000"},
                            true)));
}

}  // namespace

namespace {

// Posted requests with every "BM " point replaced by "BM".
QStringList WithoutPoints(const QStringList& posted) {
  QStringList out;
  for (const QString& text : posted) out << (text.startsWith("BM ") ? QStringLiteral("BM") : text);
  return out;
}

Points PostedPoints(const QStringList& posted) {
  Points points;
  for (const QString& request : posted) {
    for (const QString& text : request.split(test::kBatchSeparator)) {
      if (!text.startsWith("BM ") || text.startsWith("BM INTERNAL")) continue;
      const QStringList v = text.mid(3).split(',');
      points.push_back({v.value(0).toDouble(), v.value(1).toDouble(), v.value(2).toDouble()});
    }
  }
  return points;
}

void ExpectNear(const Points& actual, const Points& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[i][c], expected[i][c], tolerance) << "point " << i << " axis " << c;
  }
}

TEST_F(CylinderScan, OfflinePostsTheNominalPointsOfEveryLevelOneByOne) {
  // A point every 90 degrees: 2 pi Rp / c = 4.44, so 4 points a level.
  Common().mpOnline_ = false;
  SetMode(1);
  Run("EXT,PA,90,2,0,0,0,0,0,1,20,10,0");
  const QStringList bm{"BM", "BM", "BM", "BM"};
  EXPECT_EQ(Lines(WithoutPoints(host_.Posted())),
            Lines(WholeScan(QStringList{"FS 0", "KD 0.1", "BR", "CU",
                                        "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000",
                                        "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "K1 0.01",
                                        "WM X10.899,Y0.000,Z0.000", "AS S,I15.4134270381501,USER",
                                        "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,"
                                        "0.000,10.89893878,0,360"} +
                                bm +
                                QStringList{"BF", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "KD 0.1", "BR",
                                            "CU", "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000", "K1 0.01",
                                            "WM X10.899,Y0.000,Z10.000", "AS S,I15.4134270381501,USER",
                                            "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,"
                                            "10.000,10.89893878,0,-360"} +
                                bm +
                                QStringList{"BF", "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000",
                                            "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000"},
                            true)));
  // The nominal surface points from each level's start, every 90 degrees.
  const Points expected{{10, 0, 0},  {0, 10, 0},  {-10, 0, 0},  {0, -10, 0},
                        {10, 0, 10}, {0, 10, 10}, {-10, 0, 10}, {0, -10, 10}};
  ExpectNear(PostedPoints(host_.Posted()), expected, 1e-12);
  ExpectNear(scan::ReadPointFile(install_.File("tmpScanData.csv")), expected, 1e-12);
  EXPECT_EQ(scan::ScanPointCount(), 4);
}

TEST_F(CylinderScan, OfflinePartSweepRunningBackKeepsItsPointsOnTheSweep) {
  // 90 degrees about +Y, a point every 30 degrees: 3 points a level; the
  // second level starts at 135 degrees and steps back towards 45.
  Common().mpOnline_ = false;
  SetMode(1);
  Run("EXT,PA,30,2,0,0,0,0,0,1,20,10,90,0,10,0");
  const double s = std::sqrt(0.5) * 10;
  const double t = 10 * std::cos(75 * scantest::kDeg), u = 10 * std::sin(75 * scantest::kDeg);
  const Points expected{{s, s, 0}, {t, u, 0}, {-t, u, 0}, {-s, s, 10}, {-t, u, 10}, {t, u, 10}};
  ExpectNear(PostedPoints(host_.Posted()), expected, 1e-9);
}

// The reference filter: the closed-profile low-pass run written out, from rest.
std::vector<double> LowPass(const std::vector<double>& x, double rate, double cutoff, long m) {
  const double K = std::tan(std::numbers::pi * cutoff / rate);
  const double n = 1 + std::sqrt(2.0) * K + K * K;
  const double c0 = K * K / n, c1 = 2 * K * K / n, c2 = K * K / n;
  const double c3 = (1 - std::sqrt(2.0) * K + K * K) / n, c4 = (2 * K * K - 2) / n;
  const long N = static_cast<long>(x.size());
  std::vector<double> in, out;
  for (long i = -m - 3; i <= 0; ++i) in.push_back(x[static_cast<std::size_t>(N + i - 1)]);
  in.insert(in.end(), x.begin(), x.end());
  out.assign(in.size(), 0);
  // At rest on the first lead-in sample, as if it had seen that value for ever.
  out[0] = in[0];
  out[1] = c0 * in[0] + c1 * in[0] + c2 * in[1] - c3 * in[0] - c4 * in[0];
  for (std::size_t i = 2; i < in.size(); ++i) {
    out[i] = c0 * in[i - 2] + c1 * in[i - 1] + c2 * in[i] - c3 * out[i - 2] - c4 * out[i - 1];
  }
  return {out.end() - N, out.end()};
}

TEST_F(CylinderScan, UndulationFilterFitsTheAxisAndEachLevelAndPostsTheFilteredPoints) {
  // 4 points over the sweep (a point every 90 degrees), cutoff 1: a quarter
  // of the sampling rate. Each level measures 8 points about the fitted
  // centre (0.1, 0, h), alternately 0.01 in and out.
  SetMode(1);
  auto level = [](double z) {
    Points p;
    for (int j = 0; j < 8; ++j) {
      const double r = 10.9 + (j % 2 == 0 ? 0.01 : -0.01);
      p.push_back({0.1 + r * std::cos(45 * j * scantest::kDeg), r * std::sin(45 * j * scantest::kDeg), z});
    }
    return p;
  };
  const Points level0 = level(0), level1 = level(10);
  Prefix("CQ S,").Points(level0);
  host_.OnPrefixAgain("CQ S,").Points(level1);
  Query("BI 0,0,1").s = {{{14, 0}, 0}, {{15, 0}, 0}, {{16, 0}, 2}};
  Prefix("CB INTERNAL").s = {{{2, 0}, 0.1}, {{3, 0}, 0}, {{4, 0}, 0}};
  host_.OnPrefixAgain("CB INTERNAL").s = {{{2, 0}, 0.1}, {{3, 0}, 0}, {{4, 0}, 10}};
  Run("EXT,PA,90,2,0,0,0,0,0,1,20,10,0,UND,1");

  auto fitBatch = [](const Points& p) {
    QStringList batch{"CB INTERNAL"};
    for (const auto& q : p) {
      batch << QString::fromStdString("BM INTERNAL," + support::GeneralText(q[0]) + "," + support::GeneralText(q[1]) +
                                      "," + support::GeneralText(q[2]));
    }
    batch << "BC INTERNAL,V0,0,1";
    return batch.join(test::kBatchSeparator);
  };
  const QStringList posted = host_.Posted();
  const int bi = static_cast<int>(posted.indexOf("BI 0,0,1"));
  ASSERT_GT(bi, 0);
  // The retreat comes first, then the fits, the filtered points and the restore.
  EXPECT_EQ(posted[bi - 1], "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000");
  EXPECT_EQ(Lines(WithoutPoints(posted.mid(bi))),
            Lines(QStringList{"BI 0,0,1", "PO D", "CB", fitBatch(level0), "PO D", "BM", fitBatch(level1), "PO D", "BM"} +
                  RestorePart(true)));

  // Each level's distances from the fitted axis, filtered as a closed
  // profile with the lead-in of the first level (0.8 points: 1).
  Points expected;
  for (const Points* p : {&level0, &level1}) {
    std::vector<double> x;
    for (const auto& q : *p) x.push_back(std::hypot(q[0] - 0.1, q[1]));
    const std::vector<double> y = LowPass(x, 4, 1, 1);
    for (std::size_t j = 0; j < p->size(); ++j) {
      const auto& q = (*p)[j];
      expected.push_back({0.1 + (q[0] - 0.1) * y[j] / x[j], q[1] * y[j] / x[j], q[2]});
    }
  }
  ExpectNear(PostedPoints(posted), expected, 1e-12);
  ExpectNear(scan::ReadPointFile(install_.File("tmpFltrData.csv")), expected, 1e-12);
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(CylinderScan, AFilterThatCannotBeDesignedIsReportedAndTheScanStillEnds) {
  // A cutoff of 3 on 4 points over the sweep lies beyond half the sampling rate.
  AnswerMessageBoxes();
  SetMode(1);
  Prefix("CQ S,").Points({{10.9, 0, 0}, {0, 10.9, 0}, {-10.9, 0, 0}, {0, -10.9, 0}, {10.9, 0, 0}});
  Run("EXT,PA,90,2,0,0,0,0,0,1,20,10,0,UND,3");
  const QStringList posted = host_.Posted();
  const int bi = static_cast<int>(posted.indexOf("BI 0,0,1"));
  ASSERT_GT(bi, 0);
  EXPECT_EQ(Lines(posted.mid(bi)), Lines(QStringList{"BI 0,0,1", "PO D"} + RestorePart(true)));
  EXPECT_EQ(boxes_, QStringList{"The filter cutoff must lie between 0 and half the sampling rate: 5 [Critical]"});
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

}  // namespace

namespace {

// --- Instructions the scan does not take, and commands that fail -----------------

struct CylinderEndCase {
  const char* name;
  const char* instruction;
  const char* failing;  // a request the host fails (s0 = 5), or ""
  int failingPost;      // which post of that text fails (1 = the first)
  QStringList body;     // what is sent between the save and the restore; {"-"}: nothing at all
};

std::ostream& operator<<(std::ostream& os, const CylinderEndCase& c) { return os << c.name; }

class CylinderScanEnds : public CylinderScan, public ::testing::WithParamInterface<CylinderEndCase> {};

TEST_P(CylinderScanEnds, EndsAsTheInstructionOrTheHostSays) {
  const CylinderEndCase& c = GetParam();
  SetMode(1);
  if (*c.failing != '\0') {
    for (int i = 1; i < c.failingPost; ++i) host_.OnAgain(c.failing).s0 = 0;
    (c.failingPost == 1 ? host_.On(c.failing) : host_.OnAgain(c.failing)).s0 = 5;
  }
  Run(c.instruction);
  if (c.body == QStringList{"-"}) {
    EXPECT_EQ(Transcript(), Lines({}));
  } else {
    EXPECT_EQ(Transcript(), Lines(WholeScan(c.body, c.body.contains("FS 0"))));
  }
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

const QStringList kNothing{"-"};
const QStringList kLevel0Start{"FS 0", "KD 0.1", "BR", "CU", "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000",
                               "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CylinderScanEnds,
    ::testing::Values(
        CylinderEndCase{"TwelveFields", "EXT,PA,10,2,0,0,0,0,0,1,20,10", "", 0, kNothing},
        CylinderEndCase{"FourteenFields", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0,UND", "", 0, kNothing},
        CylinderEndCase{"SeventeenFields", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0,1,2,3,UND", "", 0, kNothing},
        CylinderEndCase{"NineteenFields", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0,1,2,3,UND,15,0", "", 0, kNothing},
        CylinderEndCase{"UnknownSide", "MID,PA,10,2,0,0,0,0,0,1,20,10,0", "", 0, kNothing},
        CylinderEndCase{"SideWithABlankBeforeItsComma", "EXT ,PA,10,2,0,0,0,0,0,1,20,10,0", "", 0, kNothing},
        CylinderEndCase{"PacingValueZero", "EXT,PA,0,2,0,0,0,0,0,1,20,10,0", "", 0, kNothing},
        CylinderEndCase{"OneLevel", "EXT,PA,10,1,0,0,0,0,0,1,20,10,0", "", 0, kNothing},
        CylinderEndCase{"NoLevels", "EXT,PA,10,0,0,0,0,0,0,1,20,10,0", "", 0, kNothing},
        CylinderEndCase{"HalfALevelRoundsToNone", "EXT,PA,10,0.5,0,0,0,0,0,1,20,10,0", "", 0, kNothing},
        CylinderEndCase{"AxisOfLengthTwo", "EXT,PA,10,2,0,0,0,0,0,2,20,10,0", "", 0, kNothing},
        CylinderEndCase{"AxisOfNoLength", "EXT,PA,10,2,0,0,0,0,0,0,20,10,0", "", 0, kNothing},
        CylinderEndCase{"BreakFrequencyNoNumber", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0,UND,abc", "", 0, kNothing},
        CylinderEndCase{"UnknownPacingAfterTheSave", "EXT,PX,10,2,0,0,0,0,0,1,20,10,0", "", 0, {}},
        CylinderEndCase{"SpacingOnACircleOfNoRadius", "EXT,PS,1,2,0,0,0,0,0,1,0,10,0", "", 0, {}},
        CylinderEndCase{"StartMoveFails", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0",
                "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", 1, kLevel0Start},
        CylinderEndCase{"ProbeCentreMoveFails", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0", "WM X10.899,Y0.000,Z0.000", 1,
                kLevel0Start + QStringList{"K1 0.01", "WM X10.899,Y0.000,Z0.000"}},
        CylinderEndCase{"SetUpFails", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0", "AS S,I1.89981020906431,USER", 1,
                kLevel0Start + QStringList{"K1 0.01", "WM X10.899,Y0.000,Z0.000", "AS S,I1.89981020906431,USER"}},
        CylinderEndCase{"EndOfLevelMoveFails", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0",
                "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", 2,
                kLevel0Start + QStringList{"K1 0.01", "WM X10.899,Y0.000,Z0.000", "AS S,I1.89981020906431,USER",
                                           "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,"
                                           "0.000,0.000,10.89893878,0,360 | RN 0",
                                           "BF", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000"}}),
    [](const ::testing::TestParamInfo<CylinderEndCase>& info) { return std::string(info.param.name); });

// --- Every length of instruction ------------------------------------------------------

struct LengthCase {
  const char* name;
  const char* instruction;
  bool filtered;
  const char* firstStart;  // the first level's start move
};

std::ostream& operator<<(std::ostream& os, const LengthCase& c) { return os << c.name; }

class CylinderScanLengths : public CylinderScan, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(CylinderScanLengths, ReadsItsOptionsFromTheFieldCount) {
  const LengthCase& c = GetParam();
  SetMode(1);
  Points level;
  for (int j = 0; j < 12; ++j) level.push_back({10.9 * std::cos(j * 0.5), 10.9 * std::sin(j * 0.5), 0});
  Prefix("CQ S,").Points(level);
  Query("BI 0,0,1").s = {{{14, 0}, 0}, {{15, 0}, 0}, {{16, 0}, 1}};
  Run(c.instruction);
  const QStringList posted = host_.Posted();
  EXPECT_EQ(posted.contains("BI 0,0,1"), c.filtered);
  EXPECT_EQ(posted[16].toStdString(), c.firstStart);
  EXPECT_EQ(posted.last(), "K1 0.02");
  if (c.filtered) {
    EXPECT_EQ(scan::ReadPointFile(install_.File("tmpFltrData.csv")).size(), 24u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CylinderScanLengths,
    ::testing::Values(
        LengthCase{"Thirteen", "EXT,PA,30,2,0,0,0,0,0,1,20,10,0", false,
                   "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000"},
        LengthCase{"FifteenWithTheFilter", "EXT,PA,30,2,0,0,0,0,0,1,20,10,0,und,2", true,
                   "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000"},
        LengthCase{"FifteenWithAnotherKeyword", "EXT,PA,30,2,0,0,0,0,0,1,20,10,0,SIG,2", false,
                   "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000"},
        // The sweep is centred on the direction of the start point.
        LengthCase{"SixteenWithAStartPoint", "EXT,PA,30,2,0,0,0,0,0,1,20,10,0,0,-10,0", false,
                   "VM 0.000,10.000,0.000,0.000000,1.000000,0.000000"},
        LengthCase{"EighteenWithBoth", "EXT,PA,30,2,0,0,0,0,0,1,20,10,180,0,-10,0,UND,2", true,
                   "VM -10.000,0.000,0.000,-1.000000,0.000000,0.000000"}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

}  // namespace
