// Checks JSON reports against docs/report.schema.json: a validator of the
// part of JSON Schema that file uses ($ref into $defs, anyOf, type, const,
// enum, minimum, properties, required, additionalProperties, items).
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cmath>

namespace apps_test {

// All members are static: Validate loads the schema through Schema and walks the value with Check,
// which calls itself for $ref, anyOf, properties and items, and collects every error with its path
// from "$".
class ReportSchemaCheck {
 public:
  // The schema as committed.
  static const QJsonObject& Schema() {
    // The lambda runs once, on the first call, so the file is read once per test process; if it
    // cannot be read, an empty object is kept and Validate reports that on every call.
    static const QJsonObject schema = [] {
      QFile f(QStringLiteral(TRACERA_SOURCE_DIR "/docs/report.schema.json"));
      if (!f.open(QIODevice::ReadOnly)) return QJsonObject();
      return QJsonDocument::fromJson(f.readAll()).object();
    }();
    return schema;
  }

  // What in value breaks the schema, "" for each place; empty when it holds.
  static QStringList Validate(const QJsonValue& value) {
    QStringList errors;
    if (Schema().isEmpty()) return {"docs/report.schema.json cannot be read"};
    Check(value, Schema(), "$", errors);
    return errors;
  }

  static bool HasType(const QJsonValue& v, const QString& type) {
    if (type == "object") return v.isObject();
    if (type == "array") return v.isArray();
    if (type == "string") return v.isString();
    if (type == "number") return v.isDouble();
    // Qt stores every JSON number as a double, so "number" accepts integers, and "integer" is any
    // number without a fraction: 3.0 passes, 3.5 fails; an unknown type name never matches.
    if (type == "integer") return v.isDouble() && std::floor(v.toDouble()) == v.toDouble();
    if (type == "boolean") return v.isBool();
    if (type == "null") return v.isNull();
    return false;
  }

  static void Check(const QJsonValue& v, const QJsonObject& s, const QString& at, QStringList& errors) {
    // Only "#/$defs/name" references resolve, by their last path segment; after a reference is
    // followed, the remaining keywords of the same schema are still checked.
    if (s.contains("$ref")) {
      const QString ref = s["$ref"].toString();
      const QJsonObject target = Schema()["$defs"].toObject()[ref.section('/', -1)].toObject();
      if (!ref.startsWith("#/$defs/") || target.isEmpty()) {
        errors << at + ": unknown $ref " + ref;
        return;
      }
      Check(v, target, at, errors);
    }
    // The first alternative with no errors ends the search; if none fits, a single error lists
    // every alternative's errors instead of adding them one by one.
    if (s.contains("anyOf")) {
      QStringList all;
      bool any = false;
      for (const QJsonValue& alternative : s["anyOf"].toArray()) {
        QStringList e;
        Check(v, alternative.toObject(), at, e);
        if (e.isEmpty()) {
          any = true;
          break;
        }
        all << e.join("; ");
      }
      if (!any) errors << at + ": matches none of its alternatives (" + all.join(" | ") + ")";
    }
    if (s.contains("type")) {
      const QJsonValue t = s["type"];
      bool ok = false;
      if (t.isString()) ok = HasType(v, t.toString());
      // A string type makes toArray empty and skips the loop; an array type passes when any one of
      // its names fits.
      for (const QJsonValue& one : t.toArray()) ok = ok || HasType(v, one.toString());
      if (!ok) {
        errors << at + ": not of type " + QJsonDocument(QJsonArray{t}).toJson(QJsonDocument::Compact);
        // Returns on a type mismatch, so no later keyword is checked against a value of the wrong
        // kind.
        return;
      }
    }
    if (s.contains("const") && v != s["const"]) errors << at + ": not the constant " + s["const"].toVariant().toString();
    if (s.contains("enum") && !s["enum"].toArray().contains(v))
      errors << at + ": " + v.toVariant().toString() + " is none of its values";
    // The minimum is inclusive: a value equal to it passes.
    if (s.contains("minimum") && v.isDouble() && v.toDouble() < s["minimum"].toDouble()) errors << at + ": below its minimum";
    // Required names are checked first, then each member against its property schema at a path
    // such as "$.points"; an unlisted member is an error only when additionalProperties is the
    // literal false.
    if (v.isObject()) {
      const QJsonObject o = v.toObject(), properties = s["properties"].toObject();
      for (const QJsonValue& r : s["required"].toArray())
        if (!o.contains(r.toString())) errors << at + ": lacks " + r.toString();
      for (auto it = o.begin(); it != o.end(); ++it) {
        if (properties.contains(it.key()))
          Check(it.value(), properties[it.key()].toObject(), at + "." + it.key(), errors);
        else if (s["additionalProperties"] == QJsonValue(false))
          errors << at + ": unexpected member " + it.key();
      }
    }
    // Each element is checked at its indexed path, such as "$.commands[2]".
    if (v.isArray() && s.contains("items")) {
      const QJsonArray a = v.toArray();
      for (qsizetype i = 0; i < a.size(); ++i)
        Check(a[i], s["items"].toObject(), QString("%1[%2]").arg(at).arg(i), errors);
    }
  }
};

}  // namespace apps_test
