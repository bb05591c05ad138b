/*
 * Defines the twelve concrete command classes, each choosing its dispatch table and window class.
 * Agent picks a dialog from the command line and starts it without showing it; the eight plain
 * scan classes each open one fixed window. ScanCircle checks a common-data status on every wait
 * pass to keep a deflection flag, and ScanCircle and ScanCircle3D take the host's last error
 * status as the send's result. ScanUnknown replaces the send and terminate protocol: it never
 * defers, aborts a send when its scan-aborted flag is set, and passes completion to the host
 * directly.
 */
#include "agent/CommandObjects.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <limits>

#include "agent/CommandWindow.h"
#include "agent/WindowLifetime.h"
#include "host/AutomationValue.h"
#include "support/RuntimeError.h"
#include "support/modStringRes.h"

namespace agent {
namespace {


// Rows of the tables below: {id, name, property, put, arguments, optional}.
DispatchMember Prop(long id, const char* name, bool put = false) { return {id, name, true, put, 0, 0}; }
// Only methods use the argument counts; InvokeById fixes a property's count by the access kind.
DispatchMember Method(long id, const char* name, int args = 0, int optional = 0) {
  return {id, name, false, false, args, optional};
}

// The members of Agent and the eight plain scan classes, in slot order.
const std::vector<DispatchMember>& StandardTable() {
  // Agent and the eight plain scan classes share this table; identifiers are looked up by value,
  // not by position.
  static const std::vector<DispatchMember> table{
      Prop(0x68030008, "Context"),
      Prop(0x68030007, "Common"),
      Method(0x60030009, "SaveInstructions", 1),
      Prop(0x68030006, "IsActive"),
      Method(0x6003000A, "CommandComplete", 1),
      Prop(0x68030005, "CommandPending"),
      Method(0x6003000B, "InternalTerminate"),
      Prop(0x68030004, "Name"),
      Prop(0x68030003, "MachineKey"),
      Prop(0x68030002, "UserKey"),
      Method(0x6003000C, "Initialize", 2),
      Method(0x6003000D, "Terminate"),
      Method(0x6003000E, "InternalLastError"),
      Method(0x6003000F, "InternalSendCommand", 2, 1),
      Method(0x60030010, "InternalCancelCommand"),
      Method(0x60030011, "PostDisable"),
      Method(0x60030012, "PostEnable"),
      Prop(0x68030001, "AngularFormat"),
      Prop(0x68030000, "LinearFormat"),
  };
  return table;
}

const std::vector<DispatchMember>& ScanCircleTable() {
  // The standard members plus a writable ScanDeflectionError, with shifted identifiers: 0x68030008
  // is Context in the standard table but Common here.
  static const std::vector<DispatchMember> table{
      Prop(0x68030009, "Context"),
      Prop(0x68030008, "Common"),
      Method(0x6003000A, "SaveInstructions", 1),
      Prop(0x68030007, "IsActive"),
      Method(0x6003000B, "CommandComplete", 1),
      Prop(0x68030006, "CommandPending"),
      Method(0x6003000C, "InternalTerminate"),
      Prop(0x68030005, "Name"),
      Prop(0x68030004, "MachineKey"),
      Prop(0x68030003, "UserKey"),
      Method(0x6003000D, "Initialize", 2),
      Method(0x6003000E, "Terminate"),
      Method(0x6003000F, "InternalLastError"),
      Method(0x60030010, "InternalSendCommand", 2, 1),
      Method(0x60030011, "InternalCancelCommand"),
      Method(0x60030012, "PostDisable"),
      Method(0x60030013, "PostEnable"),
      Prop(0x68030002, "AngularFormat"),
      Prop(0x68030001, "LinearFormat"),
      Prop(0x68030000, "ScanDeflectionError", true),
  };
  return table;
}

const std::vector<DispatchMember>& ScanCircle3DTable() {
  // Adds InternalPostPriority and CommandAbortCurrent between InternalLastError and
  // InternalSendCommand.
  static const std::vector<DispatchMember> table{
      Prop(0x68030008, "Context"),
      Prop(0x68030007, "Common"),
      Method(0x60030009, "SaveInstructions", 1),
      Prop(0x68030006, "IsActive"),
      Method(0x6003000A, "CommandComplete", 1),
      Prop(0x68030005, "CommandPending"),
      Method(0x6003000B, "InternalTerminate"),
      Prop(0x68030004, "Name"),
      Prop(0x68030003, "MachineKey"),
      Prop(0x68030002, "UserKey"),
      Method(0x6003000C, "Initialize", 2),
      Method(0x6003000D, "Terminate"),
      Method(0x6003000E, "InternalLastError"),
      Method(0x6003000F, "InternalPostPriority", 1),
      Method(0x60030010, "CommandAbortCurrent"),
      Method(0x60030011, "InternalSendCommand", 2, 1),
      Method(0x60030012, "InternalCancelCommand"),
      Method(0x60030013, "PostDisable"),
      Method(0x60030014, "PostEnable"),
      Prop(0x68030001, "AngularFormat"),
      Prop(0x68030000, "LinearFormat"),
  };
  return table;
}

const std::vector<DispatchMember>& ScanUnknownTable() {
  // Has no InternalTerminate row, so a host cannot reach that member by identifier; it adds
  // AgentComplete, ShowSelf, a writable ScanAborted and PointCloudEvent.
  static const std::vector<DispatchMember> table{
      Method(0x6003000A, "AgentComplete", 1, 1),
      Prop(0x68030009, "Context"),
      Prop(0x68030008, "Common"),
      Method(0x6003000B, "SaveInstructions", 1),
      Prop(0x68030007, "IsActive"),
      Method(0x6003000C, "CommandComplete", 1),
      Prop(0x68030006, "CommandPending"),
      Prop(0x68030005, "Name"),
      Prop(0x68030004, "MachineKey"),
      Prop(0x68030003, "UserKey"),
      Method(0x6003000E, "Initialize", 2),
      Method(0x6003000F, "Terminate"),
      Method(0x60030010, "InternalLastError"),
      Method(0x60030011, "InternalSendCommand", 2, 1),
      Method(0x60030012, "InternalCancelCommand"),
      Method(0x60030013, "PostDisable"),
      Method(0x60030014, "PostEnable"),
      Prop(0x68030002, "AngularFormat"),
      Prop(0x68030001, "LinearFormat"),
      Method(0x60030016, "ShowSelf"),
      Prop(0x68030000, "ScanAborted", true),
      Method(0x60030018, "PointCloudEvent", 1),
  };
  return table;
}

// Empty text, which Initialize reads as "open no window".
QString Blank() { return QString(); }

// The text with the blanks at both ends removed (blanks only, as the host's
// command lines are compared).
QString TrimBlanks(const QString& s) {
  // Example: "  trackspeed " becomes "trackspeed"; tabs are kept, so a tab-led line matches
  // nothing.
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && s.at(begin) == QLatin1Char(' ')) ++begin;
  while (end > begin && s.at(end - 1) == QLatin1Char(' ')) --end;
  return s.mid(begin, end - begin);
}

}  // namespace

