// The circle-in-3D and ellipse scans end to end against the virtual
// measuring machine's built-in part: the bore on the tilted face and the
// elliptic pocket are measured, and what the points say about them agrees
// with the part within its probing noise.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cmath>
#include <memory>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/MachineRun.h"
#include "geometry/Fits.h"
#include "sim/PartModel.h"
#include "sim/SimHost.h"

namespace {

// The bore on the tilted face of the built-in part.
const sim::Vec3 kCentre(250, 75, 5);
const sim::Vec3 kAxis(0, -0.6, 0.8);
constexpr double kRadius = 10;

using scantest::AsVectors;

// The normal of the plane that fits the points best.
sim::Vec3 PlaneNormal(const std::vector<sim::Vec3>& points) {
  sim::Vec3 mean = sim::Vec3::Zero();
  for (const sim::Vec3& p : points) mean += p;
  mean /= static_cast<double>(points.size());
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (const sim::Vec3& p : points) scatter += (p - mean) * (p - mean).transpose();
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
  sim::Vec3 n = solver.eigenvectors().col(0);
  return n.dot(kAxis) < 0 ? sim::Vec3(-n) : n;
}

class ScanOnMachine : public scantest::MachineRun {
 protected:
  // Runs the command object on the built-in part, changed by `change`.
  void Run(const char* progId, const QString& instruction,
           const std::function<void(sim::SimConfig&)>& change = nullptr) {
    sim::SimConfig config = sim::DefaultScene();
    if (change) change(config);
    RunOnMachine(config, QString::fromLatin1(progId), instruction);
  }

