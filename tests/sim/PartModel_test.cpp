// The real surface of each kind of feature: nearest point, outward normal
// and signed distance.
#include "sim/PartModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sim {
namespace {

TEST(PartModel, NearestPointNormalAndDistanceOfEachKind) {
  SimConfig scene = DefaultScene();
  for (Feature& f : scene.features) f.lobes = 0;
  const PartModel part(scene.features);
  struct Case {
    const char* name;
    Vec3 p;
    double distance;
    Vec3 point;
    Vec3 normal;
  };
  const Case cases[] = {
      {"bore", Vec3(20, 20, 1), 2.5, Vec3(22.5, 20, 1), Vec3(-1, 0, 0)},   // inside the hole: free space
      {"bore", Vec3(25, 20, 1), -2.5, Vec3(22.5, 20, 1), Vec3(-1, 0, 0)},  // in the wall
      {"boss", Vec3(60, 32, 0), 2, Vec3(60, 30, 0), Vec3(0, 1, 0)},
      {"cylinder", Vec3(10, 80 - 14, -20), 1, Vec3(10, 65, -20), Vec3(0, 1, 0)},
      {"sphere", Vec3(110, 80, 14.5), 2, Vec3(110, 80, 12.5), Vec3(0, 0, 1)},
      {"plane", Vec3(150, 70, 0.7), 0.7, Vec3(150, 70, 0), Vec3(0, 0, 1)},
      {"ellipse", Vec3(160, 20, 0), 10, Vec3(160, 30, 0), Vec3(0, -1, 0)},  // the nearest is the short half axis
      {"contour", Vec3(210, 12, 0), -2, Vec3(210, 10, 0), Vec3(0, -1, 0)},  // inside, near its lower edge
      {"face", Vec3(270, 150, 6), 1, Vec3(270, 150, 5), Vec3(0, 0, 1)},
  };
  for (const Case& c : cases) {
    int index = -1;
    for (int f = 0; f < part.Count(); ++f) {
      if (part.At(f).name == c.name) index = f;
    }
    ASSERT_GE(index, 0);
    const SurfaceHit hit = part.Nearest(index, c.p);
    ASSERT_TRUE(hit.valid) << c.name;
    EXPECT_NEAR(hit.distance, c.distance, 1e-9) << c.name;
    EXPECT_LT((hit.point - c.point).norm(), 1e-9) << c.name;
    EXPECT_LT((hit.normal - c.normal).norm(), 1e-9) << c.name;
  }
}

TEST(PartModel, ASocketHasAWallUpToItsMouthOnly) {
  const PartModel part(DefaultScene().features);
  int socket = -1;
  for (int f = 0; f < part.Count(); ++f) {
    if (part.At(f).name == "socket") socket = f;
  }
  ASSERT_GE(socket, 0);
  // Its axis points down to the bottom: above the bottom lies free space.
  const SurfaceHit bottom = part.Nearest(socket, Vec3(210, 80, -10));
  ASSERT_TRUE(bottom.valid);
  EXPECT_NEAR(bottom.distance, 5, 1e-9);
  EXPECT_LT((bottom.point - Vec3(210, 80, -15)).norm(), 1e-9);
  EXPECT_LT((bottom.normal - Vec3(0, 0, 1)).norm(), 1e-9);
  // In the wall at the centre's height, and beside it above the mouth (2 mm
  // above the centre), where there is no wall.
  const SurfaceHit wall = part.Nearest(socket, Vec3(230, 80, 0));
  ASSERT_TRUE(wall.valid);
  EXPECT_NEAR(wall.distance, -5, 1e-9);
  EXPECT_FALSE(part.Nearest(socket, Vec3(230, 80, 5)).valid);
}

TEST(PartModel, ConeNormalLeansWithItsFlank) {
  const PartModel part(DefaultScene().features);
  int cone = -1;
  for (int f = 0; f < part.Count(); ++f) {
    if (part.At(f).kind == Feature::Kind::Cone) cone = f;
  }
  // Half way up the flank (radius 12.5 at height 10): the normal leans up by atan(0.25).
  const SurfaceHit hit = part.Nearest(cone, Vec3(110 + 14, 20, -10));
  ASSERT_TRUE(hit.valid);
  const double k = 0.25, n = std::sqrt(1 + k * k);
  EXPECT_LT((hit.normal - Vec3(1 / n, 0, k / n)).norm(), 1e-9);
  EXPECT_NEAR(hit.distance, 1.5 / n, 1e-9);
  EXPECT_NEAR((hit.point - Vec3(110, 20, hit.point.z())).norm(), 12.5 + k * (-10 - hit.point.z()), 1e-9);
}

TEST(PartModel, NoSurfaceBesideAFeatureOrFarFromAHole) {
  const PartModel part(DefaultScene().features);
  SurfaceHit hit;
  EXPECT_EQ(part.NearestFeature(Vec3(300, 300, 0), 5, &hit), -1);
  EXPECT_FALSE(part.Nearest(0, Vec3(10, 60, 0)).valid);   // 40 mm from the bore: beyond its wall
  EXPECT_FALSE(part.Nearest(0, Vec3(22, 20, 8)).valid);   // above the bore's length
  EXPECT_FALSE(part.Nearest(6, Vec3(185, 80, 1)).valid);  // beside the face
}

TEST(PartModel, ARoundFaceEndsAtItsDiameter) {
  const PartModel part(DefaultScene().features);
  int face = -1;
  for (int f = 0; f < part.Count(); ++f) {
    if (part.At(f).name == "face") face = f;
  }
  ASSERT_GE(face, 0);
  EXPECT_TRUE(part.Nearest(face, Vec3(260 + 19.9, 140, 6)).valid);
  // Within the square round the face, but beyond its circle.
  EXPECT_FALSE(part.Nearest(face, Vec3(260 + 15, 140 + 15, 6)).valid);
}

TEST(PartModel, APlaneWavesAcrossItsWidth) {
  Feature plane;
  plane.kind = Feature::Kind::Plane;
  plane.radius = 20;
  plane.lobes = 2;
  plane.lobeAmplitude = 0.01;
  const PartModel part({plane});
  // Two waves over the 40 mm from x = -20: crests at -20, 0 and 20, troughs at -10 and 10.
  EXPECT_NEAR(part.Nearest(0, Vec3(0, 5, 1)).point.z(), 0.01, 1e-12);
  EXPECT_NEAR(part.Nearest(0, Vec3(-10, 5, 1)).point.z(), -0.01, 1e-12);
  EXPECT_NEAR(part.Nearest(0, Vec3(10, -5, 1)).distance, 1.01, 1e-12);
}

}  // namespace
}  // namespace sim
