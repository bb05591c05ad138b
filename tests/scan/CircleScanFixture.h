// A circle scan in front of the scripted host: the controller's settings,
// the scan's answers and a run from Initialize until the host has
// terminated the command.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QStringList>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "common/QtPrinters.h"
#include "common/ScriptedHost.h"
#include "scan/PointFiles.h"
#include "scan/PointLines.h"
#include "scan/ScanWindow.h"
#include "scan/TempInstallation.h"

namespace scantest {

// The angle factor of the scans.
inline constexpr double kDeg = 0.0174532925199433;

// n points in the X-Y plane about (cx, cy) from start over sweep degrees
// (the last point at the end of the sweep), at the radius radiusAt(i).
inline Points CirclePoints(double cx, double cy, int n, double start, double sweep,
                           const std::function<double(int)>& radiusAt) {
  Points points;
  for (int i = 0; i < n; ++i) {
    const double a = (start + sweep * i / n) * kDeg;
    points.push_back({cx + radiusAt(i) * std::cos(a), cy + radiusAt(i) * std::sin(a), 0});
  }
  return points;
}

class CircleScanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scan::RegisterScanWindows();
    previousReporter_ = agent::SetSendErrorReporter([this](const QString& text) { reports_.append(text); });
    host_.SetTerminateOnAgentComplete(true);
    host_.Common().linearDecimals_ = 3;
    host_.Common().angularDecimals_ = 2;
    // The controller's settings before the scan.
    Query("AL").s7 = 2;
    Query("CL").s7 = 1;
    Query("PR").s7 = 2;  // probe diameter: radius 1
    Query("FS").s7 = 1;
    Query("KD").s7 = 0.1;
    Query("K1").s7 = 0.02;
    Query("KS").s7 = 10;
    Query("KS").s8 = 5;
    Query("TU").s7 = 1;
    Query("TU").s8 = 2;
    Query("TU").s10 = 3;
    Query("TV").s7 = 4;
    Query("TV").s8 = 5;
    Query("TV").s10 = 6;
    // No points unless a test gives some.
    Query("RN 0").Points({});
  }

  // The host's answer to one request text (one answer per text, kept).
  test::Answer& Query(const char* mnemonic) {
    auto it = queries_.find(mnemonic);
    if (it == queries_.end()) it = queries_.emplace(mnemonic, &host_.On(QString::fromLatin1(mnemonic))).first;
    return *it->second;
  }

  // The host's answer to every request starting with prefix (one answer, kept).
  test::Answer& Prefix(const char* prefix) {
    auto it = prefixes_.find(prefix);
    if (it == prefixes_.end()) it = prefixes_.emplace(prefix, &host_.OnPrefix(QString::fromLatin1(prefix))).first;
    return *it->second;
  }

  test::ScriptedCommonData& Common() { return host_.Common(); }

  void TearDown() override {
    obj_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    agent::SetSendErrorReporter(previousReporter_);
    scan::CloseAllPointFiles();
  }

  // The controller answers the scan set-up with this pass mode and value.
  void SetMode(int mode, double value = 0) {
    Prefix("AS ").s7 = mode;
    Prefix("AS ").s8 = value;
  }

  // Starts the circle scan and lets it run until the host has terminated it.
  void Run(const QString& instruction) {
    Start(instruction);
    RunUntilTerminated();
  }

  void Start(const QString& instruction) {
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanCircle"));
    host_.SetAgent(obj_.get());
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
  }

  void RunUntilTerminated() {
    QElapsedTimer timer;
    timer.start();
    while (host_.LogOf(QStringLiteral("Terminate")).isEmpty() && timer.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    // Let the host's Terminate finish and the window go.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(host_.LogOf(QStringLiteral("Terminate")).isEmpty()) << "the scan did not end";
  }

  // The settings queries and the track tolerance every saved scan starts with.
  static QStringList SavePart() {
    return {"AL", "CL", "PR", "FS", "KD", "K1", "KS", "TU", "TV", "TT 0.01,0.01,0.01"};
  }
  // The restore at the end of a scan that saved.
  static QStringList RestorePart(bool fsChanged = false) {
    QStringList restore{"BF", "TU 1,2,3", "TV 4,5,6"};
    if (fsChanged) restore << "FS 1";
    restore << "KD 0.1"
            << "K1 0.02";
    return restore;
  }
  static QStringList Whole(const QStringList& body, bool fsChanged = false) {
    return SavePart() + body + RestorePart(fsChanged);
  }

  // The posted requests with every batch of "BM " points replaced by "<BM batch>".
  QStringList PostedWithoutBatches() const {
    QStringList posted;
    for (const QString& text : host_.Posted()) {
      posted << (text.startsWith("BM ") && text.contains(test::kBatchSeparator) ? QStringLiteral("<BM batch>") : text);
    }
    return posted;
  }
  // The points of the first batch of "BM " points.
  Points BatchPoints() const {
    Points points;
    for (const QString& text : host_.Posted()) {
      if (!(text.startsWith("BM ") && text.contains(test::kBatchSeparator))) continue;
      for (const QString& command : text.split(test::kBatchSeparator)) {
        const QStringList values = command.mid(3).split(',');
        points.push_back({values.value(0).toDouble(), values.value(1).toDouble(), values.value(2).toDouble()});
      }
      break;
    }
    return points;
  }

  TempInstallation install_;
  test::ScriptedHost host_;
  std::unique_ptr<agent::CommandObject> obj_;
  QStringList reports_;
  agent::SendErrorReporter previousReporter_;
  std::map<std::string, test::Answer*> queries_;
  std::map<std::string, test::Answer*> prefixes_;
};

}  // namespace scantest
