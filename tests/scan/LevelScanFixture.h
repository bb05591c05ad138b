// A cylinder or cone scan in front of the scripted host: the circle scan's
// fixture with the settings query these scans add ("SD"), the command
// object of the feature, and the transcript pieces every level scan shares.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "scan/CircleScanFixture.h"
#include "support/frmMessageBox.h"

namespace scantest {

class LevelScanFixture : public CircleScanFixture {
 protected:
  void SetUp() override {
    CircleScanFixture::SetUp();
    Query("SD").s7 = 10;
    // A pass and its "RN 0" go as one request: no points unless a test
    // gives some.
    Prefix("CQ S,").Points({});
    Prefix("TM ").Points({});
  }

  // Starts the scan of class (e.g. "ScanCylinder") and runs it to its end.
  void RunScan(const char* className, const QString& instruction) {
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.") + QString::fromLatin1(className));
    host_.SetAgent(obj_.get());
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
    RunUntilTerminated();
  }

  static QStringList SaveWithSD() {
    return {"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "TU", "TV", "TT 0.01,0.01,0.01"};
  }
  static QStringList WholeScan(const QStringList& body, bool fsChanged) {
    return SaveWithSD() + body + RestorePart(fsChanged);
  }

  // The posted requests, one a line, so that a failure shows the lines that
  // differ.
  static std::string Lines(const QStringList& requests) { return requests.join('\n').toStdString() + '\n'; }
  std::string Transcript() const { return Lines(host_.Posted()); }

  // Closes each message box that opens with OK and keeps its text: the
  // filter's error report.
  void AnswerMessageBoxes() {
    auto* timer = new QTimer(&boxTimerOwner_);
    QObject::connect(timer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<frmMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        boxes_ << box->lblMsg()->text() + " [" + box->IconKey() + "]";
        box->Buttons().first()->click();
      }
    });
    timer->start(20);
  }

  QObject boxTimerOwner_;
  QStringList boxes_;
};

}  // namespace scantest
