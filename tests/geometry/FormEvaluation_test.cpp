// The reference elements of form evaluation: hand cases with known answers,
// the characteristic properties that prove an optimum, and the order of the
// criteria; the Gaussian profile filter and the harmonics.
#include "geometry/FormEvaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "geometry/ProfileFilter.h"

namespace FormEvaluation {
namespace {

using Vec2 = Eigen::Vector2d;

// Points of a lobed circle in the XY plane: radius r + lobes + noise.
std::vector<Vec3> LobedCircle(const Vec2& centre, double r, int n, double noise, unsigned seed, double sweepDeg = 360) {
  // Seeding per call makes each seed give the same point set every time.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, noise);
  std::vector<Vec3> out;
  for (int k = 0; k < n; ++k) {
    const double t = sweepDeg * M_PI / 180 * k / n;
    // Three lobes of 0.004 and five lobes of 0.002 are added, plus Gaussian noise, so the radial
    // peak-to-valley before noise is at most 0.012.
    const double rr = r + 0.004 * std::cos(3 * t + 0.2) + 0.002 * std::sin(5 * t) + g(rng);
    // Every point lies at z = 7, so the evaluation works in the XY plane.
    out.push_back(Vec3(centre.x() + rr * std::cos(t), centre.y() + rr * std::sin(t), 7.0));
  }
  return out;
}

// The polar angle of p about c in the XY plane, in (-π, π].
double Angle(const Vec3& p, const Vec3& c) { return std::atan2(p.y() - c.y(), p.x() - c.x()); }

// The radial deviation of p from the circle of r about c in XY.
double Radial(const Vec3& p, const Vec3& c, double r) { return std::hypot(p.x() - c.x(), p.y() - c.y()) - r; }

TEST(FormEvaluation, SquaresCircumscribedCircleIsThroughItsCorners) {
  // The four corners are √2 from the origin, and the three extra points lie well inside. Only the
  // corners can touch the circumscribed circle.
  std::vector<Vec3> pts = {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {0.3, 0.2, 0}, {-0.5, 0.1, 0}, {0, 0.9, 0}};
  const FormResult r = EvaluateCircleInPlane(pts, 0, 1, Criterion::MC);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NEAR(r.centre.x(), 0.0, 1e-12);
  EXPECT_NEAR(r.centre.y(), 0.0, 1e-12);
  EXPECT_NEAR(r.radius, std::sqrt(2.0), 1e-12);
  // Sorted before comparing, because the order in which outerContacts lists the corners is not
  // relied on.
  std::vector<std::size_t> contacts = r.outerContacts;
  std::sort(contacts.begin(), contacts.end());
  EXPECT_EQ(contacts, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(FormEvaluation, TrianglesInscribedCircleIsItsIncircle) {
  // An equilateral triangle of side 6 about the origin, each side sampled
  // with its midpoint among the points.
  const double side = 6, inradius = side / (2 * std::sqrt(3.0));
  std::vector<Vec2> corners;
  for (int k = 0; k < 3; ++k) {
    // The corners sit at 90, 210 and 330 degrees.
    const double t = M_PI / 2 + k * 2 * M_PI / 3;
    corners.push_back(2 * inradius * Vec2(std::cos(t), std::sin(t)));
  }
  std::vector<Vec3> pts;
  for (int k = 0; k < 3; ++k) {
    const Vec2 a = corners[k], b = corners[(k + 1) % 3];
    for (int s = 0; s < 20; ++s) {
      // s runs from 0 to 19, so each corner is taken once, as the start of its side, and s = 10 is
      // the side's midpoint.
      const Vec2 p = a + (b - a) * (s / 20.0);
      pts.push_back(Vec3(p.x(), p.y(), 0));
    }
  }
  const FormResult r = EvaluateCircleInPlane(pts, 0, 1, Criterion::MI);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NEAR(r.radius, inradius, 1e-9);
  EXPECT_NEAR(r.centre.norm(), 0.0, 1e-9);
  EXPECT_EQ(r.innerContacts.size(), 3u);
  // The incircle touches each side at its midpoint, which is index 10 within that side's block of
  // 20 points.
  for (std::size_t i : r.innerContacts) EXPECT_EQ(i % 20, 10u) << "contact " << i << " is no side's midpoint";
}

TEST(FormEvaluation, PlaneWithOneBumpHasTheBumpAsFlatness) {
  std::vector<Vec3> pts;
  for (int x = 0; x <= 10; ++x)
    for (int y = 0; y <= 10; ++y) pts.push_back(Vec3(x, y, 0));
  // Points are stored as x * 11 + y, so index 35 is the grid point (3, 2).
  const std::size_t bump = 3 * 11 + 2;
  pts[bump].z() = 0.01;
  const FormResult mz = EvaluatePlane(pts, Criterion::MZ);
  const FormResult ls = EvaluatePlane(pts, Criterion::LS);
  ASSERT_TRUE(mz.ok) << mz.error;
  ASSERT_TRUE(ls.ok) << ls.error;
  // The minimum zone is bounded by the flat grid and the bump's height, so its width is 0.01 and
  // its normal stays vertical.
  EXPECT_NEAR(mz.form, 0.01, 1e-9);
  EXPECT_NEAR(std::abs(mz.axis.z()), 1.0, 1e-12);
  EXPECT_EQ(mz.outerContacts, std::vector<std::size_t>{bump});
  // The least-squares plane is pulled towards the bump and tilts, which widens the spread of the
  // other points.
  EXPECT_GT(ls.form, mz.form + 1e-5) << "the least-squares plane tilts towards an off-centre bump";
}

TEST(FormEvaluation, MinimumZoneCircleHasAlternatingContacts) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<Vec3> pts = LobedCircle(Vec2(10, 20), 12.5, 720, 0.0005, seed);
    const FormResult r = EvaluateCircleInPlane(pts, 0, 1, Criterion::MZ);
    ASSERT_TRUE(r.ok) << r.error;
    // The zone is centred on the fitted radius. For example, radius 12.5 and form 0.012 give
    // bounds of 12.506 and 12.494.
    const double outer = r.radius + 0.5 * r.form, inner = r.radius - 0.5 * r.form;
    struct Contact {
      double angle;
      bool outer;
    };
    std::vector<Contact> contacts;
    for (std::size_t i : r.outerContacts) {
      EXPECT_NEAR(Radial(pts[i], r.centre, outer), 0.0, 1e-9);
      contacts.push_back({Angle(pts[i], r.centre), true});
    }
    for (std::size_t i : r.innerContacts) {
      EXPECT_NEAR(Radial(pts[i], r.centre, inner), 0.0, 1e-9);
      contacts.push_back({Angle(pts[i], r.centre), false});
    }
    ASSERT_GE(contacts.size(), 4u);
    // Once sorted by angle, neighbours in the vector are neighbours round the circle.
    std::sort(contacts.begin(), contacts.end(), [](const Contact& a, const Contact& b) { return a.angle < b.angle; });
    int changes = 0;
    // The modulo compares the last contact with the first, so a change across the wrap is counted
    // too.
    for (std::size_t k = 0; k < contacts.size(); ++k)
      changes += contacts[k].outer != contacts[(k + 1) % contacts.size()].outer;
    EXPECT_GE(changes, 4) << "seed " << seed << ": outer and inner contacts alternate at least twice round";
    // No point outside the zone.
    for (const Vec3& p : pts) {
      EXPECT_LE(Radial(p, r.centre, outer), 1e-9);
      EXPECT_GE(Radial(p, r.centre, inner), -1e-9);
    }
  }
}

TEST(FormEvaluation, MinimumZoneCircleIsALocalOptimumToANanometre) {
  const std::vector<Vec3> pts = LobedCircle(Vec2(-3, 4), 40, 2000, 0.001, 11);
  const FormResult r = EvaluateCircleInPlane(pts, 0, 1, Criterion::MZ);
  ASSERT_TRUE(r.ok) << r.error;
  // The centre is moved by 1e-6 in 16 directions 22.5 degrees apart. At each shifted centre, the
  // spread of distances must not fall below the reported form beyond 1e-9, so no nearby centre
  // gives a narrower zone.
  for (int k = 0; k < 16; ++k) {
    const double t = k * M_PI / 8;
    const Vec3 c = r.centre + 1e-6 * Vec3(std::cos(t), std::sin(t), 0);
    // Sentinels that are overwritten by the first point's distance.
    double lo = 1e9, hi = -1e9;
    for (const Vec3& p : pts) {
      const double d = std::hypot(p.x() - c.x(), p.y() - c.y());
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    EXPECT_GE(hi - lo, r.form - 1e-9) << "moving the centre by 1 um towards " << k * 22.5 << " degrees";
  }
}

TEST(FormEvaluation, ExchangeGivesTheSameZoneAsOneProgrammeOverAllPoints) {
  const std::vector<Vec3> pts = LobedCircle(Vec2(1, 2), 25, 3000, 0.001, 5);
  const FormResult fast = EvaluateCircleInPlane(pts, 0, 1, Criterion::MZ);
  // MinimumZoneCircleByFullLp is the reference that uses all the points at once. The default
  // evaluation must agree with it to 1e-9 in form and 1e-7 in centre.
  const FormResult full = MinimumZoneCircleByFullLp(pts, 0, 1);
  ASSERT_TRUE(fast.ok) << fast.error;
  ASSERT_TRUE(full.ok) << full.error;
  EXPECT_NEAR(fast.form, full.form, 1e-9);
  EXPECT_NEAR((fast.centre - full.centre).norm(), 0.0, 1e-7);
}

TEST(FormEvaluation, SmallestEnclosingCircleHoldsAllAndNoHalfCircleHoldsItsContacts) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-5, 5);
  for (int trial = 0; trial < 50; ++trial) {
    // The trials hold 3, 10, 17, … up to 346 points, spread uniformly over the square from -5 to
    // 5.
    std::vector<Vec2> pts(3 + trial * 7);
    for (Vec2& p : pts) p = Vec2(u(rng), u(rng));
    const EnclosingCircle c = SmallestEnclosingCircle(pts);
    for (const Vec2& p : pts) EXPECT_LE((p - c.centre).norm(), c.radius * (1 + 1e-12));
    // A smallest enclosing circle needs at least two boundary points.
    ASSERT_GE(c.contacts.size(), 2u);
    // The centre lies in the convex hull of the contacts: no line through it
    // has them all strictly on one side (checked along each contact's normal).
    for (std::size_t a : c.contacts) {
      // n points from the centre to contact a, and across is n turned by 90 degrees. The sign of s
      // tells on which side of the line through the centre along n each contact lies.
      const Vec2 n = (pts[a] - c.centre).normalized();
      const Vec2 across(-n.y(), n.x());
      bool left = false, right = false;
      for (std::size_t b : c.contacts) {
        const double s = across.dot(pts[b] - c.centre);
        // The 1e-9 slack lets a contact lying on the line count for both sides.
        left |= s >= -1e-9;
        right |= s <= 1e-9;
      }
      EXPECT_TRUE(left && right);
    }
    // The answer of brute force over pairs and triples for small sets.
    if (pts.size() <= 17) {
      double best = 1e300;
      auto holds = [&](const Vec2& cc, double r) {
        for (const Vec2& p : pts)
          if ((p - cc).norm() > r * (1 + 1e-12)) return false;
        return true;
      };
      for (std::size_t i = 0; i < pts.size(); ++i)
        for (std::size_t j = i + 1; j < pts.size(); ++j) {
          // Candidate circle with the pair as its diameter.
          const Vec2 cc = 0.5 * (pts[i] + pts[j]);
          if (holds(cc, (pts[i] - cc).norm())) best = std::min(best, (pts[i] - cc).norm());
          for (std::size_t k = j + 1; k < pts.size(); ++k) {
            const Vec2 ab = pts[j] - pts[i], ac = pts[k] - pts[i];
            // d is twice the cross product of the triangle's sides. Near zero the triple is
            // collinear and has no circumcircle.
            const double d = 2 * (ab.x() * ac.y() - ab.y() * ac.x());
            if (std::abs(d) < 1e-12) continue;
            // off is the circumcentre relative to pts[i], so its length is the circumradius.
            const Vec2 off((ac.y() * ab.squaredNorm() - ab.y() * ac.squaredNorm()) / d,
                           (ab.x() * ac.squaredNorm() - ac.x() * ab.squaredNorm()) / d);
            if (holds(pts[i] + off, off.norm())) best = std::min(best, off.norm());
          }
        }
      EXPECT_NEAR(c.radius, best, 1e-9);
    }
  }
}

// --- Every kind: MZ never wider than LS, MI <= LS <= MC ------------------

struct KindCase {
  std::string name;
  // Produces the same point set on every call, so each test builds its own copy.
  std::function<std::vector<Vec3>()> points;
  // Binds the kind's fixed arguments, such as plane indices or a guess axis, and leaves the points
  // and the criterion open.
  std::function<FormResult(const std::vector<Vec3>&, Criterion)> evaluate;
  bool round;  // has MI and MC
};

// Adds independent Gaussian noise to each coordinate of a copy of the points.
std::vector<Vec3> Noisy(std::vector<Vec3> pts, double noise, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, noise);
  for (Vec3& p : pts) p += Vec3(g(rng), g(rng), g(rng));
  return pts;
}

