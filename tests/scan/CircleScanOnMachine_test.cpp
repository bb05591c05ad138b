// The circle scan end to end against the virtual measuring machine: the
// form of a real bore reaches the point files, the low-pass filter keeps the
// slow undulations and removes the fast ones, and outlier rejection takes a
// burr out.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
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
#include "common/CaseName.h"

namespace {

// A bore of radius 20 about the origin, 10 deep, without noise.
sim::Feature Bore() {
  sim::Feature bore;
  bore.name = "bore";
  bore.kind = sim::Feature::Kind::Circle;
  bore.centre = sim::Vec3::Zero();
  bore.axis = sim::Vec3::UnitZ();
  bore.radius = 20;
  bore.length = 10;
  bore.inner = true;
  return bore;
}

// The amplitude of the undulation with `lobes` waves a turn in the radii of
// points about the origin.
double LobeAmplitude(const std::vector<ScanMath::Vector>& points, int lobes) {
  std::complex<double> sum = 0;
  for (const ScanMath::Vector& p : points) {
    const double theta = std::atan2(p[1], p[0]);
    sum += std::hypot(p[0], p[1]) * std::polar(1.0, -lobes * theta);
  }
  return 2 * std::abs(sum) / static_cast<double>(points.size());
}

class CircleScanOnMachine : public scantest::MachineRun {
 protected:
  // Scans with instruction on a machine holding only the given features.
  void Run(std::vector<sim::Feature> features, const QString& instruction) {
    sim::SimConfig config = sim::DefaultScene();
    config.features = std::move(features);
    RunOnMachine(config, QStringLiteral("ScanCircle"), instruction);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(host_->LastAgentAborted());
  }
};

struct LobeCase {
  int lobes;
  bool kept;  // below the cutoff of 15 undulations a turn
};

class CircleScanLobes : public CircleScanOnMachine, public ::testing::WithParamInterface<LobeCase> {};

TEST_P(CircleScanLobes, FilterKeepsUndulationsBelowTheCutoffAndRemovesThoseAbove) {
  sim::Feature bore = Bore();
  bore.lobes = GetParam().lobes;
  bore.lobeAmplitude = 0.02;
  Run({bore}, "INT,PA,1,0,0,0,40,0,0,UND,15");

  const std::vector<ScanMath::Vector> raw = Raw();
  const std::vector<ScanMath::Vector> filtered = Filtered();
  ASSERT_EQ(static_cast<int>(raw.size()), scan::ScanPointCount());
  ASSERT_EQ(filtered.size(), raw.size());
  ASSERT_GE(raw.size(), 300u);
  const double before = LobeAmplitude(raw, GetParam().lobes);
  const double after = LobeAmplitude(filtered, GetParam().lobes);
  EXPECT_NEAR(before, 0.02, 0.002);
  if (GetParam().kept) {
    EXPECT_GT(after / before, 0.9);
  } else {
    EXPECT_LT(after / before, 0.1);
  }
  // The filtered points went back to the controller.
  EXPECT_EQ(Count("BM "), static_cast<int>(raw.size()));
  // And the controller's settings are as they were.
  EXPECT_EQ(host_->CommandTexts().last(), "K1 0.05");
}

INSTANTIATE_TEST_SUITE_P(Undulations, CircleScanLobes,
                         ::testing::Values(LobeCase{3, true}, LobeCase{8, true}, LobeCase{60, false},
                                           LobeCase{90, false}),
    [](const auto& info) { return tests::CaseName(info.index, std::to_string(info.param.lobes) + (info.param.kept ? "_lobes_kept" : "_lobes_removed")); });

TEST_F(CircleScanOnMachine, OutlierRejectionTakesOutABurr) {
  // The bore as a polygon of 2 degree sides with a burr: a narrow tooth
  // standing 0.3 into the hole.
  sim::Feature bore = Bore();
  bore.kind = sim::Feature::Kind::Contour;
  const double deg = std::numbers::pi / 180;
  const double burr = 41;  // degrees
  for (int d = 0; d < 360; d += 2) {
    if (d == 40) {
      for (const auto& [angle, r] : {std::pair{burr - 0.25, 20.0}, {burr, 19.7}, {burr + 0.25, 20.0}}) {
        bore.outline.emplace_back(r * std::cos(angle * deg), r * std::sin(angle * deg));
      }
      continue;
    }
    bore.outline.emplace_back(20 * std::cos(d * deg), 20 * std::sin(d * deg));
  }
  Run({bore}, "INT,PA,1,0,0,0,40,0,0,SIG,P3");

  const std::vector<ScanMath::Vector> raw = Raw();
  const std::vector<ScanMath::Vector> kept = Filtered();
  auto deepest = [](const std::vector<ScanMath::Vector>& points) {
    double least = 1e9;
    for (const ScanMath::Vector& p : points) least = std::min(least, std::hypot(p[0], p[1]));
    return least;
  };
  ASSERT_GE(raw.size(), 300u);
  EXPECT_LT(deepest(raw), 19.9);   // the burr was scanned
  EXPECT_GT(deepest(kept), 19.98);  // and is gone from the kept points
  const int removed = Count("UM ");
  EXPECT_GE(removed, 1);
  EXPECT_LE(removed, 10);
  EXPECT_EQ(kept.size() + static_cast<std::size_t>(removed), raw.size());
}

TEST_F(CircleScanOnMachine, OfflineScanPostsTheNominalPoints) {
  sim::SimConfig config = sim::DefaultScene();
  sim::Feature bore = Bore();
  config.features = {bore};
  config.online = false;
  scan::RegisterScanWindows();
  host_ = std::make_unique<sim::SimHost>(config);
  obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanCircle"));
  host_->Attach(obj_.get());
  ASSERT_EQ(obj_->Initialize(QVariant::fromValue<QObject*>(host_.get()), "INT,PS,1,0,0,0,40,0,0"), -1);
  QElapsedTimer timer;
  timer.start();
  while (host_->AgentCompleteCount() == 0 && timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  ASSERT_EQ(host_->AgentCompleteCount(), 1);
  EXPECT_EQ(Count("BM "), 3);
  EXPECT_EQ(Count("RN 0"), 0);
  EXPECT_EQ(Raw().size(), 3u);
  EXPECT_EQ(scan::ScanPointCount(), 3);
}

}  // namespace
