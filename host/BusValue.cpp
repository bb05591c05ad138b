/*
 * Converts values and errors between Qt's D-Bus types and plain Qt values. FromBus unwraps what a
 * reply carries and hands any QDBusArgument to Demarshal, which walks arrays, maps and structures
 * recursively with ReadElement and sends every leaf back through FromBus. ToBus goes the other
 * way, wrapping each value, and each element of a list, in a D-Bus variant. ErrorText and
 * ErrorOfReply write and parse the text of a run-time error reply.
 */
#include "host/BusValue.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "host/BusNames.h"

namespace host::bus {
namespace {

QVariant Demarshal(const QDBusArgument& arg);

// One element of an array or structure, or one value of a dictionary.
QVariant ReadElement(const QDBusArgument& arg) {
  // A basic leaf still goes through FromBus, so an object path or signature element comes out as
  // text; a nested variant is unwrapped first.
  switch (arg.currentType()) {
    case QDBusArgument::BasicType:
      return FromBus(arg.asVariant());
    case QDBusArgument::VariantType: {
      QDBusVariant v;
      arg >> v;
      return FromBus(v.variant());
    }
    default:
      return Demarshal(arg);
  }
}

QVariant Demarshal(const QDBusArgument& arg) {
  switch (arg.currentType()) {
    case QDBusArgument::ArrayType: {
      // The signature is read before beginArray steps inside; an array of strings becomes a
      // QStringList, any other array a QVariantList.
      const bool texts = arg.currentSignature() == QLatin1String("as");
      QVariantList list;
      arg.beginArray();
      while (!arg.atEnd()) list << ReadElement(arg);
      arg.endArray();
      if (texts) {
        QStringList strings;
        for (const QVariant& e : list) strings << e.toString();
        return strings;
      }
      return list;
    }
    case QDBusArgument::MapType: {
      QVariantMap map;
      arg.beginMap();
      while (!arg.atEnd()) {
        arg.beginMapEntry();
        const QVariant key = ReadElement(arg);
        const QVariant value = ReadElement(arg);
        arg.endMapEntry();
        // Keys of any type become text, so a key 1 and a key "1" share one entry and the later one
        // wins.
        map.insert(key.toString(), value);
      }
      arg.endMap();
      return map;
    }
    case QDBusArgument::StructureType: {
      QVariantList list;
      arg.beginStructure();
      while (!arg.atEnd()) list << ReadElement(arg);
      arg.endStructure();
      return list;
    }
    default:
      return ReadElement(arg);
  }
}

}  // namespace

QVariant FromBus(const QVariant& v) {
  if (v.metaType() == QMetaType::fromType<QDBusVariant>()) return FromBus(v.value<QDBusVariant>().variant());
  if (v.metaType() == QMetaType::fromType<QDBusArgument>()) return Demarshal(v.value<QDBusArgument>());
  if (v.metaType() == QMetaType::fromType<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
  if (v.metaType() == QMetaType::fromType<QDBusSignature>()) return v.value<QDBusSignature>().signature();
  if (v.metaType().id() == QMetaType::QVariantList) {
    QVariantList list = v.toList();
    for (QVariant& e : list) e = FromBus(e);
    return list;
  }
  return v;
}

QDBusVariant ToBus(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QDBusVariant(QString());
  if (v.metaType().id() == QMetaType::QVariantList) {
    QVariantList list = v.toList();
    // Each element is wrapped on its own, so a list travels as an array of variants whatever its
    // element types.
    for (QVariant& e : list) e = QVariant::fromValue(ToBus(e));
    return QDBusVariant(QVariant(list));
  }
  switch (v.metaType().id()) {
    // Long travels as a 32-bit int and ULong as a 64-bit integer; Float widens to double, and Char
    // or SChar goes as short, since D-Bus has no signed byte type.
    case QMetaType::Long:
      return QDBusVariant(QVariant::fromValue<int>(static_cast<int>(v.toLongLong())));
    case QMetaType::ULong:
      return QDBusVariant(QVariant::fromValue<qint64>(v.toLongLong()));
    case QMetaType::Float:
      return QDBusVariant(QVariant(v.toDouble()));
    case QMetaType::Char:
    case QMetaType::SChar:
      return QDBusVariant(QVariant::fromValue<short>(static_cast<short>(v.toInt())));
    default:
      return QDBusVariant(v);
  }
}

QString ErrorText(const support::RuntimeError& e) {
  // Number 13, source "Host" and description "Type mismatch" give "error 13 (Host): Type
  // mismatch", the form ErrorOfReply parses.
  return QStringLiteral("error %1 (%2): %3")
      .arg(e.Number())
      .arg(QString::fromStdString(e.Source()), QString::fromStdString(e.Description()));
}

support::RuntimeError ErrorOfReply(const QDBusMessage& reply, const char* source) {
  if (reply.errorName() == QLatin1String(kRuntimeErrorName)) {
    // The lazy source group ends at the first "): ", and DotMatchesEverything lets the description
    // span lines: "error -5 (Host): bad" gives -5, "Host", "bad".
    static const QRegularExpression form(QStringLiteral("^error (-?\\d+) \\((.*?)\\): (.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(reply.errorMessage());
    if (m.hasMatch()) {
      return support::RuntimeError(m.captured(1).toLong(), m.captured(2).toStdString(), m.captured(3).toStdString());
    }
  }
  // Any other error name, or a run-time error whose text does not match, reads as 462 from the
  // given source, with the bus's error name and message as its description.
  return support::RuntimeError(kRemoteUnavailable, source,
                               (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
}

}  // namespace host::bus
