// The plane and circular-plane scans end to end against the virtual
// measuring machine: the built-in faces are measured where the scene puts
// them, a wavy face shows its waviness, and faulted passes are scanned
// again.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/MachineRun.h"
#include "sim/SimHost.h"

namespace {

// The least-squares plane of points: a point on it (their centroid), its
// unit normal (pointing to +Z side of the first point's frame when possible)
// and the peak to valley of the residuals.
struct PlaneFit {
  Eigen::Vector3d point;
  Eigen::Vector3d normal;
  double flatness = 0;
};

PlaneFit FitPlane(const std::vector<ScanMath::Vector>& points, const Eigen::Vector3d& near) {
  Eigen::MatrixXd m(points.size(), 3);
  for (size_t i = 0; i < points.size(); ++i) m.row(static_cast<Eigen::Index>(i)) << points[i][0], points[i][1], points[i][2];
  PlaneFit fit;
  fit.point = m.colwise().mean();
  const Eigen::MatrixXd centred = m.rowwise() - fit.point.transpose();
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred, Eigen::ComputeThinV);
  fit.normal = svd.matrixV().col(2);
  if (fit.normal.dot(near) < 0) fit.normal = -fit.normal;
  const Eigen::VectorXd residuals = centred * fit.normal;
  fit.flatness = residuals.maxCoeff() - residuals.minCoeff();
  return fit;
}

class FlatScanOnMachine : public scantest::MachineRun {
 protected:
  // Runs cls with instruction on the machine of config until the host is told.
  void Run(const sim::SimConfig& config, const char* cls, const QString& instruction) {
    RunOnMachine(config, QLatin1String(cls), instruction);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(host_->LastAgentAborted());
  }

  // No command the controller refused.
  void ExpectNoRefusal() const {
    for (const sim::HostEvent& e : host_->Record()) {
      EXPECT_FALSE(e.kind == sim::HostEvent::Kind::ControllerError)
          << "refused: " << e.texts.value(0).toStdString() << " (" << e.status << ")";
    }
  }
};

// The built-in face at (160, 80, 0), 40 by 40, waving twice across its
// width by 0.004: nine lines 36 long, a point every 0.5.
const QString kBuiltInPlane = QStringLiteral("PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0");
// The built-in round face at (260, 140, 5), diameter 40: rings of diameter 12 to 36.
const QString kBuiltInRoundFace = QStringLiteral("PS,0.5,3,260,140,5,0,0,1,36,12");

TEST_F(FlatScanOnMachine, TheBuiltInPlaneIsFoundWhereTheSceneHasIt) {
  Run(sim::DefaultScene(), "ScanPlane", kBuiltInPlane);
  ExpectNoRefusal();
  const std::vector<ScanMath::Vector> raw = Raw();
  // Nine lines of 73 points each, every point on the face.
  EXPECT_EQ(raw.size(), 9u * 73u);
  for (const ScanMath::Vector& p : raw) {
    ASSERT_GE(p[0], 142 - 1e-6);
    ASSERT_LE(p[0], 178 + 1e-6);
  }
  const PlaneFit fit = FitPlane(raw, Eigen::Vector3d::UnitZ());
  EXPECT_NEAR(fit.point.z(), 0, 0.001);
  EXPECT_LT((fit.normal - Eigen::Vector3d::UnitZ()).norm(), 1e-4);
  // Two waves of 0.004 across the face, and the noise on top.
  EXPECT_GT(fit.flatness, 0.0075);
  EXPECT_LT(fit.flatness, 0.0115);
  // The probe went back up, and the settings are as they were.
  EXPECT_GT(host_->Machine().Position().z(), 4);
  EXPECT_EQ(host_->CommandTexts().last(), "KD 0.3");
  EXPECT_FALSE(host_->Machine().ScanArmed());
}

TEST_F(FlatScanOnMachine, TrackPassesMeasureTheSameFace) {
  sim::SimConfig config = sim::DefaultScene();
  config.defaultPassMode = 2;
  Run(config, "ScanPlane", kBuiltInPlane);
  ExpectNoRefusal();
  const std::vector<ScanMath::Vector> raw = Raw();
  EXPECT_GE(raw.size(), 9u * 70u);
  EXPECT_EQ(Count("AD 0"), 9);
  const PlaneFit fit = FitPlane(raw, Eigen::Vector3d::UnitZ());
  EXPECT_NEAR(fit.point.z(), 0, 0.001);
  EXPECT_LT((fit.normal - Eigen::Vector3d::UnitZ()).norm(), 1e-4);
}

TEST_F(FlatScanOnMachine, AFaultedLineIsScannedAgainAsATrackPass) {
  sim::SimConfig config = sim::DefaultScene();
  config.deflectStatuses = {1, 2};  // the second line's first pass faults
  Run(config, "ScanPlane", "PS,1,3,142,62,0,0,0,1,178,62,0,142,98,0");
  ExpectNoRefusal();
  EXPECT_EQ(Count("AK "), 1);
  EXPECT_EQ(Count("AD 0"), 1);
  const std::vector<ScanMath::Vector> raw = Raw();
  // Three full lines of 37 points and the half of the faulted pass.
  EXPECT_GE(raw.size(), 3u * 37u + 15u);
  EXPECT_LE(raw.size(), 3u * 37u + 20u);
  const PlaneFit fit = FitPlane(raw, Eigen::Vector3d::UnitZ());
  EXPECT_LT((fit.normal - Eigen::Vector3d::UnitZ()).norm(), 2e-4);
}

