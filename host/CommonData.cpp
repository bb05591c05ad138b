/*
 * Puts typed accessors in front of a late-bound common data object, whether it comes from
 * ObjectFactory or from the caller. The constructor looks up each member's id once. After that,
 * each accessor makes one GetById or LetById call and converts the answer with the VariantTo
 * helpers, which report failures under the source "CommonData". The two tables first try the
 * object's TryGetElement or TryLetElement. When that returns false, they fall back to a call with
 * two int index arguments.
 */
#include "host/CommonData.h"

#include <array>

#include "host/AutomationValue.h"
#include "support/RuntimeError.h"

namespace host {
namespace {

const char* const kCommonDataSource = "CommonData";

// Indices and counts reach the object as int-typed variants.
QVariant L(long n) { return QVariant::fromValue<int>(static_cast<int>(n)); }

}  // namespace

CommonData::CommonData(LateBoundPtr obj) : obj_(std::move(obj)) {
  // A null object raises kObjectNotSet at once, before any id lookup would dereference it.
  if (!obj_) support::Raise(support::kObjectNotSet, kCommonDataSource);
  LateBound& o = *obj_;
  // Names are resolved only here, so every accessor calls by id without another lookup.
  ids_ = {o.IdOfName("s0"),       o.IdOfName("s1"),
          o.IdOfName("s2"),       o.IdOfName("s3"),
          o.IdOfName("s4"),       o.IdOfName("s5"),
          o.IdOfName("s6"),       o.IdOfName("s7"),
          o.IdOfName("s8"),       o.IdOfName("s10"),
          o.IdOfName("s9"),       o.IdOfName("s"),
          o.IdOfName("S6A"),      o.IdOfName("Inches"),
          o.IdOfName("MpOnline"), o.IdOfName("ScanDeflectStatus"),
          o.IdOfName("TrapScanDeflectStatus"), o.IdOfName("Initialize")};
}

std::shared_ptr<CommonData> CommonData::Create() {
  // The object comes from the ProgID registered with ObjectFactory; if the factory yields none,
  // the constructor raises kObjectNotSet.
  return std::make_shared<CommonData>(ObjectFactory::Instance().Create(kCommonDataProgId));
}

bool CommonData::Initialize(const QVariant& process, const QVariant& handle) {
  const std::array<QVariant, 2> args{process, handle};
  // Initialize is called as a getter with both arguments, and its answer must convert to a
  // Boolean.
  return VariantToBoolean(obj_->GetById(ids_.Initialize, args), kCommonDataSource);
}

long CommonData::LongOf(DispId id) { return VariantToLong(obj_->GetById(id), kCommonDataSource); }
double CommonData::DoubleOf(DispId id) { return VariantToDouble(obj_->GetById(id), kCommonDataSource); }

long CommonData::s0() { return LongOf(ids_.s0); }
long CommonData::s1() { return LongOf(ids_.s1); }
long CommonData::s2() { return LongOf(ids_.s2); }
long CommonData::s3() { return LongOf(ids_.s3); }
long CommonData::s4() { return LongOf(ids_.s4); }
long CommonData::s5() { return LongOf(ids_.s5); }
long CommonData::s6() { return LongOf(ids_.s6); }
double CommonData::s7() { return DoubleOf(ids_.s7); }
double CommonData::s8() { return DoubleOf(ids_.s8); }
double CommonData::s10() { return DoubleOf(ids_.s10); }

// The index arguments live on the stack: a number in a QVariant needs no
// allocation, so reading a point table costs none per element.
double CommonData::s9(long i, long c) {
  double value = 0;
  // The element path skips building argument variants; a false return means the object does not
  // take it, and the read goes through GetById.
  if (obj_->TryGetElement(ids_.s9, static_cast<int>(i), static_cast<int>(c), value)) return value;
  const std::array<QVariant, 2> args{L(i), L(c)};
  return VariantToDouble(obj_->GetById(ids_.s9, args), kCommonDataSource);
}

void CommonData::put_s9(long i, long c, double value) {
  // Only a false return from the element path sends the write through LetById with the index
  // arguments.
  if (obj_->TryLetElement(ids_.s9, static_cast<int>(i), static_cast<int>(c), value)) return;
  const std::array<QVariant, 2> args{L(i), L(c)};
  obj_->LetById(ids_.s9, value, args);
}

double CommonData::s(long k, long j) {
  double value = 0;
  if (obj_->TryGetElement(ids_.s, static_cast<int>(k), static_cast<int>(j), value)) return value;
  const std::array<QVariant, 2> args{L(k), L(j)};
  return VariantToDouble(obj_->GetById(ids_.s, args), kCommonDataSource);
}

void CommonData::put_s(long k, long j, double value) {
  if (obj_->TryLetElement(ids_.s, static_cast<int>(k), static_cast<int>(j), value)) return;
  const std::array<QVariant, 2> args{L(k), L(j)};
  obj_->LetById(ids_.s, value, args);
}

long CommonData::S6A(long n) {
  const std::array<QVariant, 1> args{L(n)};
  return VariantToLong(obj_->GetById(ids_.S6A, args), kCommonDataSource);
}

bool CommonData::Inches() { return VariantToBoolean(obj_->GetById(ids_.Inches), kCommonDataSource); }

bool CommonData::MpOnline() { return VariantToBoolean(obj_->GetById(ids_.MpOnline), kCommonDataSource); }

int CommonData::ScanDeflectStatus() {
  return VariantToInteger(obj_->GetById(ids_.ScanDeflectStatus), kCommonDataSource);
}

// The Boolean is written by id; no getter for this member is offered here.
void CommonData::put_TrapScanDeflectStatus(bool value) { obj_->LetById(ids_.TrapScanDeflectStatus, value); }

}  // namespace host
