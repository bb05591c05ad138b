// The command object: the one channel between a command's window and the
// host. The host creates it by name, hands it its context and an instruction
// through Initialize, and from then on the window sends controller commands
// through InternalSendCommand (which posts them and waits, pumping the event
// loop, until the host calls CommandComplete) and ends the command through
// InternalTerminate. The twelve automation classes derive from this base
// (agent/CommandObjects.h).
//
// Two faces:
// - the automation members (Q_PROPERTY / Q_INVOKABLE, so that a host reaches
//   them by name through host::QObjectLateBound, and InvokeById/InvokeByName
//   through each class's table of dispatch identifiers);
// - a C++ face for the windows (InternalSendCommand, InternalTerminate,
//   CommonData, HeldContext, LinearFormat, AngularFormat, SaveInstructions,
//   IsActive, Name, Window).
//
// Through the Q_INVOKABLE members Booleans cross as C++ bool; through
// InvokeById/InvokeByName they cross as automation Booleans (-1 / 0). An
// invalid QVariant stands for a missing optional argument.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "host/CommonData.h"
#include "host/HostContext.h"

namespace agent {

class CommandWindow;

// How a member is reached through its dispatch identifier.
enum class DispatchKind { Method, PropertyGet, PropertyPut };

// One row of a class's table of dispatch identifiers.
struct DispatchMember {
  long dispId;           // the identifier the type library assigns
  const char* name;      // the member's automation name
  bool isProperty;       // property (get, and put where hasPut) or method
  bool hasPut;           // the property can be written
  int argCount;          // declared arguments (methods); optional ones included
  int optionalCount;     // trailing arguments that may be left out
};

// The source that the agent's own run-time errors name: its library.
inline constexpr const char* kAgentSource = "AgentTracera";

// The identifier returned for a name that a class does not have.
inline constexpr long kDispIdUnknown = -1;

// The help-file base name of the host handed to the help-file search.
inline constexpr const char* kHostHelpBase = "Quantora";

// Reports the failure of a send to the user. Every such report goes through
// this one function: by default the program's message box with default style
// and title; a test may install its own reporter (an empty one restores the
// default). Returns the previous reporter.
using SendErrorReporter = std::function<void(const QString& sText)>;
SendErrorReporter SetSendErrorReporter(SendErrorReporter reporter);
void ReportSendError(const QString& sText);

class CommandObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant Context READ Context)
  Q_PROPERTY(QVariant Common READ Common)
  Q_PROPERTY(bool IsActive READ IsActive)
  Q_PROPERTY(bool CommandPending READ CommandPending)
  Q_PROPERTY(QString Name READ Name CONSTANT)
  Q_PROPERTY(QString MachineKey READ MachineKey)
  Q_PROPERTY(QString UserKey READ UserKey)
  Q_PROPERTY(QString AngularFormat READ AngularFormat)
  Q_PROPERTY(QString LinearFormat READ LinearFormat)

 public:
  // Runs Terminate once more (a release by the host ends the command).
  ~CommandObject() override;

  CommandObject(const CommandObject&) = delete;
  CommandObject& operator=(const CommandObject&) = delete;

  // --- Automation members ------------------------------------------------

  // The host context handed to Initialize (as an object variant), or an
  // invalid QVariant after Terminate.
  QVariant Context() const;
  // The host common data object (as an object variant), created on first use;
  // invalid when its Initialize answered false.
  QVariant Common();
  // Hands v to the host's InstructionAccumulator when a context is held.
  Q_INVOKABLE void SaveInstructions(const QVariant& v);
  // True while a context and an open window are both held; false on any error.
  bool IsActive();
  // The host reports that the posted command finished; any id ends the wait.
  Q_INVOKABLE void CommandComplete(int lCmdId);
  // A posted command has not completed yet.
  bool CommandPending() const { return commandPending_; }
  // The window ends the command: AgentComplete(False) to the host, deferred
  // while a command is pending, Terminate when there is no host or it fails.
  Q_INVOKABLE virtual void InternalTerminate();
  // The class's automation name, "AgentTracera." and the class name.
  QString Name() const { return name_; }
  // The host context's MachineKey and UserKey, as text.
  QString MachineKey();
  QString UserKey();
  // Keeps obj as Context, prepares strings and help for the host's language,
  // opens the class's window and starts it. Returns -1; on a run-time error
  // it terminates and raises the same error again.
  Q_INVOKABLE int Initialize(const QVariant& obj, const QString& sCmdLine);
  // Ends the command: unloads the window, releases the strings and Common
  // (deferred while a command is pending) and drops Context at once. Errors
  // are ignored.
  Q_INVOKABLE virtual void Terminate();
  // Non-zero when the command that just completed failed (the classes that
  // ask the host); 0 for the others.
  Q_INVOKABLE virtual int InternalLastError();
  // Posts v (a command text or a QVariantList of texts sent as one request)
  // and waits until the host completes it. True when it completed without
  // error; false when there is no host, the wait was cancelled, ended or
  // terminated, the host reports an error, or a run-time error occurred
  // (shown through ReportSendError). vError: the error-report flag, true
  // when missing.
  Q_INVOKABLE virtual bool InternalSendCommand(const QVariant& v, const QVariant& vError = QVariant());
  // Cancels a pending command (the waiting send aborts it); idle: nothing.
  Q_INVOKABLE void InternalCancelCommand();
  // Nothing to do.
  Q_INVOKABLE void PostDisable() {}
  Q_INVOKABLE void PostEnable() {}
  // The host's number patterns: "0." and S6A(2) (angles) or S6A(1) (lengths)
  // zeros. They read the Common already held (error 91 when none).
  QString AngularFormat();
  QString LinearFormat();

  // --- C++ face for windows and tests -----------------------------------

  // The typed host common data object, created on first use; nullptr when
  // its Initialize answered false (tried again on the next call). Raises 91
  // without a host context, and the factory's error on a failing creation.
  std::shared_ptr<host::CommonData> CommonData();
  // The held host context, nullptr when none.
  host::HostContextPtr HeldContext() const { return context_; }
  // The open window, nullptr when none or it has unloaded itself.
  CommandWindow* Window() const;

  // Deferred requests recorded during a wait (for inspection).
  bool TerminateRequested() const { return terminateRequested_; }
  bool EndRequested() const { return endRequested_; }
  bool CancelRequested() const { return cancelRequested_; }

  // --- Dispatch identifiers ---------------------------------------------

  // The class's members with their identifiers, in slot order.
  virtual const std::vector<DispatchMember>& DispatchTable() const = 0;
  // The identifier of name (any case), kDispIdUnknown when the class has none.
  long GetIdOfName(const QString& name) const;
  // Invokes a member by identifier with automation conversions: arguments are
  // converted to the member's types (error 13 when they cannot be), missing
  // optional ones may be left out; Booleans come back as -1 / 0, objects as
  // object variants, a member without result as an invalid QVariant. An
  // unknown identifier or a kind the member does not have raises 438; a wrong
  // argument count raises 450.
  QVariant InvokeById(long dispId, DispatchKind kind, const QVariantList& args = {});
  // The same by name.
  QVariant InvokeByName(const QString& name, DispatchKind kind, const QVariantList& args = {});

 protected:
  // name: the automation name, e.g. "AgentTracera.ScanCircle".
  explicit CommandObject(const QString& name, QObject* parent = nullptr);

  // The window class this object opens for sCmdLine; empty opens nothing.
  virtual QString WindowClass(const QString& sCmdLine) const = 0;
  // Opens the window of windowClass and starts it (scan classes show it
  // first; Agent starts its dialog without showing it).
  virtual void OpenWindow(const QString& windowClass, const QString& sCmdLine);
  // Called by Initialize after the context is kept, before the language set-up.
  virtual void OnInitialize() {}
  // One pass of the wait: pump the event loop once, blocking until an event
  // arrives (ScanCircle also watches the deflection status first).
  virtual void WaitOnce();
  // Class-specific members for InvokeById; handled = false when not one.
  virtual QVariant InvokeSpecific(const DispatchMember& member, DispatchKind kind, const QVariantList& args,
                                  bool& handled);
  // Unloads and drops the window, if any (errors ignored).
  void CloseWindow();
  // Releases the strings and drops Common (errors ignored).
  void ReleaseResources();
  // Tells the host AgentComplete(False); without a host, or when the host
  // refuses, ends the object itself through Terminate.
  void CompleteOrTerminate();

  // The shared state of the protocol.
  host::HostContextPtr context_;
  std::shared_ptr<host::CommonData> common_;
  QPointer<CommandWindow> window_;
  bool commandPending_ = false;
  bool terminateRequested_ = false;
  bool endRequested_ = false;
  bool cancelRequested_ = false;

 private:
  QString name_;
};

}  // namespace agent
