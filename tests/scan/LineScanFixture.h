// A line scan in front of the scripted host: the controller's settings, the
// scan's answers, a run from Initialize until the host has terminated the
// command, and the message boxes the scan showed meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "common/QtPrinters.h"
#include "common/ScriptedHost.h"
#include "scan/PointFiles.h"
#include "scan/PointLines.h"
#include "scan/ScanWindow.h"
#include "scan/TempInstallation.h"
#include "support/frmMessageBox.h"

namespace scantest {

class LineScanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scan::RegisterScanWindows();
    previousReporter_ = agent::SetSendErrorReporter([this](const QString& text) { reports_.append(text); });
    host_.SetTerminateOnAgentComplete(true);
    host_.Common().linearDecimals_ = 3;
    // The controller's settings before the scan.
    Query("AL").s7 = 2;
    Query("PR").s7 = 2;  // probe diameter: radius 1
    Query("FS").s7 = 1;
    Query("KD").s7 = 0.1;
    Query("TU").s7 = 1;
    Query("TU").s8 = 2;
    Query("TU").s10 = 3;
    Query("TV").s7 = 4;
    Query("TV").s8 = 5;
    Query("TV").s10 = 6;
    // Every pass's batch ("AM ... | RN 0") returns no points unless a test gives some.
    Prefix("AM ").Points({});
    // Message boxes are answered with their first button and remembered.
    boxWatch_.setInterval(5);
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<frmMessageBox*>(w);
        if (box == nullptr || !box->isVisible() || box->Buttons().isEmpty()) continue;
        boxes_.append(box->lblMsg()->text());
        boxIcons_.append(box->IconKey());
        box->Buttons().front()->click();
      }
    });
    boxWatch_.start();
  }

  void TearDown() override {
    boxWatch_.stop();
    obj_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    agent::SetSendErrorReporter(previousReporter_);
    scan::CloseAllPointFiles();
  }

  // The host's answer to one request text (one answer per text, kept).
  test::Answer& Query(const char* text) {
    auto it = queries_.find(text);
    if (it == queries_.end()) it = queries_.emplace(text, &host_.On(QString::fromLatin1(text))).first;
    return *it->second;
  }

  // The host's answer to every request starting with prefix (one answer, kept).
  test::Answer& Prefix(const char* prefix) {
    auto it = prefixes_.find(prefix);
    if (it == prefixes_.end()) it = prefixes_.emplace(prefix, &host_.OnPrefix(QString::fromLatin1(prefix))).first;
    return *it->second;
  }

  test::ScriptedCommonData& Common() { return host_.Common(); }

  // The controller answers the scan set-up with this pass mode.
  void SetMode(int mode) { Prefix("AS ").s7 = mode; }

  // "IM" reports the probe at (x, y, z).
  void SetPosition(double x, double y, double z) {
    Query("IM").s[{2, 0}] = x;
    Query("IM").s[{3, 0}] = y;
    Query("IM").s[{4, 0}] = z;
  }

  // "B2 side" answers the line through point along direction.
  void SetFittedLine(const char* request, std::array<double, 3> point, std::array<double, 3> direction) {
    test::Answer& fit = Query(request);
    for (int k = 0; k < 3; ++k) {
      fit.s[{2 + k, 0}] = point[static_cast<std::size_t>(k)];
      fit.s[{14 + k, 0}] = direction[static_cast<std::size_t>(k)];
    }
  }

  // Starts the line scan and lets it run until the host has terminated it.
  void Run(const QString& instruction) {
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanLine"));
    host_.SetAgent(obj_.get());
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
    QElapsedTimer timer;
    timer.start();
    while (host_.LogOf(QStringLiteral("Terminate")).isEmpty() && timer.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(host_.LogOf(QStringLiteral("Terminate")).isEmpty()) << "the scan did not end";
    EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
    EXPECT_EQ(scan::OpenPointFileCount(), 0);
  }

  // The settings queries and the track tolerance of every saved line scan.
  static QStringList SavePart() { return {"AL", "PR", "FS", "KD", "TU", "TV", "TT 0.01,0.01,0.01"}; }
  // The restore at the end of a scan that saved.
  static QStringList RestorePart(bool fsChanged = false) {
    QStringList restore{"BF"};
    if (fsChanged) restore << "FS 1";
    restore << "TU 1,2,3"
            << "TV 4,5,6";
    return restore;
  }
  static QStringList Whole(const QStringList& body, bool fsChanged = false) {
    return SavePart() + body + RestorePart(fsChanged);
  }
  // The requests posted, one a line, against those expected: a failure shows the diff.
  void ExpectPosted(const QStringList& expected) const {
    EXPECT_EQ(host_.Posted().join('\n').toStdString(), expected.join('\n').toStdString());
  }

  scantest::TempInstallation install_;
  test::ScriptedHost host_;
  std::unique_ptr<agent::CommandObject> obj_;
  QStringList reports_;
  QStringList boxes_;     // texts of the message boxes shown, in order
  QStringList boxIcons_;  // and their icons
  QTimer boxWatch_;
  agent::SendErrorReporter previousReporter_;
  std::map<std::string, test::Answer*> queries_;
  std::map<std::string, test::Answer*> prefixes_;
};

}  // namespace scantest
