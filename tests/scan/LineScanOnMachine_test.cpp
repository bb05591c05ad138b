// The line scan end to end against the virtual measuring machine: the wall of
// the built-in part measured along its length, its straightness error in the
// scan-data file and the controller's fitted line on the scene's wall; the
// RWC filter keeps waves longer than its cutoff wavelength and removes
// shorter ones; a deflection fault recovered with a tracking pass.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/MachineRun.h"
#include "sim/SimHost.h"

namespace {

// The wall of the built-in scene: its face at Y 130 from X 80 to 140, facing -Y.
constexpr double kWallY = 130, kWallLeft = 80, kWallWidth = 60;

sim::Feature WallOf(const sim::SimConfig& scene) {
  for (const sim::Feature& f : scene.features) {
    if (f.name == "wall") return f;
  }
  ADD_FAILURE() << "the scene has no wall";
  return {};
}

// Y of the real face at X: the waves stand out of the material towards -Y.
double SurfaceY(const sim::Feature& wall, double x) {
  const double lobe = wall.lobeAmplitude * std::cos(2 * std::numbers::pi * wall.lobes * (x - kWallLeft) / kWallWidth +
                                                    wall.lobePhaseDeg * std::numbers::pi / 180);
  return kWallY - lobe;
}

// The least-squares line y = a + b x through the points' X and Y.
std::pair<double, double> LineFit(const std::vector<ScanMath::Vector>& points) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(points.size());
  for (const ScanMath::Vector& p : points) {
    sx += p[0];
    sy += p[1];
    sxx += p[0] * p[0];
    sxy += p[0] * p[1];
  }
  const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return {(sy - b * sx) / n, b};
}

// The amplitude of the wave of length lambda in the points' Y along X.
double WaveAmplitude(const std::vector<ScanMath::Vector>& points, double lambda) {
  std::complex<double> sum = 0;
  for (const ScanMath::Vector& p : points)
    sum += (p[1] - kWallY) * std::polar(1.0, -2 * std::numbers::pi * p[0] / lambda);
  return 2 * std::abs(sum) / static_cast<double>(points.size());
}

class LineScanOnMachine : public scantest::MachineRun {
 protected:
  void Run(const sim::SimConfig& scene, const QString& instruction) {
    RunOnMachine(scene, QStringLiteral("ScanLine"), instruction);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(host_->LastAgentAborted());
    EXPECT_EQ(scan::OpenPointFileCount(), 0);
  }
};

TEST_F(LineScanOnMachine, TheWallOfTheBuiltInPartIsMeasuredAlongItsLength) {
  const sim::SimConfig scene = sim::DefaultScene();
  const sim::Feature wall = WallOf(scene);
  Run(scene, "PX,0.5,85,130,0,135,130,0,-Y,RWC,2.5");

  const std::vector<ScanMath::Vector> raw = Raw();
  ASSERT_EQ(raw.size(), 101u);
  ASSERT_EQ(scan::ScanPointCount(), 101);
  // Every point on the real face, within the probing noise.
  double squares = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    EXPECT_NEAR(raw[i][0], 85 + 0.5 * static_cast<double>(i), 1e-6);
    EXPECT_NEAR(raw[i][2], 0, 1e-9);
    const double residual = raw[i][1] - SurfaceY(wall, raw[i][0]);
    EXPECT_LT(std::fabs(residual), 5 * wall.noise) << "point " << i;
    squares += residual * residual;
  }
  const double rms = std::sqrt(squares / static_cast<double>(raw.size()));
  EXPECT_GT(rms, 0.5 * wall.noise);
  EXPECT_LT(rms, 1.5 * wall.noise);

  // The controller's line is the scene's wall: the least-squares line of the
  // true face at the same places, within the noise.
  const auto& fits = host_->Machine().PostedFits();
  ASSERT_EQ(fits.size(), 1u);
  ASSERT_EQ(fits[0].command, "B2");
  std::vector<ScanMath::Vector> truth;
  for (const ScanMath::Vector& p : raw) truth.push_back({p[0], SurfaceY(wall, p[0]), 0});
  const auto [a, b] = LineFit(truth);
  const sim::Vec3 c = fits[0].fit.centre, u = fits[0].fit.axis;
  EXPECT_GT(u.x(), 0.999999);
  for (const double x : {85.0, 110.0, 135.0}) {
    const double fitted = c.y() + (x - c.x()) * u.y() / u.x();
    EXPECT_NEAR(fitted, a + b * x, 2 * wall.noise / std::sqrt(101.0) * 3) << "at X " << x;
  }
  // The straightness error is the scene's two waves: 0.008 peak to valley and noise.
  double low = 1e9, high = -1e9;
  for (const ScanMath::Vector& p : raw) {
    const double d = p[1] - (a + b * p[0]);
    low = std::min(low, d);
    high = std::max(high, d);
  }
  EXPECT_NEAR(high - low, 2 * wall.lobeAmplitude, 6 * wall.noise);

  // Every point was smoothed and posted back into the controller's buffer.
  ASSERT_EQ(Filtered().size(), raw.size());
  EXPECT_EQ(host_->Machine().Buffer().size(), raw.size());
  EXPECT_TRUE(Sent("CB"));
}

