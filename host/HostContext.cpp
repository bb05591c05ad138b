/*
 * Turns each member into one Get, Let or Call on the wrapped late-bound object, named as the host
 * names it. Results meant as Long go through VariantToLong under the source name "HostContext",
 * and texts through VariantToText. The constructor rejects an empty pointer, so no member checks
 * obj_ again.
 */
#include "host/HostContext.h"

#include "host/AutomationValue.h"
#include "support/RuntimeError.h"

namespace host {
namespace {
const char* const kHostContextSource = "HostContext";
}

HostContext::HostContext(LateBoundPtr obj) : obj_(std::move(obj)) {
  // Raises kObjectNotSet at construction rather than letting a later member dereference an empty
  // pointer.
  if (!obj_) support::Raise(support::kObjectNotSet, kHostContextSource);
}

long HostContext::Language() { return VariantToLong(obj_->Get("Language"), kHostContextSource); }

long HostContext::CommandPost(const QVariant& v, bool b, bool vError) {
  return VariantToLong(obj_->Call("CommandPost", {v, b, vError}), kHostContextSource);
}

// The command id is narrowed to int before it crosses, so the host receives an int whatever the
// width of long.
void HostContext::CommandAbort(long lCmdId) { obj_->Call("CommandAbort", {QVariant::fromValue<int>(lCmdId)}); }

long HostContext::LastErrorStatus() { return VariantToLong(obj_->Get("LastErrorStatus"), kHostContextSource); }

void HostContext::AgentComplete(bool vAborted) { obj_->Call("AgentComplete", {vAborted}); }

void HostContext::SetInstructionAccumulator(const QVariant& v) { obj_->Let("InstructionAccumulator", v); }

QString HostContext::MachineKey() { return VariantToText(obj_->Get("MachineKey")); }

QString HostContext::UserKey() { return VariantToText(obj_->Get("UserKey")); }

QVariant HostContext::CommonDataProcess() { return obj_->Get("CommonDataProcess"); }

QVariant HostContext::CommonDataHandle() { return obj_->Get("CommonDataHandle"); }

void HostContext::CommandPostPriority(const QVariant& v) { obj_->Call("CommandPostPriority", {v}); }

void HostContext::CommandAbortCurrent() { obj_->Call("CommandAbortCurrent"); }

void HostContext::MonitorEventPost(long lType, const QVariantList& values) {
  // values travels as one QVariant holding the whole list, so the host gets two arguments, not the
  // list spread out.
  obj_->Call("MonitorEventPost", {QVariant::fromValue<int>(lType), QVariant(values)});
}

}  // namespace host