// --- Agent --------------------------------------------------------------------

Agent::Agent() : CommandObject(QStringLiteral("AgentTracera.Agent")) {}

const std::vector<DispatchMember>& Agent::DispatchTable() const { return StandardTable(); }

QString Agent::WindowClass(const QString& sCmdLine) const {
  // Trimmed and upper-cased, so " TrackSpeed " opens FormTrackSpeed; any other text opens nothing,
  // and Initialize still returns -1.
  const QString command = TrimBlanks(sCmdLine).toUpper();
  if (command == QLatin1String("TRACKSPEED")) return QStringLiteral("FormTrackSpeed");
  if (command == QLatin1String("TRACKTARGETZONE")) return QStringLiteral("FormTrackZone");
  if (command == QLatin1String("SOFTPROBEDEFLECT")) return QStringLiteral("FormProbeDeflect");
  return Blank();
}

void Agent::OpenWindow(const QString& windowClass, const QString& sCmdLine) {
  // A dialog shows itself once it has read the current values.
  CloseWindow();
  CommandWindow* window = CreateCommandWindow(windowClass);
  window_ = window;
  window->Start(this, sCmdLine);
}

// --- Scan classes ---------------------------------------------------------------

ScanCommand::ScanCommand(const QString& name, const QString& windowClass)
    : CommandObject(name), windowClass_(windowClass) {}

const std::vector<DispatchMember>& ScanCommand::DispatchTable() const { return StandardTable(); }

// The command line is ignored: a scan class always opens its own window.
QString ScanCommand::WindowClass(const QString&) const { return windowClass_; }

// Each plain scan class pairs its automation name with its window class and uses StandardTable and
// the base members.
ScanCircPlane::ScanCircPlane() : ScanCommand("AgentTracera.ScanCircPlane", "FormScanCircPlane") {}
ScanCone::ScanCone() : ScanCommand("AgentTracera.ScanCone", "FormScanCone") {}
ScanCylinder::ScanCylinder() : ScanCommand("AgentTracera.ScanCylinder", "FormScanCylinder") {}
ScanEllipse::ScanEllipse() : ScanCommand("AgentTracera.ScanEllipse", "FormScanEllipse") {}
ScanLine::ScanLine() : ScanCommand("AgentTracera.ScanLine", "FormScanLine") {}
ScanPlane::ScanPlane() : ScanCommand("AgentTracera.ScanPlane", "FormScanPlane") {}
ScanSegment::ScanSegment() : ScanCommand("AgentTracera.ScanSegment", "FormScanSegment") {}
ScanSphere::ScanSphere() : ScanCommand("AgentTracera.ScanSphere", "FormScanSphere") {}

