// The segment and unknown-contour scans end to end against the virtual
// measuring machine: a free contour tracked from its start to its end point
// arrives in the scan-data file and in the host's point stream alike, point
// for point; segments of one path collect in one file.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/MachineRun.h"
#include "sim/SimHost.h"

namespace {

// The distance of (x, y) from the closed polygon.
double DistanceToOutline(const std::vector<std::array<double, 2>>& outline, double x, double y) {
  double best = 1e300;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const auto& a = outline[i];
    const auto& b = outline[(i + 1) % outline.size()];
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    double t = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(x - a[0] - t * dx, y - a[1] - t * dy));
  }
  return best;
}

class PathScansOnMachine : public scantest::MachineRun {
 protected:
  // Runs one command on the machine of the built-in scene until the host has
  // heard its end, then terminates it as a host does.
  void Run(const char* className, const QString& instruction) {
    RunOnMachine(sim::DefaultScene(), QString::fromLatin1(className), instruction);
    if (HasFatalFailure()) return;
    obj_->Terminate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST_F(PathScansOnMachine, UnknownContourFollowsTheHexagonAndStreamsWhatItWrites) {
  // The hexagon about (210, 20): from the middle of its lower side, outward
  // normal -Y, along +X to its right corner.
  Run("ScanUnknown", "C1,S,+X,0.2,210,10,0,0,-1,0,230,20,0,True,USER");
  EXPECT_FALSE(host_->LastAgentAborted());
  const std::vector<ScanMath::Vector> raw = Raw();
  ASSERT_GE(raw.size(), 50u);
  const std::vector<std::array<double, 2>> outline{{195, 10}, {225, 10}, {230, 20}, {225, 30}, {195, 30}, {190, 20}};
  for (const ScanMath::Vector& p : raw) EXPECT_LT(DistanceToOutline(outline, p[0], p[1]), 0.01);
  // Past the lower side's end the track turned up the slanted side.
  EXPECT_GT(raw.back()[0], 226);
  EXPECT_GT(raw.back()[1], 12);
  // The stream holds the file's points in the file's order.
  const auto& cloud = host_->PointCloud();
  ASSERT_EQ(cloud.size(), raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    EXPECT_NEAR(cloud[i].x(), raw[i][0], 1e-12);
    EXPECT_NEAR(cloud[i].y(), raw[i][1], 1e-12);
    EXPECT_NEAR(cloud[i].z(), raw[i][2], 1e-12);
  }
  // The retreat with the return flag leaves the probe clear of the part.
  EXPECT_GT(DistanceToOutline(outline, host_->Machine().Position().x(), host_->Machine().Position().y()), 2);
}

TEST_F(PathScansOnMachine, SegmentsOfAPathOverTheFaceCollectInOneFile) {
  Run("ScanSegment", "0");
  // The host has set the probe down on the face at (160, 80): its centre one
  // probe radius above the face, pressed in by the deflection.
  host_->Machine().Execute("AM X145,Y80,Z0.8");
  Run("ScanSegment", "1,AM X150,Y80,Z0.8");
  const std::size_t first = Raw().size();
  EXPECT_GE(first, 5u);
  Run("ScanSegment", "0.5,AM X150,Y85,Z0.8");
  const std::vector<ScanMath::Vector> raw = Raw();
  EXPECT_GE(raw.size(), first + 10);
  for (const ScanMath::Vector& p : raw) EXPECT_NEAR(p[2], 0, 0.01);
  EXPECT_NEAR(raw.back()[1], 85, 0.6);
  Run("ScanSegment", "0");
  EXPECT_FALSE(std::filesystem::exists(install_.File("tmpScanData.csv")));
}

}  // namespace