TEST_F(FlatScanOnMachine, AWavyFacesFlatnessIsFound) {
  sim::Feature face;
  face.name = "wavy";
  face.kind = sim::Feature::Kind::Plane;
  face.centre = sim::Vec3(0, 0, 0);
  face.radius = 20;
  face.lobes = 4;
  face.lobeAmplitude = 0.01;
  sim::SimConfig config = sim::DefaultScene();
  config.features = {face};
  // Lines across the waves, over whole periods: the fit sees no tilt.
  Run(config, "ScanPlane", "PS,0.25,5,-20,-15,0,0,0,1,20,-15,0,-20,15,0");
  const PlaneFit fit = FitPlane(Raw(), Eigen::Vector3d::UnitZ());
  EXPECT_NEAR(fit.flatness, 0.02, 0.0005);
  EXPECT_LT((fit.normal - Eigen::Vector3d::UnitZ()).norm(), 1e-4);
}

TEST_F(FlatScanOnMachine, OfflineThePlanePostsItsNominalPoints) {
  sim::SimConfig config = sim::DefaultScene();
  config.online = false;
  Run(config, "ScanPlane", "PS,1,3,142,62,0,0,0,1,178,62,0,142,98,0");
  EXPECT_EQ(Count("BM "), 3 * 37);
  EXPECT_EQ(host_->Machine().Buffer().size(), 3u * 37u);
  EXPECT_EQ(Raw().size(), 3u * 37u);
}

TEST_F(FlatScanOnMachine, TheBuiltInRoundFaceIsFoundOnItsRings) {
  Run(sim::DefaultScene(), "ScanCircPlane", kBuiltInRoundFace);
  ExpectNoRefusal();
  const std::vector<ScanMath::Vector> raw = Raw();
  // Rings of radius 6, 12 and 18, a point every 0.5 round each.
  EXPECT_NEAR(static_cast<double>(raw.size()), 2 * std::numbers::pi * (6 + 12 + 18) / 0.5, 6);
  for (const ScanMath::Vector& p : raw) {
    const double r = std::hypot(p[0] - 260, p[1] - 140);
    const double ring = std::round(r / 6) * 6;
    ASSERT_NEAR(r, ring, 1e-6) << "off the rings: " << p[0] << ", " << p[1];
  }
  const PlaneFit fit = FitPlane(raw, Eigen::Vector3d::UnitZ());
  EXPECT_NEAR(fit.point.z(), 5, 0.0002);
  EXPECT_NEAR(fit.point.x(), 260, 0.1);
  EXPECT_NEAR(fit.point.y(), 140, 0.1);
  EXPECT_LT((fit.normal - Eigen::Vector3d::UnitZ()).norm(), 1e-4);
  EXPECT_LT(fit.flatness, 0.005);
  EXPECT_GT(host_->Machine().Position().z(), 5 + 4);
  EXPECT_FALSE(host_->Machine().ScanArmed());
}

TEST_F(FlatScanOnMachine, ATiltedRoundFaceIsScannedAboutItsAxis) {
  const double tilt = 10 * std::numbers::pi / 180;
  sim::Feature face;
  face.name = "tilted";
  face.kind = sim::Feature::Kind::Plane;
  face.round = true;
  face.centre = sim::Vec3(0, 0, 0);
  face.axis = sim::Vec3(0, std::sin(tilt), std::cos(tilt));
  face.radius = 15;
  face.noise = 0.0005;
  sim::SimConfig config = sim::DefaultScene();
  config.features = {face};
  Run(config, "ScanCircPlane",
      QStringLiteral("PA,2,2,0,0,0,0,%1,%2,24,12").arg(std::sin(tilt), 0, 'g', 17).arg(std::cos(tilt), 0, 'g', 17));
  ExpectNoRefusal();
  const PlaneFit fit = FitPlane(Raw(), face.axis);
  EXPECT_LT((fit.normal - face.axis).norm(), 2e-4);
  EXPECT_NEAR(fit.point.dot(face.axis), 0, 0.0005);
}

TEST_F(FlatScanOnMachine, AFaultedRingGoesBackAlongItAndIsTrackedAsAPolygon) {
  sim::SimConfig config = sim::DefaultScene();
  config.deflectStatuses = {2};  // the first ring's pass stops half way round
  Run(config, "ScanCircPlane", kBuiltInRoundFace);
  ExpectNoRefusal();
  EXPECT_EQ(Count("CW S,"), 1);
  EXPECT_EQ(Count("MN"), 0);
  EXPECT_EQ(Count("AK "), 1);
  // The polygon: chords within half the clearance (2) of the ring of radius 6.
  EXPECT_EQ(Count("AM "), 6);
  const std::vector<ScanMath::Vector> raw = Raw();
  const PlaneFit fit = FitPlane(raw, Eigen::Vector3d::UnitZ());
  EXPECT_NEAR(fit.point.z(), 5, 0.0005);
  EXPECT_LT((fit.normal - Eigen::Vector3d::UnitZ()).norm(), 2e-4);
  EXPECT_FALSE(host_->Machine().ScanArmed());
}

TEST_F(FlatScanOnMachine, OfflineTheRoundFacePostsThreePointsARing) {
  sim::SimConfig config = sim::DefaultScene();
  config.online = false;
  Run(config, "ScanCircPlane", kBuiltInRoundFace);
  EXPECT_EQ(Count("BM "), 9);
  EXPECT_EQ(Count("RN 0"), 0);
  EXPECT_EQ(Raw().size(), 9u);
}

}  // namespace
