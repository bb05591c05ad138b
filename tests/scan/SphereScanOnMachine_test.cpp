// The sphere scan end to end against the virtual measuring machine: the
// built-in ball and socket measured along their rows, with circular and
// tracking passes, after a deflection fault and off line; the least-squares
// sphere of the points agrees with the scene within its noise, and the
// filter hands every point back.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/MachineRun.h"
#include "geometry/Fits.h"
#include "sim/SimHost.h"

namespace {

// The built-in ball (MachineRun.h); and the socket:
// centre (210, 80, 0), diameter 30, open upwards (its axis points down).
using scantest::kBall;
const QString kSocket = "INT,0.5,3,210,80,0,0,0,-1,30,1";

Fits::FitResult FitOf(const std::vector<ScanMath::Vector>& points) {
  std::vector<Fits::Vec3> p;
  for (const ScanMath::Vector& q : points) p.emplace_back(q[0], q[1], q[2]);
  return Fits::FitSphere(p);
}

class SphereScanOnMachine : public scantest::MachineRun {
 protected:
  // Scans with instruction on the built-in scene as changed by `change`.
  void Run(const QString& instruction, const std::function<void(sim::SimConfig&)>& change = {}) {
    sim::SimConfig config = sim::DefaultScene();
    if (change) change(config);
    RunOnMachine(config, QStringLiteral("ScanSphere"), instruction);
  }

  // The controller's settings are as they were before the scan.
  void ExpectSettingsRestored() const {
    const sim::ControllerSettings& now = host_->Machine().Settings();
    const sim::ControllerSettings before = sim::DefaultScene().settings;
    EXPECT_DOUBLE_EQ(now.KD, before.KD);
    EXPECT_DOUBLE_EQ(now.K1, before.K1);
    EXPECT_EQ(now.FS, before.FS);
    EXPECT_EQ(now.TU, before.TU);
  }
};

TEST_F(SphereScanOnMachine, TheBuiltInBallAlongFourRows) {
  Run(kBall + ",UND,15");
  const std::vector<ScanMath::Vector> raw = Raw();
  // Four half great circles of the probe-centre radius at a spacing of 0.5.
  ASSERT_GE(raw.size(), 4u * 75);
  EXPECT_EQ(Count("CW S,"), 3);
  EXPECT_EQ(host_->Machine().Common().s0, 0);
  const Fits::FitResult fit = FitOf(raw);
  ASSERT_TRUE(fit.ok) << fit.error;
  EXPECT_LT((fit.centre - sim::Vec3(110, 80, 0)).norm(), 0.001);
  EXPECT_NEAR(2 * fit.radius, 25, 0.001);
  // Every point is on the ball within its noise.
  for (const ScanMath::Vector& p : raw) {
    EXPECT_NEAR((sim::Vec3(p[0], p[1], p[2]) - sim::Vec3(110, 80, 0)).norm(), 12.5, 0.004);
  }
  // Filtered and handed back, point for point.
  const std::vector<ScanMath::Vector> filtered = Filtered();
  ASSERT_EQ(filtered.size(), raw.size());
  EXPECT_EQ(Count("BM "), static_cast<int>(raw.size()));
  const Fits::FitResult smooth = FitOf(filtered);
  EXPECT_LT((smooth.centre - sim::Vec3(110, 80, 0)).norm(), 0.002);
  EXPECT_LT(smooth.sigma, fit.sigma);
  ExpectSettingsRestored();
  // The probe left the ball upwards, AL beyond its pole.
  EXPECT_NEAR(host_->Machine().Position().z(), 12.5 + 5 + 1, 1e-6);
}

TEST_F(SphereScanOnMachine, TheBuiltInSocketFromItsOpenSide) {
  Run(kSocket);
  const std::vector<ScanMath::Vector> raw = Raw();
  ASSERT_GE(raw.size(), 3u * 80);
  const Fits::FitResult fit = FitOf(raw);
  ASSERT_TRUE(fit.ok) << fit.error;
  EXPECT_LT((fit.centre - sim::Vec3(210, 80, 0)).norm(), 0.001);
  EXPECT_NEAR(2 * fit.radius, 30, 0.001);
  // All points on the socket's wall, below its mouth.
  for (const ScanMath::Vector& p : raw) EXPECT_LT(p[2], 2.0);
  ExpectSettingsRestored();
  // Out through the mouth (2 mm above the centre) to AL above the centre's
  // plane, the probe centre one radius below that point.
  EXPECT_NEAR(host_->Machine().Position().z(), 5 - 1, 1e-6);
}

TEST_F(SphereScanOnMachine, TrackingPassesFollowTheBallOverItsPole) {
  Run(kBall, [](sim::SimConfig& c) { c.defaultPassMode = 0; });
  EXPECT_EQ(Count("TM "), 4);
  EXPECT_EQ(Count("AD"), 4);
  const std::vector<ScanMath::Vector> raw = Raw();
  ASSERT_GE(raw.size(), 4u * 70);
  const Fits::FitResult fit = FitOf(raw);
  ASSERT_TRUE(fit.ok) << fit.error;
  EXPECT_LT((fit.centre - sim::Vec3(110, 80, 0)).norm(), 0.001);
  EXPECT_NEAR(2 * fit.radius, 25, 0.001);
}

TEST_F(SphereScanOnMachine, ADeflectionFaultIsRecoveredAndTheRowScannedAgain) {
  // The first pass breaks off half way with the status that asks for a
  // tracking pass from the row's start.
  Run(kBall + ",UND,15", [](sim::SimConfig& c) { c.deflectStatuses = {2}; });
  EXPECT_EQ(Count("MN"), 0);
  EXPECT_EQ(Count("TM "), 1);
  EXPECT_EQ(Count("CQ S,"), 4);
  EXPECT_EQ(host_->Machine().Common().s0, 0);
  // The controller fitted only the good passes; the points of all passes
  // are in the file and every one was filtered and handed back.
  const std::vector<ScanMath::Vector> raw = Raw();
  EXPECT_EQ(Filtered().size(), raw.size());
  EXPECT_EQ(Count("BM "), static_cast<int>(raw.size()));
  const Fits::FitResult fit = FitOf(raw);
  ASSERT_TRUE(fit.ok) << fit.error;
  EXPECT_LT((fit.centre - sim::Vec3(110, 80, 0)).norm(), 0.001);
  ExpectSettingsRestored();
}

TEST_F(SphereScanOnMachine, OfflineRowsPostTheirNominalPoints) {
  Run(kBall, [](sim::SimConfig& c) { c.online = false; });
  EXPECT_EQ(Count("BM "), 3 * 4);
  EXPECT_EQ(Count("RN 0"), 4);
  EXPECT_EQ(Raw().size(), 12u);
  EXPECT_EQ(scan::ScanPointCount(), 3);
}

TEST_F(SphereScanOnMachine, AFailingStartMoveRestoresAndEnds) {
  Run(kBall, [](sim::SimConfig& c) { c.failures = {sim::CommandRule{0, "WM ", 1, 7}}; });
  EXPECT_EQ(Count("CQ S,"), 0);
  EXPECT_EQ(host_->CommandTexts().last(), "K1 0.05");
  ExpectSettingsRestored();
}

}  // namespace
