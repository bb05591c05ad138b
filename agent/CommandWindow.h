// The window a command object opens: a scan window, or for Agent the setup
// dialog its command line names. Windows are created by class name through a
// registry, so that each window joins the program where it is built.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace agent {

class CommandObject;

class CommandWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CommandWindow(QWidget* parent = nullptr);
  ~CommandWindow() override;

  // Called once by the command object's Initialize: owner is the command
  // object, sCmdLine the instruction text (dialogs ignore it). Scan windows
  // have been shown just before (so that their load handling has run).
  virtual void Start(agent::CommandObject* owner, const QString& sCmdLine) = 0;
  // Hides the window and deletes it later through the event loop; from now on
  // IsUnloaded() is true and its owner no longer counts it as open. A second
  // call does nothing. Overrides drop their references and call this.
  virtual void Unload();
  // Called when the owner terminates while the window is open; unloads it.
  // (The unknown-contour window stops its stream here.)
  virtual void Terminate();
  // Gives the window the input focus.
  virtual void ShowSelf();

  // True once Unload has run.
  bool IsUnloaded() const { return unloaded_; }

 private:
  bool unloaded_ = false;
};

// Creates a window of one class.
using WindowCreator = std::function<CommandWindow*()>;

// Registers (or replaces) the creator of windowClass ("FormScanCircle",
// "FormTrackSpeed" ...).
void RegisterWindowClass(const QString& windowClass, WindowCreator create);
// Removes windowClass; later creations of it fail.
void UnregisterWindowClass(const QString& windowClass);
// True when windowClass has a creator.
bool IsWindowClassRegistered(const QString& windowClass);
// Creates a window of windowClass (owned by the caller, no parent); raises
// run-time error 429 naming the window when none is registered.
CommandWindow* CreateCommandWindow(const QString& windowClass);

}  // namespace agent