// Waves whose whole periods fill the 50 mm scanned, so that their amplitude
// can be read off the points.
struct WaveCase {
  const char* name;
  int lobes;  // waves over the wall's 60 mm
  bool kept;  // longer than the cutoff wavelength of 2.5 mm
};

class LineScanWaves : public LineScanOnMachine, public ::testing::WithParamInterface<WaveCase> {};

TEST_P(LineScanWaves, FilterKeepsWavesLongerThanTheCutoffAndRemovesShorterOnes) {
  sim::SimConfig scene = sim::DefaultScene();
  sim::Feature wall = WallOf(scene);
  wall.lobes = GetParam().lobes;
  wall.lobeAmplitude = 0.005;
  wall.noise = 0.0002;
  scene.features = {wall};
  Run(scene, "PX,0.1,85,130,0,135,130,0,-Y,RWC,2.5");

  const double lambda = kWallWidth / GetParam().lobes;
  const std::vector<ScanMath::Vector> raw = Raw();
  const std::vector<ScanMath::Vector> filtered = Filtered();
  ASSERT_EQ(raw.size(), 501u);
  ASSERT_EQ(filtered.size(), raw.size());
  const double before = WaveAmplitude(raw, lambda);
  const double after = WaveAmplitude(filtered, lambda);
  EXPECT_NEAR(before, 0.005, 0.0005);
  if (GetParam().kept) {
    EXPECT_NEAR(after, before, 0.05 * before);
  } else {
    EXPECT_LT(after, 0.1 * before);
  }
  // The filter only moves points across the line, which runs along X.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    EXPECT_NEAR(filtered[i][0], raw[i][0], 1e-6);
    EXPECT_NEAR(filtered[i][2], raw[i][2], 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Wavelengths, LineScanWaves,
                         ::testing::Values(WaveCase{"TenMillimetres", 6, true}, WaveCase{"HalfAMillimetre", 120, false},
                                           WaveCase{"FiveEighths", 96, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineScanOnMachine, ADeflectionFaultIsRecoveredByTrackingTheWall) {
  sim::SimConfig scene = sim::DefaultScene();
  const sim::Feature wall = WallOf(scene);
  scene.deflectStatuses = {2};
  Run(scene, "PX,0.5,85,130,0,135,130,0,-Y");

  EXPECT_TRUE(Sent("AK 0.000000,1.000000,0.000000"));
  EXPECT_TRUE(Sent("AD 0"));
  // Half a pass, then the whole line tracked from the start.
  const std::vector<ScanMath::Vector> raw = Raw();
  ASSERT_GT(raw.size(), 140u);
  for (const ScanMath::Vector& p : raw) {
    EXPECT_NEAR(p[1], SurfaceY(wall, p[0]), 5 * wall.noise) << "at X " << p[0];
  }
  EXPECT_NEAR(raw.back()[0], 135, 0.5);
}

}  // namespace
