#include "host/CommonData.h"

#include "host/AutomationValue.h"
#include "support/RuntimeError.h"

namespace host {
namespace {

const char* const kSource = "CommonData";

QVariant L(long n) { return QVariant::fromValue<int>(static_cast<int>(n)); }

}  // namespace

CommonData::CommonData(LateBoundPtr obj) : obj_(std::move(obj)) {
  if (!obj_) support::Raise(support::kObjectNotSet, kSource);
}

std::shared_ptr<CommonData> CommonData::Create() {
  return std::make_shared<CommonData>(ObjectFactory::Instance().Create(kCommonDataProgId));
}

bool CommonData::Initialize(const QVariant& process, const QVariant& handle) {
  return VariantToBoolean(obj_->Call("Initialize", {process, handle}), kSource);
}

long CommonData::s0() { return VariantToLong(obj_->Get("s0"), kSource); }
long CommonData::s1() { return VariantToLong(obj_->Get("s1"), kSource); }
long CommonData::s2() { return VariantToLong(obj_->Get("s2"), kSource); }
long CommonData::s3() { return VariantToLong(obj_->Get("s3"), kSource); }
long CommonData::s4() { return VariantToLong(obj_->Get("s4"), kSource); }
long CommonData::s5() { return VariantToLong(obj_->Get("s5"), kSource); }
long CommonData::s6() { return VariantToLong(obj_->Get("s6"), kSource); }
double CommonData::s7() { return VariantToDouble(obj_->Get("s7"), kSource); }
double CommonData::s8() { return VariantToDouble(obj_->Get("s8"), kSource); }
double CommonData::s10() { return VariantToDouble(obj_->Get("s10"), kSource); }

double CommonData::s9(long i, long c) { return VariantToDouble(obj_->Get("s9", {L(i), L(c)}), kSource); }

void CommonData::put_s9(long i, long c, double value) { obj_->Let("s9", value, {L(i), L(c)}); }

double CommonData::s(long k, long j) { return VariantToDouble(obj_->Get("s", {L(k), L(j)}), kSource); }

void CommonData::put_s(long k, long j, double value) { obj_->Let("s", value, {L(k), L(j)}); }

long CommonData::S6A(long n) { return VariantToLong(obj_->Get("S6A", {L(n)}), kSource); }

bool CommonData::Inches() { return VariantToBoolean(obj_->Get("Inches"), kSource); }

bool CommonData::MpOnline() { return VariantToBoolean(obj_->Get("MpOnline"), kSource); }

int CommonData::ScanDeflectStatus() { return VariantToInteger(obj_->Get("ScanDeflectStatus"), kSource); }

void CommonData::put_TrapScanDeflectStatus(bool value) { obj_->Let("TrapScanDeflectStatus", value); }

}  // namespace host
