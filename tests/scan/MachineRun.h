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
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/TempInstallation.h"
#include "sim/SimHost.h"

namespace scantest {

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
