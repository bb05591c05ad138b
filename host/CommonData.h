// The host's common data object: after each completed command it holds that
// command's status and results. Every member is one late-bound call on the
// host's object; a failing call, or an answer that is not of the member's
// type or does not fit it, raises support::RuntimeError.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "host/LateBound.h"

namespace host {

// The ProgID under which the host registers its common data object.
inline constexpr const char* kCommonDataProgId = "OrvexCoreData.OrvexCoreData";

class CommonData {
 public:
  // Wraps the host's common data object; obj must not be empty.
  explicit CommonData(LateBoundPtr obj);

  // Creates the object through ObjectFactory by kCommonDataProgId (raises 429
  // when none is registered). Does not call Initialize.
  static std::shared_ptr<CommonData> Create();
  // Connects the object to the host's data; false means it is unusable.
  bool Initialize(const QVariant& process, const QVariant& handle);

  // Status of the last command: 0 success, -190/-191 deflection watch codes.
  long s0();
  // Axis numbers of the working plane (first, second, normal): X 2, Y 3, Z 4.
  long s1();
  long s2();
  long s3();
  // Further result codes of the last command.
  long s4();
  long s5();
  long s6();
  // First, second and third result value of the last query or command.
  double s7();
  double s8();
  double s10();
  // Scan point i (from 0), coordinate c (0, 1, 2 = X, Y, Z); read and write.
  double s9(long i, long c);
  void put_s9(long i, long c, double value);
  // Result table: item k of result j; read and write.
  double s(long k, long j);
  void put_s(long k, long j, double value);
  // Decimals for display: n = 1 lengths, n = 2 angles.
  long S6A(long n);
  // True when lengths are in inches, else millimetres.
  bool Inches();
  // True when the machine is on line.
  bool MpOnline();
  // Outcome code of the last deflection-controlled scan pass (Integer).
  int ScanDeflectStatus();
  // let TrapScanDeflectStatus: true while a scan watches the deflection status.
  void put_TrapScanDeflectStatus(bool value);

  // The underlying late-bound object (what the automation property Common hands out).
  const LateBoundPtr& Object() const { return obj_; }

 private:
  // The members' identifiers, resolved once: a scan reads s9 once per
  // coordinate of every point.
  struct Ids {
    DispId s0, s1, s2, s3, s4, s5, s6, s7, s8, s10, s9, s, S6A, Inches, MpOnline, ScanDeflectStatus,
        TrapScanDeflectStatus, Initialize;
  };

  long LongOf(DispId id);
  double DoubleOf(DispId id);

  LateBoundPtr obj_;
  Ids ids_{};
};

using CommonDataPtr = std::shared_ptr<CommonData>;

}  // namespace host