// --- ScanCircle ---------------------------------------------------------------

ScanCircle::ScanCircle() : ScanCommand("AgentTracera.ScanCircle", "FormScanCircle") {}

const std::vector<DispatchMember>& ScanCircle::DispatchTable() const { return ScanCircleTable(); }

// The host's last error status, narrowed to int, decides whether the base send reports success.
int ScanCircle::InternalLastError() {
  const auto context = HeldContext();
  if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
  return static_cast<int>(context->LastErrorStatus());
}

void ScanCircle::WaitOnce() {
  // The controller reports a deflection fault of the running circle scan
  // (-190) and its recovery (-191) while the command is still running.
  const auto common = CommonData();
  // A missing common data object raises inside the wait loop, so the send leaves its loop by
  // exception.
  if (!common) support::Raise(support::kObjectNotSet, kAgentSource);
  const long status = common->s0();
  // 2 marks a fault and 0 a recovery; other statuses leave the flag unchanged, so a fault stays
  // set until -191 or a put.
  if (status == -190) scanDeflectionError_ = 2;
  if (status == -191) scanDeflectionError_ = 0;
  // The status is read before blocking, so a change brought by an event is seen on the next pass.
  CommandObject::WaitOnce();
}

QVariant ScanCircle::InvokeSpecific(const DispatchMember& member, DispatchKind kind, const QVariantList& args,
                                    bool& handled) {
  handled = true;
  if (qstrcmp(member.name, "ScanDeflectionError") == 0) {
    if (kind == DispatchKind::PropertyPut) {
      setScanDeflectionError(host::VariantToInteger(args.value(0), kAgentSource));
      return QVariant();
    }
    // Read back as a 16-bit integer.
    return QVariant::fromValue<short>(static_cast<short>(ScanDeflectionError()));
  }
  // The base version sets handled to false, so InvokeById goes on to the shared members.
  return CommandObject::InvokeSpecific(member, kind, args, handled);
}

// --- ScanCircle3D -------------------------------------------------------------

ScanCircle3D::ScanCircle3D() : ScanCommand("AgentTracera.ScanCircle3D", "FormScanCircle3D") {}

const std::vector<DispatchMember>& ScanCircle3D::DispatchTable() const { return ScanCircle3DTable(); }

int ScanCircle3D::InternalLastError() {
  const auto context = HeldContext();
  if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
  return static_cast<int>(context->LastErrorStatus());
}

void ScanCircle3D::InternalPostPriority(const QVariant& v) {
  // Priority posts are dropped once a terminate has been deferred during a send.
  if (TerminateRequested()) return;
  // Without a context nothing is posted and no error is raised.
  if (const auto context = HeldContext()) context->CommandPostPriority(v);
}

void ScanCircle3D::CommandAbortCurrent() {
  if (const auto context = HeldContext()) context->CommandAbortCurrent();
}

QVariant ScanCircle3D::InvokeSpecific(const DispatchMember& member, DispatchKind kind, const QVariantList& args,
                                      bool& handled) {
  handled = true;
  if (qstrcmp(member.name, "InternalPostPriority") == 0) {
    InternalPostPriority(args.value(0));
    return QVariant();
  }
  if (qstrcmp(member.name, "CommandAbortCurrent") == 0) {
    CommandAbortCurrent();
    return QVariant();
  }
  return CommandObject::InvokeSpecific(member, kind, args, handled);
}

// --- ScanUnknown --------------------------------------------------------------

ScanUnknown::ScanUnknown() : ScanCommand("AgentTracera.ScanUnknown", "FormScanUnknown") {}

ScanUnknown::~ScanUnknown() {
  // Cleared so nothing is deferred; ScanUnknown::Terminate is called explicitly, and the base
  // destructor's Terminate then follows with the window and context already dropped.
  commandPending_ = false;
  ScanUnknown::Terminate();
}

const std::vector<DispatchMember>& ScanUnknown::DispatchTable() const { return ScanUnknownTable(); }

// Each Initialize starts with the abort flag clear, before the window opens.
void ScanUnknown::OnInitialize() { scanAborted_ = false; }

