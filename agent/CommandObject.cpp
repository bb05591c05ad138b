/*
 * Implements the protocol shared by every command object. Initialize keeps the host context and
 * opens a window; the window sends commands through InternalSendCommand, which posts them and
 * pumps the event loop until CommandComplete clears commandPending_; Terminate or
 * InternalTerminate ends the command. While a send waits, Terminate, InternalTerminate and
 * InternalCancelCommand only set request flags, and the send acts on them after its loop exits. A
 * dispatch layer looks up identifiers in each class's table, checks the access kind and argument
 * count, and tries the class-specific hook before the shared members.
 */
#include "agent/CommandObject.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "agent/CommandWindow.h"
#include "agent/WindowLifetime.h"
#include "host/AutomationValue.h"
#include "support/RuntimeError.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"
#include "support/modUtilities.h"

namespace agent {
namespace {

// Run-time error number raised when an invoked member gets too few or too many arguments.
const long kWrongArgumentCount = 450;

// Function-local static, so the reporter exists on first use; while it is empty, ReportSendError
// falls back to the message box.
SendErrorReporter& Reporter() {
  static SendErrorReporter reporter;
  return reporter;
}

// An object reference as the host gets it back: the QObject itself for an
// in-process object, else the late-bound wrapper.
QVariant ObjectVariant(const host::LateBoundPtr& obj) {
  // A null pointer becomes an invalid QVariant, the same value Context and Common give when
  // nothing is held.
  if (!obj) return QVariant();
  // Only a wrapper around a non-null QObject is unwrapped; any other late-bound object goes back
  // as the wrapper itself.
  if (auto* q = dynamic_cast<host::QObjectLateBound*>(obj.get()); q != nullptr && q->Object() != nullptr) {
    return QVariant::fromValue<QObject*>(q->Object());
  }
  return QVariant::fromValue(obj);
}

// Runs f and swallows every error: clean-up must go on whatever fails.
template <typename F>
void IgnoringErrors(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

[[noreturn]] void RaiseNoMember(const QString& what) {
  support::Raise(support::kMemberNotSupported, kAgentSource,
                 "Object doesn't support this property or method: " + what.toStdString());
}

}  // namespace

SendErrorReporter SetSendErrorReporter(SendErrorReporter reporter) {
  // The moved-from static is reassigned on the next line, so the previous reporter is returned and
  // the new one installed.
  SendErrorReporter previous = std::move(Reporter());
  Reporter() = std::move(reporter);
  return previous;
}

void ReportSendError(const QString& sText) {
  if (Reporter()) {
    Reporter()(sText);
  } else {
    modMessageBox::ShowMessageBox(sText);
  }
}

CommandObject::CommandObject(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

CommandObject::~CommandObject() {
  // Released by the host, possibly while a send still waits below us: nothing
  // would be left to carry out a deferred request, so everything ends now.
  // The waiting send notices that the object is gone and returns at once.
  commandPending_ = false;
  // commandPending_ was cleared just before, so Terminate closes the window and releases resources
  // at once instead of deferring.
  CommandObject::Terminate();
}

// --- Automation members -----------------------------------------------------

QVariant CommandObject::Context() const { return context_ ? ObjectVariant(context_->Object()) : QVariant(); }

QVariant CommandObject::Common() {
  const auto common = CommonData();
  return common ? ObjectVariant(common->Object()) : QVariant();
}

void CommandObject::SaveInstructions(const QVariant& v) {
  // Without a context the value is dropped without any error.
  if (const auto context = context_) context->SetInstructionAccumulator(v);
}

bool CommandObject::IsActive() {
  try {
    // The catch makes the property answer false instead of raising when the context or window
    // check fails.
    return context_ != nullptr && Window() != nullptr;
  } catch (...) {
    return false;
  }
}

void CommandObject::CommandComplete(int /*lCmdId*/) {
  // Any id ends the wait: the host completes one command at a time.
  commandPending_ = false;
}

void CommandObject::InternalTerminate() {
  if (commandPending_) {
    // The waiting send aborts the command and comes back here.
    endRequested_ = true;
    return;
  }
  CompleteOrTerminate();
}

// Works on a local copy of the context, so the object stays held for the whole call even if
// context_ is reset meanwhile.
void CommandObject::CompleteOrTerminate() {
  const auto context = context_;
  if (!context) {
    Terminate();
    return;
  }
  try {
    // Any exception from the host counts as a refusal and ends the object itself.
    context->AgentComplete(false);
  } catch (...) {
    Terminate();
  }
}

QString CommandObject::MachineKey() {
  const auto context = context_;
  // Raises kObjectNotSet before Initialize or after Terminate has dropped the context.
  if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
  return context->MachineKey();
}

QString CommandObject::UserKey() {
  const auto context = context_;
  if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
  return context->UserKey();
}

int CommandObject::Initialize(const QVariant& obj, const QString& sCmdLine) {
  try {
    const host::LateBoundPtr bound = host::LateBoundFromVariant(obj);
    // When obj yields no late-bound object, context_ becomes null; the check after OnInitialize
    // then raises, and the catch terminates and rethrows.
    context_ = bound ? std::make_shared<host::HostContext>(bound) : nullptr;
    OnInitialize();

    // Strings and help in the host's language.
    const auto context = context_;
    if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
    modStringRes::ResetStringResources();
    const long language = context->Language();
    // A separate copy, so FindHelpFile gets the host's own language even if InitStringResources
    // changes its argument.
    long stringLanguage = language;
    modStringRes::InitStringResources(stringLanguage);
    modUtilities::FindHelpFile(language, QString::fromLatin1(kHostHelpBase));

    const QString windowClass = WindowClass(sCmdLine);
    // An empty class opens no window; for example, Agent returns empty for an unknown command
    // line.
    if (!windowClass.isEmpty()) OpenWindow(windowClass, sCmdLine);
    // Success always answers -1; every failure leaves by exception.
    return -1;
  } catch (const support::RuntimeError& e) {
    // The error is copied before Terminate runs, so the rethrow carries the original description
    // whatever Terminate raises and swallows.
    const support::RuntimeError saved = e;
    IgnoringErrors([this] { Terminate(); });
    throw saved;
  } catch (...) {
    IgnoringErrors([this] { Terminate(); });
    throw;
  }
}

void CommandObject::OpenWindow(const QString& windowClass, const QString& sCmdLine) {
  CloseWindow();  // a second Initialize replaces the window
  CommandWindow* window = CreateCommandWindow(windowClass);
  window_ = window;
  // Shown before Start, so the window is visible when it begins; Agent overrides this to start
  // without showing.
  window->show();
  window->Start(this, sCmdLine);
}

void CommandObject::Terminate() {
  if (commandPending_) {
    // The waiting send carries this out when it wakes.
    terminateRequested_ = true;
  } else {
    CloseWindow();
    ReleaseResources();
  }
  // The context is dropped even when the rest is deferred, so IsActive reads false at once while
  // the waiting send still uses its own copy.
  context_.reset();
}

// The base reports no failure; ScanCircle and ScanCircle3D ask the host instead.
int CommandObject::InternalLastError() { return 0; }

bool CommandObject::InternalSendCommand(const QVariant& v, const QVariant& vError) {
  if (!context_) return false;
  // The QPointer becomes null if the object is destroyed during processEvents, which the loop
  // checks after every pass.
  const QPointer<CommandObject> self(this);
  // Remembers a terminate request made before this send, so the error path runs Terminate only for
  // a request made during this send.
  const bool terminateBefore = terminateRequested_;
  try {
    // End and cancel are cleared, but terminateRequested_ is not: a send after an earlier deferred
    // terminate still posts, skips the wait and then terminates.
    endRequested_ = false;
    cancelRequested_ = false;
    commandPending_ = true;
    // A missing vError means errors are reported; a value that cannot convert raises, and the
    // catch below handles it.
    const bool reportErrors = vError.isValid() ? host::VariantToBoolean(vError, kAgentSource) : true;
    const auto context = context_;
    long lCmdId = 0;
    {
      const WindowLifetime::WaitScope waiting;
      lCmdId = context->CommandPost(v, true, reportErrors);
      // Each pass blocks until some event arrives; CommandComplete, Terminate, InternalTerminate
      // or InternalCancelCommand during that pass sets the flag that ends the loop.
      while (commandPending_ && !terminateRequested_ && !endRequested_ && !cancelRequested_) {
        WaitOnce();
        if (!self) return false;  // the host released us while we waited
      }
    }
    commandPending_ = false;
    // Terminate outranks end, and end outranks cancel; only end and cancel abort the posted
    // command, and end then reruns InternalTerminate, which finds nothing pending and reaches
    // CompleteOrTerminate.
    if (terminateRequested_) {
      Terminate();
      return false;
    }
    if (endRequested_) {
      context->CommandAbort(lCmdId);
      InternalTerminate();
      return false;
    }
    if (cancelRequested_) {
      context->CommandAbort(lCmdId);
      return false;
    }
    // A completed command counts as success only when the class's InternalLastError is 0.
    return InternalLastError() == 0;
  } catch (const support::RuntimeError& e) {
    // A raise during the wait may follow destruction, and then nothing of this object may be
    // touched.
    if (!self) return false;
    // Nothing waits any more: a request that came meanwhile must not stay
    // deferred for ever, or the host would never hear the end of the command.
    commandPending_ = false;
    ReportSendError(QStringLiteral("InternalSendError: ") + QString::fromStdString(e.Description()));
    // ReportSendError calls out to a reporter or the message box, so the object is checked again
    // afterwards.
    if (!self) return false;
    if (terminateRequested_ && !terminateBefore) {
      Terminate();
    } else if (endRequested_) {
      // Cleared first, so InternalTerminate finds nothing pending and completes at once.
      endRequested_ = false;
      InternalTerminate();
    }
    return false;
  }
}

// WaitForMoreEvents blocks while the queue is empty, so the wait sleeps instead of spinning.
void CommandObject::WaitOnce() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

void CommandObject::InternalCancelCommand() {
  // A cancel outside a send is ignored, so a later send never starts cancelled.
  if (commandPending_) cancelRequested_ = true;
}

QString CommandObject::AngularFormat() {
  if (!common_) support::Raise(support::kObjectNotSet, kAgentSource);
  // Example: S6A(2) answering 3 gives "0.000"; 0 gives "0." with no digits.
  const long n = common_->S6A(2);
  if (n < 0) support::Raise(support::kInvalidCall, kAgentSource);
  return QStringLiteral("0.") + QString(n, QLatin1Char('0'));
}

QString CommandObject::LinearFormat() {
  if (!common_) support::Raise(support::kObjectNotSet, kAgentSource);
  const long n = common_->S6A(1);
  if (n < 0) support::Raise(support::kInvalidCall, kAgentSource);
  return QStringLiteral("0.") + QString(n, QLatin1Char('0'));
}

// --- C++ face ---------------------------------------------------------------

std::shared_ptr<host::CommonData> CommandObject::CommonData() {
  if (!common_) {
    const auto context = context_;
    if (!context) support::Raise(support::kObjectNotSet, kAgentSource);
    // Kept only once the host has accepted it, so that the next use tries again.
    auto created = host::CommonData::Create();
    // When Initialize answers false, created is dropped; a raise from Create or Initialize
    // propagates and also leaves common_ empty.
    if (created->Initialize(context->CommonDataProcess(), context->CommonDataHandle())) common_ = created;
  }
  return common_;
}

CommandWindow* CommandObject::Window() const {
  CommandWindow* window = window_.data();
  // A QPointer becomes null only on destruction, so a window that is unloaded but still exists is
  // filtered out here.
  return window != nullptr && !window->IsUnloaded() ? window : nullptr;
}

void CommandObject::CloseWindow() {
  CommandWindow* window = Window();
  // Cleared before Unload, so the object no longer refers to the window whether Unload succeeds or
  // raises.
  window_ = nullptr;
  if (window != nullptr) IgnoringErrors([window] { window->Unload(); });
}

void CommandObject::ReleaseResources() {
  IgnoringErrors([] { modStringRes::ReleaseStringResources(); });
  common_.reset();
}

// --- Dispatch identifiers ---------------------------------------------------

long CommandObject::GetIdOfName(const QString& name) const {
  for (const DispatchMember& member : DispatchTable()) {
    // Case-insensitive; the first matching row in table order wins.
    if (name.compare(QLatin1String(member.name), Qt::CaseInsensitive) == 0) return member.dispId;
  }
  return kDispIdUnknown;
}

QVariant CommandObject::InvokeByName(const QString& name, DispatchKind kind, const QVariantList& args) {
  const long id = GetIdOfName(name);
  if (id == kDispIdUnknown) RaiseNoMember(name);
  return InvokeById(id, kind, args);
}

QVariant CommandObject::InvokeById(long dispId, DispatchKind kind, const QVariantList& args) {
  const DispatchMember* found = nullptr;
  for (const DispatchMember& member : DispatchTable()) {
    if (member.dispId == dispId) {
      found = &member;
      break;
    }
  }
  // Example: identifier 0x1234 is reported as "0X00001234", since toUpper also raises the prefix.
  if (found == nullptr) RaiseNoMember(QStringLiteral("0x%1").arg(dispId, 8, 16, QLatin1Char('0')).toUpper());
  const DispatchMember& member = *found;
  const QString name = QLatin1String(member.name);

  // A property is read by a get or a method call, written by a put; a method
  // is called by a method call or a get.
  if (kind == DispatchKind::PropertyPut && (!member.isProperty || !member.hasPut)) RaiseNoMember(name);
  // For a method this counts the required arguments: InternalSendCommand, with 2 arguments and 1
  // optional, accepts 1 or 2.
  int minArgs = member.argCount - member.optionalCount;
  int maxArgs = member.argCount;
  // A property takes exactly one argument to be written and none to be read.
  if (member.isProperty) minArgs = maxArgs = kind == DispatchKind::PropertyPut ? 1 : 0;
  if (args.size() < minArgs || args.size() > maxArgs) {
    support::Raise(kWrongArgumentCount, kAgentSource, "Wrong number of arguments or invalid property assignment");
  }

  bool handled = true;
  // The subclass gets the first chance; its fall-through to the base version sets handled to
  // false.
  QVariant result = InvokeSpecific(member, kind, args, handled);
  if (handled) return result;

  // value() gives an invalid QVariant past the end, which stands for a missing optional argument.
  const QVariant arg0 = args.value(0);
  const QVariant arg1 = args.value(1);
  // The table's own spelling is compared exactly here, since GetIdOfName has already matched the
  // name case-insensitively.
  if (name == "Context") return Context();
  if (name == "Common") return Common();
  if (name == "SaveInstructions") {
    SaveInstructions(arg0);
    return QVariant();
  }
  if (name == "IsActive") return host::AutomationBoolean(IsActive());
  if (name == "CommandComplete") {
    CommandComplete(host::VariantToLong(arg0, kAgentSource));
    return QVariant();
  }
  if (name == "CommandPending") return host::AutomationBoolean(CommandPending());
  if (name == "InternalTerminate") {
    InternalTerminate();
    return QVariant();
  }
  if (name == "Name") return Name();
  if (name == "MachineKey") return MachineKey();
  if (name == "UserKey") return UserKey();
  if (name == "Initialize") {
    // Initialize's -1 crosses as a 16-bit integer.
    return QVariant::fromValue<short>(static_cast<short>(Initialize(arg0, host::VariantToText(arg1))));
  }
  if (name == "Terminate") {
    Terminate();
    return QVariant();
  }
  if (name == "InternalLastError") return QVariant::fromValue<int>(InternalLastError());
  // InternalSendCommand is virtual, so this reaches the subclass's version.
  if (name == "InternalSendCommand") return host::AutomationBoolean(InternalSendCommand(arg0, arg1));
  if (name == "InternalCancelCommand") {
    InternalCancelCommand();
    return QVariant();
  }
  if (name == "PostDisable") {
    PostDisable();
    return QVariant();
  }
  if (name == "PostEnable") {
    PostEnable();
    return QVariant();
  }
  if (name == "AngularFormat") return AngularFormat();
  if (name == "LinearFormat") return LinearFormat();
  // Reached only for a table row that no branch above handles.
  RaiseNoMember(name);
}

// The default hook handles nothing, so InvokeById goes on to the shared members.
QVariant CommandObject::InvokeSpecific(const DispatchMember&, DispatchKind, const QVariantList&, bool& handled) {
  handled = false;
  return QVariant();
}

}  // namespace agent
