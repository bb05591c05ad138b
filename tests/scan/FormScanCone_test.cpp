// The cone scan against the scripted host: exact transcripts of its levels
// with their own radius, deflection and spacing, the approach from either
// section, recovery, the offline run and the filter, and every way it ends
// early.
#include "scan/FormScanCone.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scan/LevelScanFixture.h"
#include "support/TextRules.h"

namespace {

using scantest::LevelScanFixture;
using scantest::Points;

// Sends every instruction of these tests to the scan registered as "ScanCone" through the
// fixture's RunScan, so each test only scripts the host and checks what was posted.
class ConeScan : public LevelScanFixture {
 protected:
  void Run(const QString& instruction) { RunScan("ScanCone", instruction); }
};

// An external cone on the Z axis narrowing from diameter 20 at the base to
// 10 at height 10: slope -0.5, levels at heights 0, 5 and 10 of nominal
// radius 10, 7.5 and 5, a point every 1 mm on a circle of radius 10.
TEST_F(ConeScan, LevelsTakeTheirOwnRadiusDeflectionAndSpacing) {
  SetMode(1);
  // Three levels over the length 10 lie 10 / (3 - 1) = 5 apart, at heights 0, 5 and 10. With slope
  // (10 - 20) / 2 / 10 = -0.5, their radii are 10, 7.5 and 5. The surface normal is (1, 0.5) over
  // sqrt(1.25), which gives 0.894427 and 0.447214.
  Run("EXT,PS,1,3,0,0,0,0,0,1,20,10,10,0");
  // The probe centre sits 0.89893878 along the normal: 10 + 0.89893878 × 0.894427 = 10.804035 and
  // 0.89893878 × 0.447214 = 0.402018. Each level's AS spacing is its probe-centre radius over 10,
  // for example 8.30371889 / 10 = 0.830. The CQ sweep alternates 360, -360, 360 from level to
  // level.
  EXPECT_EQ(Transcript(),
            Lines(WholeScan({
                 "VM 10.000000,0.000000,-2.000000,0.894427,0.000000,0.447214",
                 "VM 10.000000,0.000000,0.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10106122",
                 "WM X10.804035,Y0.000000,Z0.402018",
                 "FS 0",
                 "AS S,I1.08040352878763,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000000,0.000000,0.402018,10.8040352878763,0,360 | RN 0",
                 "BF",
                 "VM 10.000,0.000,0.000,0.894427,0.000000,0.447214",
                 "VM 7.500000,0.000000,5.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10141496",
                 "WM X8.303719,Y0.000000,Z5.401859",
                 "AS S,I0.830371889320175,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000000,0.000000,5.401859,8.30371889320175,0,-360 | RN 0",
                 "BF",
                 "VM 7.500,0.000,5.000,0.894427,0.000000,0.447214",
                 "VM 5.000000,0.000000,10.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10212244",
                 "WM X5.803086,Y0.000000,Z10.401543",
                 "AS S,I0.580308610385266,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000000,0.000000,10.401543,5.80308610385266,0,360 | RN 0",
                 "BF",
                 "VM 5.000,0.000,10.000,0.894427,0.000000,0.447214",
                 "VM 5.000,0.000,-2.000,0.894427,0.000000,0.447214",
                },
                true)));
}

TEST_F(ConeScan, DeflectionFaultRecoversFromTheProbeCentreAndTracks) {
  // The SD answer of 7 is what the recovery posts again as "SD 7" after it has set its own "SD 10"
  // for the arc.
  Query("SD").s7 = 7;
  Prefix("AS ").s7 = 1;
  host_.OnPrefixAgain("AS ").s7 = 1;  // the set-up again, inside the tracking pass
  host_.OnPrefixAgain("AS ").s7 = 0;  // level 1
  // Deflection state 2 on the first circle pass sends the scan into recovery instead of straight
  // to the next level.
  Prefix("CQ S,").Points({{10.8, 0, 0.4}}).scanDeflectStatus = 2;
  // Deflection state 1 on each tracking pass lets the level finish normally, with "AD" and "BF".
  Prefix("TM ").Points({{10.8, 0, 0.4}, {0, 10.8, 0.4}}).scanDeflectStatus = 1;
  // Elements 2 to 4 of the IM answer, (0, 10.5, 0.4), become the point from which the recovery arc
  // starts: "VM 0.000,10.500,0.400".
  Query("IM").s = {{{2, 0}, 0}, {{3, 0}, 10.5}, {{4, 0}, 0.4}};
  // With two levels, only heights 0 and 10 are scanned, so the second level's radius is 5 and its
  // tracking pass runs -Y.
  Run("EXT,PS,1,2,0,0,0,0,0,1,20,10,10,0");
  EXPECT_EQ(Transcript(),
            Lines(WholeScan({
                 "VM 10.000000,0.000000,-2.000000,0.894427,0.000000,0.447214",
                 "VM 10.000000,0.000000,0.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10106122",
                 "WM X10.804035,Y0.000000,Z0.402018",
                 "FS 0",
                 "AS S,I1.08040352878763,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000000,0.000000,0.402018,10.8040352878763,0,360 | RN 0",
                 "IM",
                 "VM 0.000,10.500,0.400,0.000,1.000,0.000 | DW | TU 1.000,2.000,3.000 | SD 10 | CW S,0.000,0.000,1.000,0.000,1.000,0.000,0.000,0.000,0.402,12.5000001938518,0,-91.6886347322738 | SD 7",
                 "TT 0.01,0.01,0.01",
                 "VM 10.805,0.000,0.402,1.000,0.000,0.000",
                 "VM 10.000,0.000,0.000,0.894427,0.000000,0.447214",
                 "VM 10.000,0.000,0.000,0.894427,0.000000,0.447214",
                 "KD 0.100245561026904",
                 "AK -0.894427,0.000000,-0.447214",
                 "AS S,I1.08040352878763,USER",
                 "TM +Y,0.000000,0.000000,1.000000 | RN 0",
                 "AD",
                 "BF",
                 "VM 10.000,0.000,0.000,0.894427,0.000000,0.447214",
                 "VM 5.000000,0.000000,10.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10212244",
                 "WM X5.803086,Y0.000000,Z10.401543",
                 "AS S,I0.580308610385266,USER",
                 "KD 0.100457179154767",
                 "AK -0.894427,0.000000,-0.447214",
                 "AS S,I0.580308610385266,USER",
                 "TM -Y,0.000000,0.000000,1.000000 | RN 0",
                 "AD",
                 "BF",
                 "VM 5.000,0.000,10.000,0.894427,0.000000,0.447214",
                 "VM 5.000,0.000,-2.000,0.894427,0.000000,0.447214",
                },
                true)));
}

}  // namespace