// Five levels at heights 0 to 20, 120 points each. The radius is 10 + slope * h plus two lobes of
// 0.003 whose phase shifts with the level. Slope 0 gives a cylinder; slope 0.3 gives a cone
// widening from 10 to 16.
std::vector<Vec3> CylinderPoints(double slope) {
  std::vector<Vec3> pts;
  const Vec3 axis = Vec3(0.1, -0.05, 1).normalized();
  const Eigen::Matrix3d f = Fits::AxisFrameOf(axis);
  for (int level = 0; level < 5; ++level)
    for (int k = 0; k < 120; ++k) {
      const double t = 2 * M_PI * k / 120, h = level * 5.0;
      const double r = 10 + slope * h + 0.003 * std::cos(2 * t + level);
      pts.push_back(Vec3(1, 2, 3) + h * f.col(2) + r * (std::cos(t) * f.col(0) + std::sin(t) * f.col(1)));
    }
  return Noisy(pts, 0.0005, 9);
}

// round is true for the circles, the cylinder and the sphere, and false for the line, the plane
// and the cone.
std::vector<KindCase> KindCases() {
  return {
      {"Circle", [] { return LobedCircle(Vec2(3, 4), 20, 500, 0.001, 2); },
       [](const std::vector<Vec3>& p, Criterion c) { return EvaluateCircleInPlane(p, 0, 1, c); }, true},
      {"CircleAboutTiltedAxis",
       [] {
         std::vector<Vec3> pts;
         // The flat lobed circle is lifted to height 2 and rotated by the frame of (1, 1, 1), so
         // it lies across that axis.
         const Eigen::Matrix3d f = Fits::AxisFrameOf(Vec3(1, 1, 1).normalized());
         for (const Vec3& p : LobedCircle(Vec2(0, 0), 15, 400, 0.001, 4))
           pts.push_back(f * Vec3(p.x(), p.y(), 2.0));
         return pts;
       },
       [](const std::vector<Vec3>& p, Criterion c) { return EvaluateCircleAboutAxis(p, Vec3(1, 1, 1), c); }, true},
      {"Line",
       [] {
         std::vector<Vec3> pts;
         // A line of slope 0.5 in XY with a ripple of 0.003, at z = 1.
         for (int k = 0; k < 400; ++k) pts.push_back(Vec3(k * 0.1, 0.5 * k * 0.1 + 0.003 * std::sin(k * 0.2), 1));
         return Noisy(pts, 0.0005, 3);
       },
       [](const std::vector<Vec3>& p, Criterion c) { return EvaluateLineInPlane(p, 0, 1, c); }, false},
      {"Plane",
       [] {
         std::vector<Vec3> pts;
         for (int x = 0; x < 30; ++x)
           for (int y = 0; y < 30; ++y) pts.push_back(Vec3(x, y, 0.01 * x + 0.002 * std::sin(x * 0.7) * std::cos(y * 0.3)));
         return Noisy(pts, 0.0005, 5);
       },
       [](const std::vector<Vec3>& p, Criterion c) { return EvaluatePlane(p, c); }, false},
      {"Cylinder", [] { return CylinderPoints(0.0); },
       [](const std::vector<Vec3>& p, Criterion c) { return EvaluateCylinder(p, Vec3::UnitZ(), c); }, true},
      {"Cone", [] { return CylinderPoints(0.3); },
       [](const std::vector<Vec3>& p, Criterion c) { return EvaluateCone(p, Vec3::UnitZ(), c); }, false},
      {"Sphere",
       [] {
         std::vector<Vec3> pts;
         for (int a = 0; a < 20; ++a)
           for (int b = 0; b < 40; ++b) {
             // 20 latitudes from -1.2 to 1.2 rad and 40 longitudes.
             const double lat = -1.2 + 2.4 * a / 19, lon = 2 * M_PI * b / 40;
             // Three lobes in longitude, whose 0.004 amplitude fades towards the poles with
             // cos(lat).
             const double r = 15 + 0.004 * std::cos(3 * lon) * std::cos(lat);
             pts.push_back(Vec3(5, 6, 7) + r * Vec3(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)));
           }
         return Noisy(pts, 0.0005, 6);
       },
       [](const std::vector<Vec3>& p, Criterion c) { return EvaluateSphere(p, c); }, true},
  };
}

class EveryKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(EveryKind, MinimumZoneIsNeverWiderThanLeastSquaresAndHoldsAllPoints) {
  const std::vector<Vec3> pts = GetParam().points();
  const FormResult ls = GetParam().evaluate(pts, Criterion::LS);
  const FormResult mz = GetParam().evaluate(pts, Criterion::MZ);
  ASSERT_TRUE(ls.ok) << ls.error;
  ASSERT_TRUE(mz.ok) << mz.error;
  // The 1e-12 slack absorbs rounding, since the minimum zone can at best equal the least-squares
  // width.
  EXPECT_LE(mz.form, ls.form + 1e-12);
  EXPECT_GT(mz.form, 0.0);
  // maxDeviation equal to -minDeviation means the element sits midway between the zone's bounds.
  EXPECT_NEAR(mz.maxDeviation, -mz.minDeviation, 1e-9) << "the zone is centred on the element";
  EXPECT_FALSE(mz.outerContacts.empty());
  EXPECT_FALSE(mz.innerContacts.empty());
  // A minimum zone is fixed by at least three contacts, with some on each bound.
  EXPECT_GE(mz.outerContacts.size() + mz.innerContacts.size(), 3u);
}

TEST_P(EveryKind, InscribedAtMostLeastSquaresAtMostCircumscribed) {
  const std::vector<Vec3> pts = GetParam().points();
  const FormResult mi = GetParam().evaluate(pts, Criterion::MI);
  const FormResult ls = GetParam().evaluate(pts, Criterion::LS);
  const FormResult mc = GetParam().evaluate(pts, Criterion::MC);
  // Kinds without an inscribed or circumscribed element must refuse MI and MC, and the MC refusal
  // must carry a reason.
  if (!GetParam().round) {
    EXPECT_FALSE(mi.ok);
    EXPECT_FALSE(mc.ok);
    EXPECT_FALSE(mc.error.empty());
    return;
  }
  ASSERT_TRUE(mi.ok) << mi.error;
  ASSERT_TRUE(mc.ok) << mc.error;
  // For the round kinds the diameters must come out in the order inscribed, least squares,
  // circumscribed.
  EXPECT_LE(mi.Diameter(), ls.Diameter());
  EXPECT_LE(ls.Diameter(), mc.Diameter());
  // The inscribed element touches from inside, the circumscribed from outside.
  EXPECT_NEAR(mi.minDeviation, 0.0, 1e-9);
  EXPECT_NEAR(mc.maxDeviation, 0.0, 1e-9);
  EXPECT_GE(mi.innerContacts.size(), 3u);
  EXPECT_GE(mc.outerContacts.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(FormEvaluation, EveryKind, ::testing::ValuesIn(KindCases()),
                         [](const auto& info) { return info.param.name; });

TEST(FormEvaluation, TooFewPointsGiveNoResult) {
  // Two points are too few for every evaluation tried here.
  const std::vector<Vec3> two = {{0, 0, 0}, {1, 0, 0}};
  EXPECT_FALSE(EvaluateCircleInPlane(two, 0, 1, Criterion::MZ).ok);
  EXPECT_FALSE(EvaluatePlane(two, Criterion::MZ).ok);
  EXPECT_FALSE(EvaluateSphere(two, Criterion::MC).ok);
  EXPECT_FALSE(FitEllipseInPlane(two, 0, 1).ok);
}

TEST(FormEvaluation, EllipseFitRecoversCentreHalfAxesAndRotation) {
  // An ellipse with half-axes 20 and 11, turned by 30 degrees, built in X and Z about (5, 4, -3).
  const double a = 20, b = 11, rot = 30 * M_PI / 180;
  std::vector<Vec3> pts;
  for (int k = 0; k < 360; ++k) {
    const double t = 2 * M_PI * k / 360;
    const Vec2 p(a * std::cos(t), b * std::sin(t));
    // X = 5 + cos·px − sin·py and Z = −3 + sin·px + cos·py, while Y stays at 4.
    pts.push_back(Vec3(5 + std::cos(rot) * p.x() - std::sin(rot) * p.y(), 4, -3 + std::sin(rot) * p.x() + std::cos(rot) * p.y()));
  }
  // In the ZX plane the first axis is Z: the major axis lies at 90 - 30 degrees from it.
  const EllipseResult zx = FitEllipseInPlane(pts, 2, 0);
  ASSERT_TRUE(zx.ok) << zx.error;
  EXPECT_NEAR(zx.centre.x(), 5, 1e-9);
  EXPECT_NEAR(zx.centre.y(), 4, 1e-9);
  EXPECT_NEAR(zx.centre.z(), -3, 1e-9);
  EXPECT_NEAR(zx.semiMajor, a, 1e-9);
  EXPECT_NEAR(zx.semiMinor, b, 1e-9);
  EXPECT_NEAR(zx.rotation, 60, 1e-7);
  EXPECT_LT(zx.form, 1e-9);
  // A bump of 0.01 outward shows in the form.
  pts[10] += 0.01 * (pts[10] - Vec3(5, 4, -3)).normalized();
  const EllipseResult bumped = FitEllipseInPlane(pts, 2, 0);
  ASSERT_TRUE(bumped.ok);
  EXPECT_NEAR(bumped.form, 0.01, 1e-3);
}

// --- Gaussian profile filter and harmonics --------------------------------

TEST(ProfileFilter, ClosedFilterPassesHalfAtTheCutoffWithoutPhaseShift) {
  for (double cutoff : {15.0, 50.0, 150.0}) {
    // The cutoff counts undulations per revolution. Setting k equal to it puts the sine exactly at
    // the cutoff.
    const int k = static_cast<int>(cutoff);
    ProfileFilter::ClosedProfile p;
    for (int i = 0; i < 3600; ++i) {
      const double t = 2 * M_PI * i / 3600;
      p.angle.push_back(t);
      p.deviation.push_back(0.01 * std::sin(k * t + 0.7));
    }
    const std::vector<double> f = ProfileFilter::FilterClosed(p, cutoff);
    // Every seventh sample is checked. Each filtered value must be half the input at the same
    // angle, so there is no phase shift.
    for (std::size_t i = 0; i < f.size(); i += 7) EXPECT_NEAR(f[i], 0.5 * p.deviation[i], 1e-12) << "cutoff " << cutoff;
    EXPECT_NEAR(ProfileFilter::GaussianTransmission(cutoff, cutoff), 0.5, 1e-15);
  }
}

TEST(ProfileFilter, OpenFilterPassesHalfAtTheCutoffWithoutPhaseShiftAwayFromTheEnds) {
  // With x from 0 to 25 in steps of 0.005, the sine's wavelength equals the cutoff, 2.5.
  const double cutoff = 2.5;
  std::vector<double> x, z;
  for (int i = 0; i <= 5000; ++i) {
    x.push_back(i * 0.005);
    z.push_back(0.01 * std::sin(2 * M_PI * x.back() / cutoff + 0.3) + 0.002);
  }
  const std::vector<double> f = ProfileFilter::FilterOpen(x, z, cutoff);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Samples within one cutoff of either end are skipped, since the test requires the half
    // transmission only away from the ends.
    if (x[i] < cutoff || x[i] > x.back() - cutoff) continue;
    // The constant 0.002 is expected to pass unchanged, so it is removed before comparing against
    // half the sine.
    EXPECT_NEAR(f[i] - 0.002, 0.5 * (z[i] - 0.002), 2e-6) << "at x = " << x[i];
  }
  // A constant stays constant to the very ends.
  const std::vector<double> flat = ProfileFilter::FilterOpen(x, std::vector<double>(x.size(), 0.25), cutoff);
  // At the very first and last samples, a constant input must come back unchanged.
  EXPECT_NEAR(flat.front(), 0.25, 1e-12);
  EXPECT_NEAR(flat.back(), 0.25, 1e-12);
}

TEST(ProfileFilter, HarmonicsOfASumOfSines) {
  ProfileFilter::ClosedProfile p;
  for (int i = 0; i < 720; ++i) {
    // 720 samples starting at -π, in steps of 0.5 degrees.
    const double t = 2 * M_PI * i / 720 - M_PI;  // any start: the angles come from atan2
    p.angle.push_back(t);
    // A mean of 0.3 plus orders 3, 7 and 50, with amplitudes 0.01, 0.005 and 0.001.
    p.deviation.push_back(0.3 + 0.01 * std::cos(3 * t) + 0.005 * std::sin(7 * t + 0.3) + 0.001 * std::sin(50 * t));
  }
  // The start point recorded again at the end of the revolution.
  p.angle.push_back(M_PI);
  // The repeated sample closes the profile with the same value it started with.
  p.deviation.push_back(p.deviation.front());
  // Asked for 100 orders, Harmonics returns exactly 100 entries.
  const auto h = ProfileFilter::Harmonics(p, 100);
  ASSERT_EQ(h.size(), 100u);
  for (const auto& x : h) {
    // Each listed order must match its sine's amplitude, and every other order must be zero to
    // 1e-12.
    const double expected = x.order == 3 ? 0.01 : x.order == 7 ? 0.005 : x.order == 50 ? 0.001 : 0.0;
    EXPECT_NEAR(x.amplitude, expected, 1e-12) << "order " << x.order;
  }
  EXPECT_TRUE(ProfileFilter::IsClosed(p));
  ProfileFilter::ClosedProfile arc;
  // A 90-degree arc from 0 to 89 degrees does not go round, so IsClosed must reject it.
  for (int i = 0; i < 90; ++i) {
    arc.angle.push_back(i * M_PI / 180);
    arc.deviation.push_back(0);
  }
  EXPECT_FALSE(ProfileFilter::IsClosed(arc));
}

}  // namespace
}  // namespace FormEvaluation
