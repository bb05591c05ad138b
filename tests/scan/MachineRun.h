// A command object run on the virtual measuring machine, for the tests that
// scan a part end to end: the machine of a scene, the command object created
// and attached to it as a host does, the event loop turned until the host has
// heard the command's end, and the point files and command texts read back.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "geometry/Fits.h"
#include "geometry/ScanMath.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/TempInstallation.h"
#include "sim/SimHost.h"

namespace scantest {

// The built-in scene's features as the level and sphere scans measure them.
// The bore: diameter 30 about (10, 80), from z = -40 up 40; four levels from
// -35 to -5, a point every 2 degrees.
inline const QString kBore = QStringLiteral("INT,PA,2,4,10,80,-35,0,0,1,30,30,0");
// The cone: diameter 30 at z = -20 narrowing to 20 at z = 0; three levels
// from -18 (diameter 29) to -2 (diameter 21).
inline const QString kCone = QStringLiteral("EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0");
// The ball: centre (110, 80, 0), diameter 25.
inline const QString kBall = QStringLiteral("EXT,0.5,4,110,80,0,0,0,1,25,0");

// The scanned points as the fits take them.
inline std::vector<sim::Vec3> AsVectors(const std::vector<ScanMath::Vector>& points) {
  std::vector<sim::Vec3> v;
  v.reserve(points.size());
  for (const ScanMath::Vector& p : points) v.push_back(Fits::AsVec3(p));
  return v;
}

class MachineRun : public ::testing::Test {
 protected:
  void TearDown() override {
    if (obj_) obj_->Terminate();
    obj_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host_.reset();
  }

  // Builds the machine of `scene`, unless one is running already (a test may
  // run several commands on one machine), and starts the command object of
  // `className` ("ScanCircle" or "AgentTracera.ScanCircle") with `instruction`.
  // A command object started before is terminated first, as a host does.
  void Start(const sim::SimConfig& scene, const QString& className, const QString& instruction) {
    scan::RegisterScanWindows();
    if (!host_) host_ = std::make_unique<sim::SimHost>(scene);
    if (obj_) {
      obj_->Terminate();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const QString progId = className.contains('.') ? className : QStringLiteral("AgentTracera.") + className;
    obj_ = agent::CreateCommandObject(progId);
    ASSERT_NE(obj_, nullptr) << progId.toStdString();
    host_->Attach(obj_.get());
    endsBefore_ = host_->AgentCompleteCount();
    ASSERT_EQ(obj_->Initialize(QVariant::fromValue<QObject*>(host_.get()), instruction), -1);
  }

  // Turns the event loop until the host has heard the command's end (once).
  void WaitForEnd() {
    ASSERT_NE(host_, nullptr);
    QElapsedTimer timer;
    timer.start();
    while (host_->AgentCompleteCount() == endsBefore_ && timer.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    ASSERT_EQ(host_->AgentCompleteCount(), endsBefore_ + 1) << "the command did not end";
  }

  // Start, then WaitForEnd.
  void RunOnMachine(const sim::SimConfig& scene, const QString& className, const QString& instruction) {
    Start(scene, className, instruction);
    if (HasFatalFailure()) return;
    WaitForEnd();
  }

  // The scan window of the running command object (null for another window).
  scan::ScanWindow* Window() const { return obj_ ? qobject_cast<scan::ScanWindow*>(obj_->Window()) : nullptr; }

  std::vector<ScanMath::Vector> Raw() const { return scan::ReadPointFile(install_.File("tmpScanData.csv")); }
  std::vector<ScanMath::Vector> Filtered() const { return scan::ReadPointFile(install_.File("tmpFltrData.csv")); }
  QStringList Texts() const { return host_->CommandTexts(); }
  // How many command texts start with prefix.
  int Count(const QString& prefix) const {
    int n = 0;
    for (const QString& text : host_->CommandTexts()) n += text.startsWith(prefix) ? 1 : 0;
    return n;
  }
  bool Sent(const QString& text) const { return host_->CommandTexts().contains(text); }

  TempInstallation install_;
  std::unique_ptr<sim::SimHost> host_;
  std::unique_ptr<agent::CommandObject> obj_;

 private:
  int endsBefore_ = 0;
};

}  // namespace scantest
