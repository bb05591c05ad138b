#include "host/AutomationValue.h"

#include <cmath>
#include <limits>

#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace host {
namespace {

bool IsBool(const QVariant& v) { return v.metaType().id() == QMetaType::Bool; }

// Bool is left out of this list, so a Boolean takes Numeric's -1/0 path rather than QVariant's 1.
bool IsInteger(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

// The numeric value of v as a Double; texts go through the user's locale,
// as the language converts them.
double Numeric(const QVariant& v, const char* source) {
  // An invalid or null variant reads as 0, not as an error.
  if (!v.isValid() || v.isNull()) return 0.0;
  if (IsBool(v)) return v.toBool() ? -1.0 : 0.0;
  if (v.metaType().id() == QMetaType::QString) {
    const std::string text = v.toString().trimmed().toStdString();
    // A blank text is a type mismatch, unlike a null variant, which reads as 0.
    if (text.empty()) support::Raise(support::kTypeMismatch, source);
    return support::LocaleNumber(text);
  }
  bool ok = false;
  // The ok flag catches types that have no numeric conversion.
  const double d = v.toDouble(&ok);
  if (!ok) support::Raise(support::kTypeMismatch, source);
  return d;
}

}  // namespace

long VariantToLong(const QVariant& v, const char* source) {
  if (IsInteger(v)) {
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // Checked against the 32-bit limits, whatever the host's long is; for example, 3000000000
    // raises the overflow error.
    if (!ok || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
      support::Raise(support::kOverflow, source);
    }
    return static_cast<long>(n);
  }
  return support::ToLong(Numeric(v, source));
}

int VariantToInteger(const QVariant& v, const char* source) {
  if (IsInteger(v)) {
    const long n = VariantToLong(v, source);
    // The 16-bit check comes after the 32-bit one in VariantToLong, so 40000 raises the overflow
    // error here.
    if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max()) {
      support::Raise(support::kOverflow, source);
    }
    return static_cast<int>(n);
  }
  return support::ToInteger(Numeric(v, source));
}

double VariantToDouble(const QVariant& v, const char* source) {
  // A coordinate read from the host is a Double already: taken as it is.
  if (v.metaType() == QMetaType::fromType<double>()) return *static_cast<const double*>(v.constData());
  return Numeric(v, source);
}

bool VariantToBoolean(const QVariant& v, const char* source) {
  if (!v.isValid() || v.isNull()) return false;
  if (IsBool(v)) return v.toBool();
  // Texts go to support::TextToBoolean, not to Numeric.
  if (v.metaType().id() == QMetaType::QString) return support::TextToBoolean(v.toString().trimmed().toStdString());
  return Numeric(v, source) != 0.0;
}

QString VariantToText(const QVariant& v) {
  // QVariant would give "true"/"false"; the language's spelling is capitalised.
  if (IsBool(v)) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  return v.toString();
}

// Stored as a short, so the host receives a 16-bit Integer.
QVariant AutomationBoolean(bool b) { return QVariant::fromValue<short>(b ? -1 : 0); }

}  // namespace host