namespace {

// Counts exact matches only, and narrows Qt's size type to int so the comparison with an int
// literal compiles without a sign warning.
int CountOf(const QStringList& posted, const QString& text) { return static_cast<int>(posted.count(text)); }

// INT flips the normal inward. The approach then comes from beyond the narrow end instead of from
// below the base.
TEST_F(ConeScan, AConicalHoleIsEnteredAndLeftBeyondTheSecondSection) {
  SetMode(1);
  Run("INT,PS,1,2,0,0,0,0,0,1,20,10,10,0");
  const QStringList posted = host_.Posted();
  // The approach al beyond the narrow end, with the inward normal of the base.
  EXPECT_EQ(posted[11], "VM 10.000000,0.000000,12.000000,-0.894427,0.000000,-0.447214");
  // The seventh request from the end is the final move off along the axis, 2 past the top level at
  // height 10.
  EXPECT_EQ(posted[posted.size() - 7], "VM 5.000,0.000,12.000,-0.894427,0.000000,-0.447214");
}

// Equal diameters give slope 0 and a purely radial normal (1, 0, 0). Unlike the narrowing external
// cone of the first test, this one is approached from z = 12.
TEST_F(ConeScan, AnExternalConeOfEqualDiametersIsEnteredFromBeyondToo) {
  SetMode(1);
  Run("EXT,PS,1,2,0,0,0,0,0,1,20,20,10,0");
  const QStringList posted = host_.Posted();
  EXPECT_EQ(posted[11], "VM 10.000000,0.000000,12.000000,1.000000,0.000000,0.000000");
  EXPECT_EQ(posted[posted.size() - 7], "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000");
}

// "FS 0" fails once and then succeeds on its next post, so only the second level sends it again.
TEST_F(ConeScan, FilterOffIsAskedForAgainOnTheNextLevelUntilItSucceeds) {
  // A spacing of 1.08 on the first level, 0.58 on the second: both need it.
  SetMode(1);
  host_.On("FS 0").failPost = true;
  host_.OnAgain("FS 0").failPost = false;
  Run("EXT,PS,1,2,0,0,0,0,0,1,20,10,10,0");
  const QStringList posted = host_.Posted();
  EXPECT_EQ(CountOf(posted, "FS 0"), 2);
  // The search starts at request 17 to skip the first "FS 0". The difference of 1 shows the
  // retried request comes straight after the second level's probe-centre move.
  EXPECT_EQ(posted.indexOf("FS 0", 17) - posted.indexOf("WM X5.803086,Y0.000000,Z10.401543"), 1);
  // The single "FS 1" shows the filter is put back only once, even though turning it off took two
  // tries.
  EXPECT_EQ(CountOf(posted, "FS 1"), 1);
}

// Offline, nothing is measured, so the nominal points are posted as BM lines and written to the
// point file.
TEST_F(ConeScan, OfflinePostsEachLevelsNominalPointsInOneRequest) {
  Common().mpOnline_ = false;
  SetMode(1);
  Run("EXT,PA,90,2,0,0,0,0,0,1,20,10,10,0");
  QStringList batches;
  for (const QString& request : host_.Posted()) {
    if (request.startsWith("BM ")) batches << request;
  }
  // One batch per level, each holding that level's points joined by the batch separator.
  ASSERT_EQ(batches.size(), 2);
  // 4 points a level (2 pi Rp / c = 4.44), from the level's start on.
  const double c = std::cos(90 * scantest::kDeg), s = std::sin(90 * scantest::kDeg);
  // Builds the expected text with the same GeneralText formatting the scan uses, so the comparison
  // is textual and exact.
  auto text = [](double x, double y, double z) {
    return QString::fromStdString("BM " + support::GeneralText(x) + "," + support::GeneralText(y) + "," +
                                  support::GeneralText(z));
  };
  EXPECT_EQ(batches[0].split(test::kBatchSeparator).first(), text(10, 0, 0));
  EXPECT_EQ(batches[0].split(test::kBatchSeparator).size(), 4);
  EXPECT_EQ(batches[0].split(test::kBatchSeparator)[1], text(10 * c, 10 * s, 0));
  EXPECT_EQ(batches[1].split(test::kBatchSeparator).size(), 4);
  // Eight points in total, four from each of the two levels.
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpScanData.csv")).size(), 8u);
  // No level waits for a run result offline.
  EXPECT_EQ(host_.Posted().filter("RN 0").size(), 0);
}

// Both levels lie exactly on the nominal cone, radius 10 at z = 0 and radius 5 at z = 10. A
// constant profile passes a low-pass filter unchanged, so every filtered point must equal its
// measured point.
TEST_F(ConeScan, UndulationFilterAsksForTheConeFitAndFiltersEveryLevel) {
  SetMode(1);
  Points level0, level1;
  for (int j = 0; j < 8; ++j) {
    const double a = 45 * j * scantest::kDeg;
    level0.push_back({10 * std::cos(a), 10 * std::sin(a), 0});
    level1.push_back({5 * std::cos(a), 5 * std::sin(a), 10});
  }
  Prefix("CQ S,").Points(level0);
  host_.OnPrefixAgain("CQ S,").Points(level1);
  // Elements 14 to 16 of the BK answer give the fitted axis direction (0, 0, 1).
  Query("BK 0,0,1").s = {{{14, 0}, 0}, {{15, 0}, 0}, {{16, 0}, 1}};
  // The circle fit returns the centre (0, 0, 0), so distances are taken from the Z axis.
  Prefix("CB INTERNAL").s = {{{2, 0}, 0}, {{3, 0}, 0}, {{4, 0}, 0}};
  Run("EXT,PA,90,2,0,0,0,0,0,1,20,10,10,0,und,1");
  const QStringList posted = host_.Posted();
  const int bk = static_cast<int>(posted.indexOf("BK 0,0,1"));
  ASSERT_GT(bk, 0);
  // The axis query, "PO D" and "CB" come in this order. The first fit batch closes with the fitted
  // axis as "V0,0,1".
  EXPECT_EQ(posted.mid(bk, 3), (QStringList{"BK 0,0,1", "PO D", "CB"}));
  EXPECT_TRUE(posted[bk + 3].endsWith("BC INTERNAL,V0,0,1"));
  // Round points stay round: each comes back where it was measured.
  const Points filtered = scan::ReadPointFile(install_.File("tmpFltrData.csv"));
  ASSERT_EQ(filtered.size(), 16u);
  for (std::size_t j = 0; j < 8; ++j) {
    EXPECT_NEAR(filtered[j][0], level0[j][0], 1e-9);
    EXPECT_NEAR(filtered[8 + j][1], level1[j][1], 1e-9);
  }
}

TEST_F(ConeScan, AFilterThatCannotBeDesignedIsReportedOnItsFirstLevel) {
  AnswerMessageBoxes();
  SetMode(1);
  // Five points per level together with cutoff 3 produce a filter that cannot be designed.
  Prefix("CQ S,").Points({{10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}, {10, 0, 0}});
  Run("EXT,PA,90,2,0,0,0,0,0,1,20,10,10,0,UND,3");
  const QStringList posted = host_.Posted();
  const int bk = static_cast<int>(posted.indexOf("BK 0,0,1"));
  ASSERT_GT(bk, 0);
  // The cone designs its filter per level: the buffer was cleared first.
  EXPECT_EQ(Lines(posted.mid(bk)), Lines(QStringList{"BK 0,0,1", "PO D", "CB"} + RestorePart(true)));
  EXPECT_EQ(boxes_, QStringList{"The filter cutoff must lie between 0 and half the sampling rate: 5 [Critical]"});
  // The failed design still leaves no point file open.
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

// One instruction that the cone scan refuses. The flag tells whether the save, and so the restore,
// was posted before the scan stopped.
struct EndCase {
  const char* name;
  const char* instruction;
  bool saved;  // the settings were saved (and so restored)
};

// Lets gtest print the case name instead of raw bytes when a case fails.
std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }

class ConeScanEnds : public ConeScan, public ::testing::WithParamInterface<EndCase> {};

// Every refusal ends before any move. The transcript is empty, or holds only the save and restore.
TEST_P(ConeScanEnds, EndsBeforeAnyMove) {
  SetMode(1);
  Run(GetParam().instruction);
  EXPECT_EQ(Transcript(), GetParam().saved ? Lines(WholeScan({}, false)) : Lines({}));
  // The agent completes exactly once, reporting failure.
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

// Fourteen fields, or sixteen with UND and a number, are accepted. Counts of 13, 15 and 18 are
// refused. A non-unit axis (0, 0, 2) is refused rather than normalised, and at least two levels
// are needed. The lambda turns each case name into the test-name suffix, so names must stay unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConeScanEnds,
    ::testing::Values(EndCase{"ThirteenFields", "EXT,PS,1,2,0,0,0,0,0,1,20,10,10", false},
                      EndCase{"FifteenFields", "EXT,PS,1,2,0,0,0,0,0,1,20,10,10,0,UND", false},
                      EndCase{"EighteenFields", "EXT,PS,1,2,0,0,0,0,0,1,20,10,10,0,1,2,3,UND", false},
                      EndCase{"UnknownPacing", "EXT,PX,1,2,0,0,0,0,0,1,20,10,10,0", false},
                      EndCase{"PacingValueZero", "EXT,PS,0,2,0,0,0,0,0,1,20,10,10,0", false},
                      EndCase{"NoRadius", "EXT,PS,1,2,0,0,0,0,0,1,0,-4,10,0", false},
                      EndCase{"OneLevel", "EXT,PS,1,1,0,0,0,0,0,1,20,10,10,0", false},
                      EndCase{"NoLevels", "EXT,PS,1,0,0,0,0,0,0,1,20,10,10,0", false},
                      EndCase{"LevelsNoNumber", "EXT,PS,1,two,0,0,0,0,0,1,20,10,10,0", false},
                      EndCase{"UnknownSide", "MID,PS,1,2,0,0,0,0,0,1,20,10,10,0", false},
                      EndCase{"AxisOfLengthTwo", "EXT,PS,1,2,0,0,0,0,0,2,20,10,10,0", false},
                      EndCase{"BreakFrequencyNoNumber", "EXT,PS,1,2,0,0,0,0,0,1,20,10,10,0,UND,x", false},
                      // The slope divides by the length after the save.
                      EndCase{"NoLength", "EXT,PS,1,2,0,0,0,0,0,1,20,10,0,0", true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Blanks around the side and pacing keywords are trimmed, and lower case is accepted.
TEST_F(ConeScan, KeywordsAreTrimmedAndTheApproachFailureRestores) {
  SetMode(1);
  // Status 5 fails the very first approach move. The scan then posts nothing more before the
  // restore.
  host_.On("VM 10.000000,0.000000,-2.000000,0.894427,0.000000,0.447214").s0 = 5;
  Run(" ext , ps ,1,2,0,0,0,0,0,1,20,10,10,0");
  EXPECT_EQ(Transcript(),
            Lines(WholeScan({"VM 10.000000,0.000000,-2.000000,0.894427,0.000000,0.447214"}, false)));
}

}  // namespace
