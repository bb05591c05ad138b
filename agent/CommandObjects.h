// The twelve automation classes. Agent runs the setup dialogs; each scan class
// runs one feature scan in its scan window. They share the protocol of
// CommandObject; what differs is declared here.
#pragma once

#include "agent/CommandObject.h"

namespace agent {

// Setup commands: the command line names the dialog ("TRACKSPEED",
// "TRACKTARGETZONE", "SOFTPROBEDEFLECT", trimmed, any case); any other text
// opens nothing and Initialize still succeeds.
class Agent : public CommandObject {
  Q_OBJECT
 public:
  Agent();
  const std::vector<DispatchMember>& DispatchTable() const override;

 protected:
  QString WindowClass(const QString& sCmdLine) const override;
  void OpenWindow(const QString& windowClass, const QString& sCmdLine) override;
};

// A feature scan in its own scan window, which Initialize shows and starts.
class ScanCommand : public CommandObject {
  Q_OBJECT
 public:
  const std::vector<DispatchMember>& DispatchTable() const override;

 protected:
  ScanCommand(const QString& name, const QString& windowClass);
  QString WindowClass(const QString& sCmdLine) const override;

 private:
  QString windowClass_;
};

// Circle scan: watches the deflection status while it waits and asks the host
// whether a completed command failed.
class ScanCircle : public ScanCommand {
  Q_OBJECT
  Q_PROPERTY(int ScanDeflectionError READ ScanDeflectionError WRITE setScanDeflectionError)
 public:
  ScanCircle();
  const std::vector<DispatchMember>& DispatchTable() const override;
  // 2 after the host reported -190 in s0 during a wait, 0 after -191.
  int ScanDeflectionError() const { return scanDeflectionError_; }
  void setScanDeflectionError(int value) { scanDeflectionError_ = value; }
  int InternalLastError() override;

 protected:
  void WaitOnce() override;
  QVariant InvokeSpecific(const DispatchMember& member, DispatchKind kind, const QVariantList& args,
                          bool& handled) override;

 private:
  int scanDeflectionError_ = 0;
};

// Circle-in-3D scan: asks the host about failures and passes priority
// commands and aborts of the current command through to it.
class ScanCircle3D : public ScanCommand {
  Q_OBJECT
 public:
  ScanCircle3D();
  const std::vector<DispatchMember>& DispatchTable() const override;
  int InternalLastError() override;
  // Hands v to the host's CommandPostPriority unless a terminate is pending or
  // there is no host; nothing is waited for.
  Q_INVOKABLE void InternalPostPriority(const QVariant& v);
  // The host's CommandAbortCurrent, when a host is held.
  Q_INVOKABLE void CommandAbortCurrent();

 protected:
  QVariant InvokeSpecific(const DispatchMember& member, DispatchKind kind, const QVariantList& args,
                          bool& handled) override;
};

class ScanCircPlane : public ScanCommand {
  Q_OBJECT
 public:
  ScanCircPlane();
};
class ScanCone : public ScanCommand {
  Q_OBJECT
 public:
  ScanCone();
};
class ScanCylinder : public ScanCommand {
  Q_OBJECT
 public:
  ScanCylinder();
};
class ScanEllipse : public ScanCommand {
  Q_OBJECT
 public:
  ScanEllipse();
};
class ScanLine : public ScanCommand {
  Q_OBJECT
 public:
  ScanLine();
};
class ScanPlane : public ScanCommand {
  Q_OBJECT
 public:
  ScanPlane();
};
class ScanSegment : public ScanCommand {
  Q_OBJECT
 public:
  ScanSegment();
};
class ScanSphere : public ScanCommand {
  Q_OBJECT
 public:
  ScanSphere();
};

// Unknown-contour scan: streams points to the host and reports completion
// itself. Its send returns nothing (the C++ face always gives false) and
// stops waiting when the host terminates it or the scan is aborted; it has
// no automation InternalTerminate.
class ScanUnknown : public ScanCommand {
  Q_OBJECT
  Q_PROPERTY(QVariant ScanAborted READ ScanAborted WRITE setScanAborted)
 public:
  ScanUnknown();
  ~ScanUnknown() override;
  const std::vector<DispatchMember>& DispatchTable() const override;

  // Tells the host that the scan finished; vAborted as Boolean, false when missing.
  Q_INVOKABLE void AgentComplete(const QVariant& vAborted = QVariant());
  // Gives the window the input focus.
  Q_INVOKABLE void ShowSelf();
  // The abort flag as a Boolean; setting it aborts a waiting send.
  QVariant ScanAborted() const { return scanAborted_; }
  void setScanAborted(const QVariant& value);
  // Posts the point-cloud event code to the host: MonitorEventPost(16, [code]).
  Q_INVOKABLE void PointCloudEvent(int iPointCloudEvent);

  bool InternalSendCommand(const QVariant& v, const QVariant& vError = QVariant()) override;
  void Terminate() override;
  // Not an automation member here; from C++ it tells the host AgentComplete(False)
  // (Terminate when there is no host).
  void InternalTerminate() override;
  // True once Terminate has run.
  bool Terminating() const { return terminating_; }

 protected:
  void OnInitialize() override;
  QVariant InvokeSpecific(const DispatchMember& member, DispatchKind kind, const QVariantList& args,
                          bool& handled) override;

 private:
  bool terminating_ = false;
  bool scanAborted_ = false;
};

}  // namespace agent