void ScanUnknown::AgentComplete(const QVariant& vAborted) {
  // The flag is converted before the context check, so a bad value raises a conversion error even
  // without a host.
  const bool aborted = host::VariantToBoolean(vAborted, kAgentSource);
  const auto context = HeldContext();
  if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
  context->AgentComplete(aborted);
}

void ScanUnknown::ShowSelf() {
  CommandWindow* window = Window();
  if (window == nullptr) support::Raise(support::kObjectNotSet, kAgentSource);
  window->ShowSelf();
}

void ScanUnknown::setScanAborted(const QVariant& value) { scanAborted_ = host::VariantToBoolean(value, kAgentSource); }

void ScanUnknown::PointCloudEvent(int iPointCloudEvent) {
  // The range is checked before the context; for example 40000 raises kOverflow.
  if (iPointCloudEvent < std::numeric_limits<qint16>::min() || iPointCloudEvent > std::numeric_limits<qint16>::max()) {
    support::Raise(support::kOverflow, kAgentSource);
  }
  const auto context = HeldContext();
  if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
  // The event number travels as a one-element list holding a qint16.
  context->MonitorEventPost(16, {QVariant::fromValue<qint16>(static_cast<qint16>(iPointCloudEvent))});
}

bool ScanUnknown::InternalSendCommand(const QVariant& v, const QVariant& vError) {
  // No error handler here: the window's own handler reports the failure.
  if (terminating_) return false;
  cancelRequested_ = false;
  scanAborted_ = false;
  const bool reportErrors = vError.isValid() ? host::VariantToBoolean(vError, kAgentSource) : true;
  const auto context = HeldContext();
  // Unlike the base send, errors propagate to the caller instead of being reported here.
  if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
  const QPointer<CommandObject> self(this);
  const WindowLifetime::WaitScope waiting;
  // Set only after the context check, so a raise there leaves commandPending_ false.
  commandPending_ = true;
  long lCmdId = 0;
  try {
    lCmdId = context->CommandPost(v, true, reportErrors);
  } catch (...) {
    commandPending_ = false;  // nothing was posted
    throw;
  }
  // The loop ends when CommandComplete clears the flag, the object is destroyed, Terminate runs,
  // or a cancel or scan-aborted flag is seen.
  while (commandPending_) {
    WaitOnce();
    if (!self) return false;
    // A Terminate during the wait leaves without aborting the posted command.
    if (terminating_) break;
    if (cancelRequested_ || scanAborted_) {
      // Cleared before CommandAbort, so a raise from the host does not leave the object pending.
      commandPending_ = false;
      context->CommandAbort(lCmdId);
      return false;
    }
  }
  commandPending_ = false;
  // This path, like every other, returns false.
  return false;
}

void ScanUnknown::Terminate() {
  // Set first, so a send in progress breaks out on its next pass and later sends are refused.
  terminating_ = true;
  try {
    modStringRes::ReleaseStringResources();
  } catch (...) {
  }
  // Unlike the base Terminate, nothing is deferred while a command is pending, and the window gets
  // Terminate rather than Unload.
  CommandWindow* window = Window();
  window_ = nullptr;
  if (window != nullptr) {
    try {
      window->Terminate();
    } catch (...) {
    }
  }
  common_.reset();
  context_.reset();
}

// No deferral: CompleteOrTerminate runs even while a send waits.
void ScanUnknown::InternalTerminate() { CompleteOrTerminate(); }

QVariant ScanUnknown::InvokeSpecific(const DispatchMember& member, DispatchKind kind, const QVariantList& args,
                                     bool& handled) {
  handled = true;
  const QVariant arg0 = args.value(0);
  if (qstrcmp(member.name, "AgentComplete") == 0) {
    AgentComplete(arg0);
    return QVariant();
  }
  if (qstrcmp(member.name, "ShowSelf") == 0) {
    ShowSelf();
    return QVariant();
  }
  if (qstrcmp(member.name, "ScanAborted") == 0) {
    if (kind == DispatchKind::PropertyPut) {
      setScanAborted(arg0);
      return QVariant();
    }
    return host::AutomationBoolean(scanAborted_);
  }
  if (qstrcmp(member.name, "PointCloudEvent") == 0) {
    // Converted to int first; PointCloudEvent then checks the 16-bit range.
    PointCloudEvent(host::VariantToInteger(arg0, kAgentSource));
    return QVariant();
  }
  if (qstrcmp(member.name, "InternalSendCommand") == 0) {
    InternalSendCommand(arg0, args.value(1));
    return QVariant();  // returns nothing here
  }
  return CommandObject::InvokeSpecific(member, kind, args, handled);
}

}  // namespace agent
