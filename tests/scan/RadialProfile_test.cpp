// The shared post-processing of round scans: the SIG rule, where a point
// lies about an axis and the move along its radius, the usable cutoffs, and
// the point line taken from a "BM " command.
#include "scan/RadialProfile.h"

#include <gtest/gtest.h>

#include "common/ErrorNumber.h"
#include "scan/PointFiles.h"

namespace {

namespace rp = scan::RadialProfile;

TEST(RadialProfile, SigmaRuleReadsTheLetterAndTheWholeNumber) {
  EXPECT_EQ(rp::ReadSigmaRule("P3").multiple, 3);
  EXPECT_TRUE(rp::ReadSigmaRule("p3").positiveSide);
  EXPECT_FALSE(rp::ReadSigmaRule("N2").positiveSide);
  EXPECT_EQ(rp::ReadSigmaRule("X2.5").multiple, 2);  // halves to even
  EXPECT_EQ(testing_support::ErrorNumberOf([] { rp::ReadSigmaRule("PX"); }), 13);
  EXPECT_EQ(testing_support::ErrorNumberOf([] { rp::ReadSigmaRule("P"); }), 13);
  EXPECT_EQ(testing_support::ErrorNumberOf([] { rp::ReadSigmaRule("P99999"); }), 6);
}

TEST(RadialProfile, OutliersLieBeyondTheMultipleOnTheTestedSideOnly) {
  const rp::SigmaRule out{2, true}, in{2, false};
  EXPECT_TRUE(rp::IsOutlier(out, 0.21, 0.1));
  EXPECT_FALSE(rp::IsOutlier(out, 0.2, 0.1));
  EXPECT_FALSE(rp::IsOutlier(out, -5, 0.1));
  EXPECT_TRUE(rp::IsOutlier(in, -0.21, 0.1));
  EXPECT_FALSE(rp::IsOutlier(in, 5, 0.1));
}

TEST(RadialProfile, APointIsPlacedAboutATiltedAxisAndMovedAlongItsRadius) {
  const ScanMath::Vector centre{1, 2, 3}, axis{0, -0.6, 0.8};
  // 4 along the axis, 5 out along X.
  const ScanMath::Vector p{1 + 5, 2 - 0.6 * 4, 3 + 0.8 * 4};
  const rp::AxialPlace place = rp::PlaceAbout(p, centre, axis);
  EXPECT_NEAR(place.radius, 5, 1e-12);
  EXPECT_NEAR(place.foot[1], 2 - 2.4, 1e-12);
  const ScanMath::Vector q = rp::AtRadius(place, 7);
  EXPECT_NEAR(q[0], 1 + 7, 1e-12);
  EXPECT_NEAR(q[1], p[1], 1e-12);
  EXPECT_NEAR(q[2], p[2], 1e-12);
  // On the axis there is no radius to move along.
  EXPECT_EQ(testing_support::ErrorNumberOf([&] { rp::AtRadius(rp::PlaceAbout(centre, centre, axis), 1); }), 11);
}

TEST(RadialProfile, CutoffsAreLoweredToWhatThePointsCarry) {
  EXPECT_EQ(rp::UsableCutoff(50, 100), 15);
  EXPECT_EQ(rp::UsableCutoff(500, 1000), 150);
  EXPECT_EQ(rp::UsableCutoff(15, 60), 0);
  EXPECT_TRUE(rp::IsFilterCutoff(150));
  EXPECT_FALSE(rp::IsFilterCutoff(100));
}

}  // namespace
