// Conversions of values that cross the automation interface, with the
// language's rules: Booleans are -1 / 0 as numbers, numbers round half to
// even into integer types, an empty value reads as 0, false or "", and a value
// that is no number (or does not fit) raises error 13 (or 6).
#pragma once

#include <QString>
#include <QVariant>

namespace host {

// A 32-bit Long; error 6 outside its range, 13 for a text that is no number.
long VariantToLong(const QVariant& v, const char* source);
// A 16-bit Integer; error 6 outside its range, 13 for no number.
int VariantToInteger(const QVariant& v, const char* source);
// A Double; error 13 for a text that is no number.
double VariantToDouble(const QVariant& v, const char* source);
// A Boolean: numbers are true when not 0; texts "True"/"False" or numbers;
// error 13 otherwise.
bool VariantToBoolean(const QVariant& v, const char* source);
// The text of a value (a Boolean as "True"/"False").
QString VariantToText(const QVariant& v);
// An automation Boolean: -1 for true, 0 for false, as a 16-bit Integer variant.
QVariant AutomationBoolean(bool b);

}  // namespace host
