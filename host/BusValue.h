// Values and errors as they cross the session bus: automation values
// (numbers, texts, Booleans, arrays of them) travel in D-Bus variants; a
// run-time error travels as an error reply carrying its number, source and
// description.
#pragma once

#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include "support/RuntimeError.h"

namespace host::bus {

// A received value as plain Qt values: D-Bus variants unwrapped, arrays as
// QVariantList (texts as QStringList, numbers as QVariantList), dictionaries
// as QVariantMap, structures as QVariantList.
QVariant FromBus(const QVariant& v);
// A value to send in a D-Bus variant. An empty value, which the bus cannot
// carry, travels as an empty text.
QDBusVariant ToBus(const QVariant& v);

// The text an error reply carries for e: "error N (source): description".
QString ErrorText(const support::RuntimeError& e);
// The run-time error an error reply stands for: the error it carries when it
// is a run-time error, else kRemoteUnavailable with the bus's message.
support::RuntimeError ErrorOfReply(const QDBusMessage& reply, const char* source);

}  // namespace host::bus
