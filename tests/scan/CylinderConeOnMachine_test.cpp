// The cylinder and cone scans end to end against the virtual measuring
// machine: the built-in part's cylinder and cone measured with and without
// the undulation filter, the least-squares feature of the points agreeing
// with the part; a deflection fault recovered on the machine; and the
// filter taking fast undulations off a lobed bore while keeping its form.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/MachineRun.h"
#include "geometry/Fits.h"
#include "sim/SimHost.h"

namespace {

using scantest::AsVectors;
using scantest::kBore;
using scantest::kCone;

class LevelScanOnMachine : public scantest::MachineRun {
 protected:
  void Run(const char* className, const QString& instruction, sim::SimConfig config = sim::DefaultScene()) {
    RunOnMachine(config, QString::fromLatin1(className), instruction);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(host_->LastAgentAborted());
    // The controller's settings are as they were.
    EXPECT_EQ(host_->CommandTexts().last(), "K1 0.05");
  }

  // The points posted to the controller's buffer (not those of the level fits).
  int PostedPoints() const { return Count("BM ") - Count("BM INTERNAL,"); }
};

// The scene's bore, fitted: its axis and diameter within the probing noise
// (0.0005 mm) and the fit's reach.
void ExpectSceneBore(const std::vector<ScanMath::Vector>& points) {
  const Fits::FitResult fit = Fits::FitCylinder(AsVectors(points), sim::Vec3::UnitZ());
  ASSERT_TRUE(fit.ok) << fit.error;
  EXPECT_NEAR(2 * fit.radius, 30, 0.001);
  EXPECT_NEAR(fit.axis.z(), 1, 1e-7);
  EXPECT_NEAR(fit.centre.x(), 10, 0.0005);
  EXPECT_NEAR(fit.centre.y(), 80, 0.0005);
  EXPECT_LT(fit.sigma, 0.002);
}

void ExpectSceneCone(const std::vector<ScanMath::Vector>& points) {
  const Fits::FitResult fit = Fits::FitCone(AsVectors(points), sim::Vec3::UnitZ());
  ASSERT_TRUE(fit.ok) << fit.error;
  // The radius shrinks by 0.25 a millimetre up the axis: 15 at z = -20.
  EXPECT_NEAR(fit.slope, -0.25, 0.0005);
  EXPECT_NEAR(fit.radius, 15 - 0.25 * (fit.centre.z() + 20), 0.001);
  EXPECT_NEAR(fit.axis.z(), 1, 1e-6);
  EXPECT_NEAR(fit.centre.x(), 110, 0.001);
  EXPECT_NEAR(fit.centre.y(), 20, 0.001);
}

TEST_F(LevelScanOnMachine, TheScenesBoreMeasuresAsDrawn) {
  Run("ScanCylinder", kBore);
  const std::vector<ScanMath::Vector> raw = Raw();
  EXPECT_EQ(static_cast<int>(raw.size()), 4 * scan::ScanPointCount());
  EXPECT_GE(raw.size(), 4u * 175);
  ExpectSceneBore(raw);
  EXPECT_EQ(Count("BM "), 0);
}

TEST_F(LevelScanOnMachine, TheScenesBoreFilteredStillMeasuresAsDrawn) {
  Run("ScanCylinder", QString(kBore) + ",UND,15");
  const std::vector<ScanMath::Vector> raw = Raw();
  const std::vector<ScanMath::Vector> filtered = Filtered();
  ASSERT_EQ(filtered.size(), raw.size());
  ExpectSceneBore(filtered);
  // Every filtered point went back to the controller, after the fits.
  EXPECT_EQ(PostedPoints(), static_cast<int>(filtered.size()));
  EXPECT_EQ(Count("BI "), 1);
  EXPECT_EQ(Count("BC INTERNAL,V"), 4);
}

TEST_F(LevelScanOnMachine, TheScenesConeMeasuresAsDrawn) {
  Run("ScanCone", kCone);
  ExpectSceneCone(Raw());
  EXPECT_EQ(Count("BM "), 0);
}

TEST_F(LevelScanOnMachine, TheScenesConeFilteredStillMeasuresAsDrawn) {
  Run("ScanCone", QString(kCone) + ",UND,15");
  const std::vector<ScanMath::Vector> filtered = Filtered();
  ASSERT_EQ(filtered.size(), Raw().size());
  ExpectSceneCone(filtered);
  EXPECT_EQ(Count("BK "), 1);
  EXPECT_EQ(Count("BC INTERNAL,V"), 3);
  EXPECT_EQ(PostedPoints(), static_cast<int>(filtered.size()));
}

TEST_F(LevelScanOnMachine, ADeflectionFaultIsRecoveredAndTheLevelTrackedAgain) {
  // The first pass loses the surface half way round and asks for a
  // tracking pass from the start.
  sim::SimConfig config = sim::DefaultScene();
  config.deflectStatuses = {2};
  Run("ScanCylinder", QString(kBore) + ",UND,15", config);
  EXPECT_EQ(Count("IM"), 1);
  EXPECT_EQ(Count("CW S,"), 1);
  EXPECT_EQ(Count("TM "), 1);
  EXPECT_EQ(Count("AD"), 1);
  EXPECT_TRUE(host_->Machine().Config().failures.empty());
  // The cut pass stays in the raw file; each level of the filter is its
  // complete pass, and all still measure the scene's bore.
  const std::vector<ScanMath::Vector> raw = Raw();
  const std::vector<ScanMath::Vector> filtered = Filtered();
  EXPECT_GT(raw.size(), filtered.size() + 50);
  ExpectSceneBore(raw);
  ExpectSceneBore(filtered);
}

// The amplitude of the undulation with `lobes` waves a turn in the points'
// distances from the axis through (cx, cy) along Z (about their mean: a
// pass closes on its first point, so a turn holds one point twice).
double LobeAmplitude(const std::vector<ScanMath::Vector>& points, double cx, double cy, int lobes) {
  double mean = 0;
  for (const ScanMath::Vector& p : points)
    mean += std::hypot(p[0] - cx, p[1] - cy) / static_cast<double>(points.size());
  std::complex<double> sum = 0;
  for (const ScanMath::Vector& p : points) {
    const double theta = std::atan2(p[1] - cy, p[0] - cx);
    sum += (std::hypot(p[0] - cx, p[1] - cy) - mean) * std::polar(1.0, -lobes * theta);
  }
  return 2 * std::abs(sum) / static_cast<double>(points.size());
}

TEST_F(LevelScanOnMachine, TheFilterTakesFastUndulationsOffALobedBoreAndKeepsSlowOnes) {
  sim::SimConfig config = sim::DefaultScene();
  sim::Feature bore;
  bore.name = "lobed bore";
  bore.kind = sim::Feature::Kind::Cylinder;
  bore.centre = sim::Vec3(0, 0, 0);
  bore.radius = 20;
  bore.length = 20;
  bore.inner = true;
  bore.lobes = 60;
  bore.lobeAmplitude = 0.01;
  bore.noise = 0;
  sim::Feature slow = bore;
  slow.name = "slow bore";
  slow.centre = sim::Vec3(100, 0, 0);
  slow.lobes = 5;
  config.features = {bore, slow};
  for (const auto& [cx, lobes, kept] : {std::tuple{0.0, 60, false}, std::tuple{100.0, 5, true}}) {
    SCOPED_TRACE(lobes);
    TearDown();
    Run("ScanCylinder",
        QString::fromStdString("INT,PA,1,2," + std::to_string(cx) + ",0,5,0,0,1,40,10,0,UND,15"), config);
    const std::vector<ScanMath::Vector> raw = Raw();
    const std::vector<ScanMath::Vector> filtered = Filtered();
    ASSERT_EQ(filtered.size(), raw.size());
    // Level by level: the filter runs forwards only, so its lag turns the
    // lobes of the two levels, run in opposite directions, apart.
    for (const double z : {5.0, 15.0}) {
      SCOPED_TRACE(z);
      std::vector<ScanMath::Vector> rawLevel, filteredLevel;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (std::fabs(raw[i][2] - z) > 0.1) continue;
        rawLevel.push_back(raw[i]);
        filteredLevel.push_back(filtered[i]);
      }
      ASSERT_GE(rawLevel.size(), 350u);
      const double before = LobeAmplitude(rawLevel, cx, 0, lobes);
      const double after = LobeAmplitude(filteredLevel, cx, 0, lobes);
      EXPECT_NEAR(before, 0.01, 0.001);
      if (kept) {
        EXPECT_GT(after / before, 0.95);
      } else {
        EXPECT_LT(after / before, 0.1);
      }
    }
  }
}

TEST_F(LevelScanOnMachine, OfflineTheNominalPointsArePosted) {
  sim::SimConfig config = sim::DefaultScene();
  config.online = false;
  Run("ScanCone", kCone, config);
  EXPECT_EQ(Count("RN 0"), 0);
  const std::vector<ScanMath::Vector> raw = Raw();
  EXPECT_EQ(PostedPoints(), static_cast<int>(raw.size()));
  // On the nominal cone.
  for (const ScanMath::Vector& p : raw) EXPECT_NEAR(std::hypot(p[0] - 110, p[1] - 20), 15 - 0.25 * (p[2] + 20), 1e-9);
}

}  // namespace
