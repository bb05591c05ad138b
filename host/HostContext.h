// The host's command context: the object through which a command object
// posts controller commands, aborts them and reports that it has finished.
// Every member is one late-bound call on the host's object, so the same code
// runs against an in-process host and a proxy of an out-of-process one.
// A failing call raises support::RuntimeError.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

#include "host/LateBound.h"

namespace host {

class HostContext {
 public:
  // Wraps the host's context object; obj must not be empty.
  explicit HostContext(LateBoundPtr obj);

  // The host's language identifier (Long), for the strings and help files.
  long Language();
  // Posts one command text or a QVariantList of command texts as one request;
  // vError is the caller's error-report flag. Returns the command id (Long).
  // Completion arrives later as a call of the command object's CommandComplete.
  long CommandPost(const QVariant& v, bool b, bool vError);
  // Aborts the posted command lCmdId.
  void CommandAbort(long lCmdId);
  // Non-zero when the command that just completed failed (Long).
  long LastErrorStatus();
  // Tells the host that the command object has finished.
  void AgentComplete(bool vAborted);
  // let InstructionAccumulator = v: hands the host an instruction to record.
  void SetInstructionAccumulator(const QVariant& v);
  // Texts handed through unchanged.
  QString MachineKey();
  QString UserKey();
  // Opaque values for the common data object's Initialize.
  QVariant CommonDataProcess();
  QVariant CommonDataHandle();
  // Hands a command text to the host's priority queue; nothing is waited for.
  void CommandPostPriority(const QVariant& v);
  // Aborts whatever command the host is running.
  void CommandAbortCurrent();
  // Posts a monitoring event: lType (16 = point cloud) and its values.
  void MonitorEventPost(long lType, const QVariantList& values);

  // The underlying late-bound object.
  const LateBoundPtr& Object() const { return obj_; }

 private:
  LateBoundPtr obj_;
};

using HostContextPtr = std::shared_ptr<HostContext>;

}  // namespace host
