// A test window for every window class, and a fixture that puts a command
// object in front of a scripted host.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "agent/CommandObjects.h"
#include "agent/CommandWindow.h"
#include "common/QtPrinters.h"
#include "common/ScriptedHost.h"
#include "support/RuntimeError.h"

namespace agenttest {

// Everything the test windows saw, in order, across their lifetimes.
inline QStringList& WindowLog() {
  static QStringList log;
  return log;
}

// A window that records what its owner does with it.
class TestWindow : public agent::CommandWindow {
 public:
  explicit TestWindow(QString windowClass) : windowClass_(std::move(windowClass)) {}
  ~TestWindow() override { WindowLog().append("Deleted " + windowClass_); }

  void Start(agent::CommandObject* owner, const QString& sCmdLine) override {
    owner_ = owner;
    WindowLog().append(QStringLiteral("Start %1 [%2] shown=%3 owner=%4")
                           .arg(windowClass_, sCmdLine)
                           .arg(isVisible() ? 1 : 0)
                           .arg(owner != nullptr ? owner->Name() : QStringLiteral("none")));
    if (failStart) support::Raise(1001, "TestWindow", "The window could not start");
  }
  void Unload() override {
    if (!IsUnloaded()) WindowLog().append("Unload " + windowClass_);
    agent::CommandWindow::Unload();
  }
  void Terminate() override {
    WindowLog().append("Terminate " + windowClass_);
    agent::CommandWindow::Terminate();
  }
  void ShowSelf() override { WindowLog().append("ShowSelf " + windowClass_); }

  static inline bool failStart = false;

 private:
  QString windowClass_;
  QPointer<agent::CommandObject> owner_;
};

inline const QStringList& AllWindowClasses() {
  static const QStringList classes{
      "FormTrackSpeed", "FormTrackZone",   "FormProbeDeflect", "FormScanCircle",  "FormScanCircle3D",
      "FormScanCircPlane", "FormScanCone", "FormScanCylinder", "FormScanEllipse", "FormScanLine",
      "FormScanPlane",  "FormScanSegment", "FormScanSphere",   "FormScanUnknown"};
  return classes;
}

inline void RegisterTestWindows() {
  for (const QString& windowClass : AllWindowClasses()) {
    agent::RegisterWindowClass(windowClass, [windowClass] { return new TestWindow(windowClass); });
  }
}

// Deletes the windows that were unloaded.
inline void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A command object of one class in front of a scripted host, with the send
// error reports captured.
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestWindows();
    WindowLog().clear();
    TestWindow::failStart = false;
    previous_ = agent::SetSendErrorReporter([this](const QString& text) { reports_.append(text); });
  }
  void TearDown() override {
    obj_.reset();
    FlushDeletes();
    agent::SetSendErrorReporter(previous_);
  }

  // Creates the object of progId and initialises it with the host.
  agent::CommandObject* Start(const QString& progId, const QString& sCmdLine = "INT,PA,2,10,20,0,25,0,0") {
    obj_ = agent::CreateCommandObject(progId);
    host_.SetAgent(obj_.get());
    EXPECT_EQ(obj_->Initialize(host_.ContextVariant(), sCmdLine), -1);
    return obj_.get();
  }

  test::ScriptedHost host_;
  std::unique_ptr<agent::CommandObject> obj_;
  QStringList reports_;
  agent::SendErrorReporter previous_;
};

}  // namespace agenttest
