/*
 * Keeps a registry that maps window class names to creator functions, and decides when an unloaded
 * window is actually deleted. WaitScope objects nest by raising and lowering one shared depth
 * counter. A window unloaded while any scope is open is queued instead of being deleted at once.
 * When the outermost scope closes, every queued window that still exists gets a deleteLater.
 * CreateCommandWindow looks a class up in the registry and raises when no usable creator is there.
 */
#include "agent/CommandWindow.h"

#include <QPointer>
#include <map>
#include <vector>

#include "agent/WindowLifetime.h"
#include "support/RuntimeError.h"

namespace agent {
namespace {

std::map<QString, WindowCreator>& Registry() {
  static std::map<QString, WindowCreator> registry;
  return registry;
}

// The number of WaitScopes currently open; the queue below is flushed only when it drops back to
// zero.
int waitDepth = 0;
// QPointer becomes null if a queued window is destroyed elsewhere, so the flush skips it instead
// of touching freed memory.
std::vector<QPointer<CommandWindow>> unloadedDuringWait;

}  // namespace

namespace WindowLifetime {

WaitScope::WaitScope() { ++waitDepth; }

WaitScope::~WaitScope() {
  // Only the outermost scope flushes: with two nested scopes, the inner one lowers the depth from
  // 2 to 1 and returns here.
  if (--waitDepth > 0) return;
  std::vector<QPointer<CommandWindow>> windows;
  // The queue is swapped out before the loop, so the shared list is empty again by the time
  // deletions are scheduled.
  windows.swap(unloadedDuringWait);
  for (const auto& window : windows) {
    if (window) window->deleteLater();
  }
}

bool WaitInProgress() { return waitDepth > 0; }

}  // namespace WindowLifetime

CommandWindow::CommandWindow(QWidget* parent) : QWidget(parent) {}

CommandWindow::~CommandWindow() = default;

void CommandWindow::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  hide();
  // The window's own handler may still be running (a scan that ends itself,
  // possibly below a wait for the host), so it goes when control is back in
  // the event loop.
  if (WindowLifetime::WaitInProgress()) {
    unloadedDuringWait.emplace_back(this);
  } else {
    deleteLater();
  }
}

void CommandWindow::Terminate() { Unload(); }

void CommandWindow::ShowSelf() {
  activateWindow();
  setFocus(Qt::OtherFocusReason);
}

void RegisterWindowClass(const QString& windowClass, WindowCreator create) {
  Registry()[windowClass] = std::move(create);
}

void UnregisterWindowClass(const QString& windowClass) { Registry().erase(windowClass); }

bool IsWindowClassRegistered(const QString& windowClass) { return Registry().count(windowClass) != 0; }

CommandWindow* CreateCommandWindow(const QString& windowClass) {
  const auto it = Registry().find(windowClass);
  // A creator that is registered but empty counts as missing, the same as an unknown class, and
  // both cases raise below.
  CommandWindow* window = it == Registry().end() || !it->second ? nullptr : it->second();
  if (window == nullptr) {
    support::Raise(support::kCannotCreateObject, "AgentTracera",
                   "The window " + windowClass.toStdString() + " is not available in this program");
  }
  return window;
}

}  // namespace agent