  // The circle the points describe agrees with the tilted bore. The least-
  // squares circle of an arc is pulled off by the bore's two lobes, so
  // there only the points themselves are held to the bore.
  void ExpectTheTiltedBore(const std::vector<ScanMath::Vector>& points, std::size_t atLeast, bool fullCircle = true) {
    ASSERT_GE(points.size(), atLeast);
    const std::vector<sim::Vec3> v = AsVectors(points);
    const Fits::FitResult fit = Fits::FitCircleAboutAxis(v, kAxis);
    ASSERT_TRUE(fit.ok) << fit.error;
    const double tolerance = fullCircle ? 0.002 : 0.02;
    EXPECT_LT((fit.centre - kCentre).norm(), tolerance);
    EXPECT_NEAR(fit.radius, kRadius, tolerance);
    EXPECT_LT((PlaneNormal(v) - kAxis).norm(), 1e-3);
    // Every point on the bore's wall, within its lobes and noise.
    for (const sim::Vec3& p : v) {
      const sim::Vec3 w = p - kCentre;
      const double radial = (w - w.dot(kAxis) * kAxis).norm();
      EXPECT_NEAR(radial, kRadius, 0.004 + 0.003);
      EXPECT_NEAR(w.dot(kAxis), 0, 0.003);
    }
  }
};

TEST_F(ScanOnMachine, ACircularPassMeasuresTheBoreOnTheTiltedFace) {
  Run("AgentTracera.ScanCircle3D", "INT,PA,2,250,75,5,0,-0.6,0.8,20,0");
  ExpectTheTiltedBore(Raw(), 170);
  EXPECT_EQ(Count("CQ S,"), 1);
  // The settings are as they were.
  EXPECT_EQ(host_->CommandTexts().last(), "K1 0.05");
}

TEST_F(ScanOnMachine, ATrackingPassFollowsTheTiltedBore) {
  Run("AgentTracera.ScanCircle3D", "INT,PS,0.5,250,75,5,0,-0.6,0.8,20,0", [](sim::SimConfig& c) { c.passModes = {0}; });
  ExpectTheTiltedBore(Raw(), 100);
  EXPECT_EQ(Count("TM "), 1);
  EXPECT_EQ(Count("AD"), 1);
}

TEST_F(ScanOnMachine, AfterADeflectionFaultTheScanGoesBackAndTracksTheWholeCircle) {
  Run("AgentTracera.ScanCircle3D", "INT,PA,2,250,75,5,0,-0.6,0.8,20,0",
      [](sim::SimConfig& c) { c.deflectStatuses = {2}; });
  EXPECT_EQ(Count("CQ S,"), 1);
  EXPECT_EQ(Count("CW S,"), 1);
  EXPECT_EQ(Count("TM "), 1);
  ExpectTheTiltedBore(Raw(), 170);
}

TEST_F(ScanOnMachine, AnArcAboutADirectionPointFilteredAndClearedOfOutliers) {
  // A half circle centred on the direction of +Y in the face.
  Run("AgentTracera.ScanCircle3D", "INT,PA,1,250,75,5,0,-0.6,0.8,20,180,250,85,10,SIG,P4,UND,15");
  const std::vector<ScanMath::Vector> raw = Raw();
  ExpectTheTiltedBore(raw, 170, false);
  // All on the +Y side of the face.
  for (const ScanMath::Vector& p : raw) EXPECT_GT(p[1] - kCentre.y(), -1e-6);
  const std::vector<ScanMath::Vector> filtered = Filtered();
  const int removed = Count("UM ");
  EXPECT_EQ(filtered.size() + static_cast<std::size_t>(removed), raw.size());
  EXPECT_EQ(Count("BM "), static_cast<int>(filtered.size()));
  ExpectTheTiltedBore(filtered, 160, false);
}

TEST_F(ScanOnMachine, TheFilterRemovesTheNoiseButKeepsTheLobes) {
  Run("AgentTracera.ScanCircle3D", "INT,PA,0.5,250,75,5,0,-0.6,0.8,20,0,UND,15");
  const std::vector<ScanMath::Vector> raw = Raw();
  const std::vector<ScanMath::Vector> filtered = Filtered();
  ASSERT_EQ(filtered.size(), raw.size());
  ASSERT_GE(raw.size(), 700u);
  // The radii about the bore's axis, as a mean, one and two lobes, and
  // what is left over: the noise before the filter, little of it after.
  struct Profile {
    double twoLobes;
    double rest;
  };
  auto profile = [](const std::vector<ScanMath::Vector>& points) {
    const Eigen::Matrix3d m = sim::AxisFrameOf(kAxis);
    std::vector<double> theta, r;
    for (const ScanMath::Vector& p : points) {
      const sim::Vec3 w = sim::Vec3(p[0], p[1], p[2]) - kCentre;
      const double x = w.dot(m.col(0)), y = w.dot(m.col(1));
      theta.push_back(std::atan2(y, x));
      r.push_back(std::hypot(x, y));
    }
    Eigen::MatrixXd a(r.size(), 5);
    Eigen::VectorXd b(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      const double t = theta[i];
      a.row(static_cast<Eigen::Index>(i)) << 1, std::cos(t), std::sin(t), std::cos(2 * t), std::sin(2 * t);
      b(static_cast<Eigen::Index>(i)) = r[i];
    }
    const Eigen::VectorXd k = a.colPivHouseholderQr().solve(b);
    const Eigen::VectorXd rest = b - a * k;
    return Profile{std::hypot(k(3), k(4)), std::sqrt(rest.squaredNorm() / static_cast<double>(r.size()))};
  };
  const Profile before = profile(raw), after = profile(filtered);
  EXPECT_NEAR(before.twoLobes, 0.004, 0.0003);
  EXPECT_NEAR(before.rest, 0.0005, 0.0002);
  EXPECT_GT(after.twoLobes / before.twoLobes, 0.95);
  EXPECT_LT(after.rest, 0.5 * before.rest);
  EXPECT_EQ(Count("BM "), static_cast<int>(raw.size()));
}

TEST_F(ScanOnMachine, TheEllipticPocketIsMeasuredAllRound) {
  Run("AgentTracera.ScanEllipse", "INT,PA,2,160,20,0,15,10,0");
  const std::vector<ScanMath::Vector> raw = Raw();
  ASSERT_GE(raw.size(), 170u);
  EXPECT_EQ(static_cast<int>(raw.size()), scan::ScanPointCount());
  // The pocket without its noise: every point lies on it within the noise.
  sim::Feature pocket;
  for (const sim::Feature& f : sim::DefaultScene().features) {
    if (f.name == "ellipse") pocket = f;
  }
  pocket.noise = 0;
  const sim::PartModel part({pocket});
  double x = 0, y = 0;
  for (const ScanMath::Vector& p : raw) {
    const sim::SurfaceHit hit = part.Nearest(0, sim::Vec3(p[0], p[1], p[2]));
    ASSERT_TRUE(hit.valid);
    EXPECT_LT(std::fabs(hit.distance), 0.003);
    x = std::max(x, std::fabs(p[0] - 160));
    y = std::max(y, std::fabs(p[1] - 20));
  }
  // Round the whole contour: out to both half axes.
  EXPECT_NEAR(x, 15, 0.01);
  EXPECT_NEAR(y, 10, 0.01);
}

TEST_F(ScanOnMachine, OfflineTheEllipseScanPostsItsNominalContour) {
  Run("AgentTracera.ScanEllipse", "INT,PA,30,160,20,0,15,10,0", [](sim::SimConfig& c) { c.online = false; });
  EXPECT_EQ(Count("BM "), 12);
  EXPECT_EQ(Raw().size(), 12u);
}

}  // namespace
