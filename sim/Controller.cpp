/*
 * Simulates the measuring machine's controller, which answers the text commands the setup dialogs
 * and scans send. Execute first applies the configured hangs and injected failures, then checks
 * the mnemonic syntax and hands the text to Dispatch, which routes it to settings, moves, scan
 * set-up, circular or tracked passes, pass read-back, the point buffer or the geometric fits.
 * Answers go into common_: s0 holds each completed command's status, and s7, s8, s10, s4, s and s9
 * hold the values read back. Lengths are stored in millimetres after being multiplied by Unit(),
 * and are divided by it again on the way out. A scan needs AS before CQ, TM or an armed move, and
 * TM also needs AK. The points of a pass collect in passPoints_ and passCentres_ until RN 0 moves
 * them into buffer_ and the host's table s9.
 */
#include "sim/Controller.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <new>

#include "geometry/ScanMath.h"

namespace sim {
namespace {

// Makes room for `more` elements at the end of v: the storage grows by at
// least half of what it holds, so that appending pass after pass costs in
// proportion to the points, not to the passes times the points held.
template <typename T>
void ReserveToAppend(std::vector<T>& v, size_t more) {
  // Example: with 100 points held in a capacity of 100, appending 10 reserves max(110, 150) = 150,
  // not 110.
  const size_t need = v.size() + more;
  if (need <= v.capacity()) return;
  v.reserve(std::max(need, v.capacity() + v.capacity() / 2));
}

using ScanMath::kDegToRad;
// No pass may hold more points than this: a finer pacing is refused.
constexpr double kMaxPassPoints = 5.0e6;
// Steps a track may take; the step is at least kMinTrackStep.
constexpr double kMaxTrackSteps = 5.0e6;
constexpr double kMinTrackStep = 1e-3;
// The machine's travel: no coordinate beyond this many millimetres.
constexpr double kTravel = 1.0e5;

// NaN or infinite coordinates fail here as well; for example (0, 0, 100001) is refused.
bool WithinTravel(const Vec3& p) { return p.allFinite() && p.cwiseAbs().maxCoeff() <= kTravel; }
// Longest track the controller follows before it gives up (mm).
constexpr double kMaxTrack = 1.0e5;

// Reads a number written with "." as its only decimal separator, whatever
// the locale: optional sign, digits, optional fraction and exponent.
bool ParseNumber(QStringView text, double& out) {
  // A number is a few dozen ASCII characters: copied to the stack, not to a
  // fresh byte array (a batch of a million points holds three million).
  char shortText[128];
  // Used only for texts longer than the stack buffer; shortText is never null-terminated, because
  // from_chars works up to the end pointer e.
  QByteArray longText;
  const char* s = shortText;
  if (text.size() <= qsizetype(sizeof shortText)) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      // Any non-ASCII character refuses the text before it is copied.
      if (c > 127) return false;  // no character of a number
      shortText[i] = static_cast<char>(c);
    }
  } else {
    longText = text.toLatin1();
    s = longText.constData();
  }
  // The end pointer is right for both copies, since each holds exactly one byte per character.
  const char* e = s + text.size();
  // std::from_chars refuses a leading plus, so one is skipped here; a second one, as in "++5", is
  // refused on the next line.
  if (s != e && *s == '+') ++s;
  if (s == e || *s == '+') return false;
  bool digit = false;
  for (const char* c = s; c < e; ++c) {
    // The screen allows signs and exponent letters anywhere; misplaced ones such as "1-2" pass it
    // but stop from_chars early, so end differs from e.
    const bool ok = (*c >= '0' && *c <= '9') || *c == '.' || *c == 'e' || *c == 'E' || *c == '-' || *c == '+';
    if (!ok) return false;
    digit = digit || (*c >= '0' && *c <= '9');
  }
  // A text such as "." or "e-" has no digit and is refused.
  if (!digit) return false;
  // The general format accepts both "10.5" and "1.05e1"; "1e999" reports out of range and is
  // refused.
  const auto [end, ec] = std::from_chars(s, e, out, std::chars_format::general);
  return ec == std::errc() && end == e && std::isfinite(out);
}

bool ParseInteger(QStringView text, long long& out) {
  double x;
  // "3.0" and "1e3" give 3 and 1000, while "2.5" is refused; the magnitude may not exceed the
  // 32-bit integer range.
  if (!ParseNumber(text, x) || x != std::floor(x) || std::fabs(x) > 2147483647.0) return false;
  out = static_cast<long long>(x);
  return true;
}

bool ParseNumbers(const QStringList& a, int from, int count, double* out) {
  // Entries beyond from + count are not looked at here, so callers check the exact count
  // themselves.
  if (a.size() < from + count) return false;
  for (int i = 0; i < count; ++i) {
    if (!ParseNumber(a[from + i], out[i])) return false;
  }
  return true;
}

// "+X", "-Y", "Z" and the like: the unit vector, or nothing.
std::optional<Vec3> AxisWord(const QString& w) {
  // A bare letter and its '+' form give the same positive unit vector.
  static const std::pair<const char*, Vec3> words[] = {
      {"X", Vec3::UnitX()}, {"+X", Vec3::UnitX()}, {"-X", -Vec3::UnitX()},
      {"Y", Vec3::UnitY()}, {"+Y", Vec3::UnitY()}, {"-Y", -Vec3::UnitY()},
      {"Z", Vec3::UnitZ()}, {"+Z", Vec3::UnitZ()}, {"-Z", -Vec3::UnitZ()}};
  for (const auto& [name, v] : words) {
    if (w == QLatin1String(name)) return v;
  }
  return std::nullopt;
}

// "XY", "YZ", "ZX": the coordinate indices of the plane's two axes and normal.
bool PlaneName(const QString& w, int& i, int& j, int& n) {
  // The planes are cyclic: XY gives i=0, j=1, n=2; YZ gives 1, 2, 0; and ZX gives 2, 0, 1.
  const int at = w == "XY" ? 0 : w == "YZ" ? 1 : w == "ZX" ? 2 : -1;
  if (at < 0) return false;
  i = at;
  j = (at + 1) % 3;
  n = (at + 2) % 3;
  return true;
}

// Reads "X1,Y2,Z3" (prefix "X") or "XI1,YI2,ZI3" (prefix "XI"): each axis at
// most once; returns the mask of axes given.
int PrefixedCoordinates(const QStringList& a, int from, bool increment, Vec3& out) {
  // Bit 1 stands for X, bit 2 for Y and bit 4 for Z, so 7 means all three axes were given; -1
  // marks any error.
  int mask = 0;
  for (int k = from; k < a.size(); ++k) {
    const QString& t = a[k];
    if (t.isEmpty()) return -1;
    const int axis = t[0] == 'X' ? 0 : t[0] == 'Y' ? 1 : t[0] == 'Z' ? 2 : -1;
    // A repeated axis, as in "X1,X2", is refused.
    if (axis < 0 || (mask & (1 << axis))) return -1;
    int skip = 1;
    if (increment) {
      if (t.size() < 2 || t[1] != 'I') return -1;
      skip = 2;
    } else if (t.size() > 1 && t[1] == 'I') {
      // The plain form refuses "XI..." tokens, so absolute and incremental coordinates never mix.
      return -1;
    }
    double x;
    if (!ParseNumber(QStringView(t).mid(skip), x)) return -1;
    // Only the axes given overwrite out; the others keep the caller's values, which lets Move
    // change one coordinate alone.
    out[axis] = x;
    mask |= 1 << axis;
  }
  // Returns 0 when no token follows from.
  return mask;
}

// Walks a probe-centre polyline by arc length; queries are expected in
// increasing order, so each costs a step of the cursor.
class Polyline {
 public:
  // lengths_ holds cumulative arc lengths: points (0,0,0), (3,4,0) and (3,4,12) give 0, 5 and 17.
  // points_ is a reference, so the vector must outlive the Polyline.
  explicit Polyline(const std::vector<Vec3>& points) : points_(points), lengths_(points.size(), 0.0) {
    for (size_t i = 1; i < points.size(); ++i) lengths_[i] = lengths_[i - 1] + (points[i] - points[i - 1]).norm();
  }
  double Length() const { return lengths_.empty() ? 0.0 : lengths_.back(); }
  Vec3 At(double s) {
    // A single-point polyline answers that point for every s.
    if (points_.size() == 1) return points_[0];
    // A query below the current segment restarts from segment 0; the walk then stops at the
    // segment containing s, and never goes past the last segment.
    if (cursor_ > 0 && s < lengths_[cursor_]) cursor_ = 0;
    while (cursor_ + 2 < lengths_.size() && lengths_[cursor_ + 1] < s) ++cursor_;
    const double seg = lengths_[cursor_ + 1] - lengths_[cursor_];
    // Example: with lengths 0, 5, 17 and s = 11, the cursor is at 1, seg is 12 and f is 0.5,
    // giving (3, 4, 6). Beyond the end, f clamps to 1, and a zero-length segment gives its start
    // point.
    const double f = seg > 0 ? std::clamp((s - lengths_[cursor_]) / seg, 0.0, 1.0) : 0.0;
    return points_[cursor_] + f * (points_[cursor_ + 1] - points_[cursor_]);
  }

 private:
  const std::vector<Vec3>& points_;
  std::vector<double> lengths_;
  size_t cursor_ = 0;
};

}  // namespace

// A straight line or a circular arc parametrised by arc length; e1 and e2 span the arc's plane,
// and closed marks a full turn, so that pacing does not repeat the start point.
struct Controller::Path {
  bool arc = false;
  Vec3 a = Vec3::Zero(), b = Vec3::Zero();  // line from a to b
  Vec3 centre = Vec3::Zero(), e1 = Vec3::UnitX(), e2 = Vec3::UnitY();
  double radius = 0, start = 0, sweep = 0;  // arc, radians
  bool closed = false;

  double Length() const { return arc ? std::fabs(sweep) * radius : (b - a).norm(); }
  Vec3 At(double s) const {
    if (!arc) {
      const double len = Length();
      // A zero-length line answers a for every s.
      return len > 0 ? Vec3(a + (b - a) * (s / len)) : a;
    }
    // The angle runs with the sign of the sweep: with radius 10, sweep -pi/2 and s = 5, t is start
    // minus 0.5.
    const double t = start + (sweep < 0 ? -1.0 : 1.0) * s / radius;
    return centre + radius * (std::cos(t) * e1 + std::sin(t) * e2);
  }
};

Controller::Controller(SimConfig config) { Reset(std::move(config)); }

// Restores every piece of state from the configuration; since the generator is reseeded, the same
// commands give the same noisy points again.
void Controller::Reset(SimConfig config) {
  config_ = std::move(config);
  part_ = PartModel(config_.features);
  common_ = CommonState();
  // The machine starts at (0, 0, 100) in the internal units of position_.
  position_ = Vec3(0, 0, 100);
  rng_.seed(config_.seed);
  commandCount_ = passCount_ = 0;
  passModeIndex_ = deflectIndex_ = 0;
  // There is one use counter per injected rule; RuleMatches grows these vectors if needed.
  failuresUsed_.assign(config_.failures.size(), 0);
  hangsUsed_.assign(config_.hangs.size(), 0);
  armed_ = false;
  trackDirection_.reset();
  passOpen_ = passStopped_ = passRead_ = false;
  passStatus_ = 1;
  engaged_ = -1;
  passPoints_.clear();
  passCentres_.clear();
  ClearBuffers();
  posted_.clear();
}

// Empties the fit buffer, its removal marks, the INTERNAL points and the last fit; the points of
// an open pass are kept.
void Controller::ClearBuffers() {
  buffer_.clear();
  removed_.clear();
  removedCount_ = 0;
  internal_.clear();
  lastFit_.reset();
}

// After this, a scan needs a new AS, because the arming is cleared along with the buffers.
void Controller::StartFeature() {
  ClearBuffers();
  armed_ = false;
  passOpen_ = passStopped_ = passRead_ = false;
  trackDirection_.reset();
}

// The third field is the one Execute sets only for a hang.
CommandOutcome Controller::Fail(int status, const QString& message) { return {status, message, false}; }

bool Controller::RuleMatches(const CommandRule& rule, std::vector<int>& used, size_t i, const QString& text) {
  if (used.size() <= i) used.resize(i + 1, 0);
  // commandCount_ is already incremented, so index 1 is the first command; a rule may match by
  // that number or by a text prefix.
  const bool hit =
      (rule.index > 0 && rule.index == commandCount_) || (!rule.text.isEmpty() && text.startsWith(rule.text));
  // A rule with times of 0 fires without limit; otherwise it stops after its count.
  if (!hit || (rule.times > 0 && used[i] >= rule.times)) return false;
  ++used[i];
  return true;
}

CommandOutcome Controller::Execute(const QString& text) {
  // Counted first, so refused and hanging commands take an index too.
  ++commandCount_;
  for (size_t i = 0; i < config_.hangs.size(); ++i) {
    // A hang leaves s0 untouched and reports kOk with the hang flag set.
    if (RuleMatches(config_.hangs[i], hangsUsed_, i, text)) return {kOk, "the command never completes", true};
  }
  for (size_t i = 0; i < config_.failures.size(); ++i) {
    if (RuleMatches(config_.failures[i], failuresUsed_, i, text)) {
      // An injected failure sets s0 itself and skips parsing.
      common_.s0 = config_.failures[i].status;
      return Fail(common_.s0, "injected failure");
    }
  }
  CommandOutcome out;
  const auto isUpper = [](QChar c) { return c >= 'A' && c <= 'Z'; };
  // The mnemonic is an upper-case letter followed by an upper-case letter or a digit, as in "K1".
  if (text.size() < 2 || !isUpper(text[0]) || !(isUpper(text[1]) || (text[1] >= '0' && text[1] <= '9'))) {
    out = Fail(kUnknownCommand, "no command mnemonic at the start of \"" + text + "\"");
  } else if (text.size() > 2 && text[2] != ' ') {
    out = Fail(kUnknownCommand, "unknown command \"" + text + "\"");
  } else if (text.size() > 2 && (text.size() == 3 || text.indexOf(' ', 3) >= 0)) {
    // Refuses both "KS " with nothing after the blank and a second blank, as in "KS 1, 2".
    out = Fail(kMalformedCommand, "arguments must follow one blank and contain no blanks: \"" + text + "\"");
  } else {
    try {
      // Reaching here with size 3 is ruled out above, so arguments, when present, are never empty.
      out = Dispatch(text.left(2), text.size() > 3 ? text.mid(3) : QString(), text.size() > 2);
    } catch (const std::bad_alloc&) {
      // The pass's points are given up, so that the machine can go on.
      std::vector<Vec3>().swap(passPoints_);
      // Swapping with empty vectors returns their storage, which clear would keep; the pass is
      // closed and the scan disarmed.
      std::vector<Vec3>().swap(passCentres_);
      std::vector<double>().swap(pacedScratch_);
      passOpen_ = false;
      armed_ = false;
      out = Fail(kOutOfMemory, "out of memory: the points of the pass do not fit in the memory of this computer");
    }
    // The command text is appended in quotes unless the message already quotes something.
    if (out.status != kOk && !out.message.contains('"')) out.message += ": \"" + text + "\"";
  }
  // Every command that got this far leaves its status in s0.
  common_.s0 = out.status;
  return out;
}

CommandOutcome Controller::Dispatch(const QString& m, const QString& args, bool hasArgs) {
  // "AS S,I0.5" gives ["S", "I0.5"]; a missing argument list gives an empty list.
  const QStringList a = hasArgs ? args.split(',') : QStringList();
  // Posted and read-back points are most of what a scan sends: the buffer
  // commands are looked for first.
  if (m == "BM" || m == "RB" || m == "UM" || m == "CB" || m == "PO") return BufferCommand(m, a, hasArgs);
  static const QStringList settings = {"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "KT", "TT", "TU", "TV"};
  if (settings.contains(m)) return Setting(m, a, hasArgs);
  if (m == "VM" || m == "WM" || m == "AM" || m == "CW") {
    if (!hasArgs) return Fail(kMalformedCommand, m + " needs a target");
    return Move(m, a);
  }
  if (m == "IM" || m == "MN" || m == "DW" || m == "BR" || m == "CU" || m == "BF") {
    if (hasArgs) return Fail(kMalformedCommand, m + " takes no arguments");
    if (m == "IM") {
      // IM reports the current position, in user units, in s[2..4][0].
      const Vec3 p = position_ / Unit();
      for (int k = 0; k < 3; ++k) common_.s[2 + k][0] = p[k];
    } else if (m == "BF") {
      // BF disarms the scan and closes the pass, so later moves are plain moves.
      armed_ = false;
      passOpen_ = false;
    }
    return {};
  }
  if (m == "AD") {
    if (hasArgs && args != "0") return Fail(kMalformedCommand, "AD takes nothing or 0");
    // The normal of the last recorded point is reported in s7, s8 and s10.
    common_.s7 = lastNormal_.x();
    common_.s8 = lastNormal_.y();
    common_.s10 = lastNormal_.z();
    // Leaving the surface ends the scan: the moves that follow are plain moves.
    trackDirection_.reset();
    armed_ = false;
    passOpen_ = false;
    return {};
  }
  if (m == "AK") {
    double v[3];
    if (!hasArgs || a.size() != 3 || !ParseNumbers(a, 0, 3, v)) return Fail(kMalformedCommand, "AK needs a direction");
    const Vec3 d(v[0], v[1], v[2]);
    if (d.norm() < 1e-9) return Fail(kValueOutOfRange, "the probing direction has no length");
    // Only the direction is kept; its length does not matter.
    trackDirection_ = d.normalized();
    return {};
  }
  if (m == "AS") return hasArgs ? ScanSetUp(a) : Fail(kMalformedCommand, "AS needs a pacing");
  if (m == "CQ") return hasArgs ? CircularPass(a) : Fail(kMalformedCommand, "CQ needs a circle");
  if (m == "TM") return hasArgs ? TrackPass(a) : Fail(kMalformedCommand, "TM needs a direction and a plane");
  // RN is passed its list even when empty, and ReadPass refuses anything but "0".
  if (m == "RN") return ReadPass(a);
  if (m == "BC" || m == "BI" || m == "BK" || m == "BS" || m == "B2") return Fit(m, a, hasArgs);
  return Fail(kUnknownCommand, "unknown command " + m);
}

// Without arguments, a setting is reported divided by Unit(); with arguments, the values are
// multiplied by it and range-checked before being stored.
CommandOutcome Controller::Setting(const QString& m, const QStringList& a, bool hasArgs) {
  ControllerSettings& s = config_.settings;
  const double u = Unit();
  if (m == "KS" || m == "TT" || m == "TU" || m == "TV") {
    const int n = m == "KS" ? 2 : 3;
    // KS holds two values and TT, TU and TV three; a query puts them in s7, s8 and, for three,
    // s10.
    double* target = m == "KS" ? s.KS : m == "TT" ? s.TT.data() : m == "TU" ? s.TU.data() : s.TV.data();
    if (!hasArgs) {
      common_.s7 = target[0] / u;
      common_.s8 = target[1] / u;
      if (n == 3) common_.s10 = target[2] / u;
      return {};
    }
    double v[3];
    if (a.size() != n || !ParseNumbers(a, 0, n, v))
      return Fail(kMalformedCommand, m + QString(" needs %1 numbers").arg(n));
    // Every value is checked before any is stored, so a refused setting changes nothing. The limit
    // of 1000 is in internal units, and KS may not be 0: "KS 0,5" is refused.
    for (int k = 0; k < n; ++k) {
      if (v[k] < 0 || v[k] * u > 1000.0 || (m == "KS" && v[k] == 0))
        return Fail(kValueOutOfRange, m + " value out of range");
    }
    for (int k = 0; k < n; ++k) target[k] = v[k] * u;
    return {};
  }
  if (m == "FS") {
    if (!hasArgs) {
      // FS is a whole number, not a length, so it is reported and stored without unit conversion.
      common_.s7 = s.FS;
      return {};
    }
    long long v;
    if (a.size() != 1 || !ParseInteger(a[0], v)) return Fail(kMalformedCommand, "FS needs a whole number");
    // FS must lie within 0 to 255.
    if (v < 0 || v > 255) return Fail(kValueOutOfRange, "FS value out of range");
    s.FS = static_cast<int>(v);
    return {};
  }
  // Every remaining single-valued setting; KT is the fallback of the chain.
  double* target = m == "AL"   ? &s.AL
                   : m == "CL" ? &s.CL
                   : m == "PR" ? &s.PR
                   : m == "KD" ? &s.KD
                   : m == "K1" ? &s.K1
                   : m == "SD" ? &s.SD
                               : &s.KT;
  if (!hasArgs) {
    common_.s7 = *target / u;
    return {};
  }
  double v;
  if (a.size() != 1 || !ParseNumber(a[0], v)) return Fail(kMalformedCommand, m + " needs one number");
  // Converted to internal units before the machine limits are applied.
  v *= u;
  // Limits of the machine: a stylus of at most 100 mm, a deflection of at
  // most 2 mm, distances within 1 m.
  const double most = m == "PR" ? 100.0 : (m == "KD" || m == "K1") ? 2.0 : 1000.0;
  // PR and SD must also be above 0; with Unit() at 1, "KD 2.5" and "PR 0" are both refused.
  const bool bad = v < 0 || v > most || ((m == "PR" || m == "SD") && v == 0);
  if (bad) return Fail(kValueOutOfRange, m + " value out of range");
  *target = v;
  return {};
}

CommandOutcome Controller::Move(const QString& m, const QStringList& a) {
  const double u = Unit();
  if (m == "VM") {
    double v[6];
    if (a.size() != 6 || !ParseNumbers(a, 0, 6, v)) return Fail(kMalformedCommand, "VM needs a point and a direction");
    const Vec3 d(v[3], v[4], v[5]);
    if (d.norm() < 1e-9) return Fail(kValueOutOfRange, "the approach direction has no length");
    // The probe stops touching the point: its centre one radius off along the direction.
    const Vec3 target = Vec3(v[0], v[1], v[2]) * u + ProbeRadius() * d.normalized();
    if (!WithinTravel(target)) return Fail(kValueOutOfRange, "the target is beyond the machine's travel");
    // Offline, the move is only checked.
    if (config_.online) position_ = target;
    return {};
  }
  if (m == "CW") {
    double v[12];
    // "S" plus 12 numbers; v[10] is the "0" field and is not read.
    if (a.size() != 13 || a[0] != "S" || !ParseNumbers(a, 1, 12, v)) {
      return Fail(kMalformedCommand, "CW needs S, an axis, a start direction, a centre, a radius, 0 and an angle");
    }
    Vec3 axis(v[0], v[1], v[2]), start(v[3], v[4], v[5]);
    if (axis.norm() < 1e-9) return Fail(kValueOutOfRange, "the circle axis has no length");
    axis.normalize();
    // Removing the axial part makes the start direction perpendicular to the axis.
    start -= start.dot(axis) * axis;
    if (start.norm() < 1e-9) return Fail(kValueOutOfRange, "the start direction lies along the axis");
    start.normalize();
    if (v[9] < 0) return Fail(kValueOutOfRange, "negative circle radius");
    const double t = v[11] * kDegToRad;
    const Vec3 centre = Vec3(v[6], v[7], v[8]) * u;
    // Axis Z, start X, radius 5 and angle 90 put the target at centre plus 5 along Y.
    const Vec3 target = centre + v[9] * u * (std::cos(t) * start + std::sin(t) * axis.cross(start));
    if (!WithinTravel(centre) || !WithinTravel(target) || v[9] * u > kTravel) {
      return Fail(kValueOutOfRange, "the circle is beyond the machine's travel");
    }
    if (config_.online) position_ = target;
    return {};
  }
  // Starting from the current position means "X10" changes X alone.
  Vec3 target = position_ / u;
  const int mask = PrefixedCoordinates(a, 0, false, target);
  // Refuses both an empty list (mask 0) and a malformed one (-1).
  if (mask <= 0) return Fail(kMalformedCommand, m + " needs X, Y, Z coordinates");
  target *= u;
  if (!WithinTravel(target)) return Fail(kValueOutOfRange, "the target is beyond the machine's travel");
  if (!config_.online) return {};
  // An unarmed machine, or a WM after the pass was read, only moves.
  if (!armed_ || (m == "WM" && passRead_)) {
    position_ = target;
    return {};
  }
  // With an AK direction, an armed move becomes a track to the target.
  if (trackDirection_) return Track(std::nullopt, Vec3::Zero(), target, false);
  Path path;
  path.a = position_;
  path.b = target;
  // Otherwise the probe scans the straight line from where it stands.
  return ScanPath(path);
}

// Accepts "P,Cx,y,Ia" for polar pacing, and "S,Id" or "X|Y|Z,Id" for distance or axis pacing,
// optionally followed by USER or INTERNAL, which are accepted but not used.
CommandOutcome Controller::ScanSetUp(const QStringList& a) {
  Pacing p;
  int next = 0;
  double v[3];
  // Accepts a token whose first letter matches and whose remainder is a number, as in "I0.5".
  const auto prefixed = [&](int k, QChar letter, double& out) {
    return k < a.size() && a[k].size() > 1 && a[k][0] == letter && ParseNumber(QStringView(a[k]).mid(1), out);
  };
  if (a[0] == "P") {
    if (a.size() < 4 || !prefixed(1, 'C', v[0]) || !ParseNumber(a[2], v[1]) || !prefixed(3, 'I', v[2])) {
      return Fail(kMalformedCommand, "AS P needs C and a centre, then I and an angle step");
    }
    p.kind = Pacing::Kind::Polar;
    p.centre = Eigen::Vector2d(v[0], v[1]) * Unit();
    // The polar step stays in degrees and keeps its sign, which CircularPass reads as the sense of
    // rotation.
    p.step = v[2];
    next = 4;
  } else if (a[0] == "S" || a[0] == "X" || a[0] == "Y" || a[0] == "Z") {
    if (a.size() < 2 || !prefixed(1, 'I', v[0])) return Fail(kMalformedCommand, "AS needs I and an increment");
    p.kind = a[0] == "S" ? Pacing::Kind::Distance : Pacing::Kind::Axis;
    // For S the axis is set but is not read by distance pacing.
    p.axis = a[0] == "X" ? 0 : a[0] == "Y" ? 1 : 2;
    // Distance and axis steps lose their sign and are converted to internal units.
    p.step = std::fabs(v[0]) * Unit();
    next = 2;
  } else {
    return Fail(kMalformedCommand, "unknown pacing " + a[0]);
  }
  if (next < a.size() && (a[next] == "USER" || a[next] == "INTERNAL")) ++next;
  if (next != a.size()) return Fail(kMalformedCommand, "unexpected set-up argument " + a[next]);
  if (p.step == 0) return Fail(kValueOutOfRange, "a pacing step of 0");
  pacing_ = p;
  // Arms the scan and empties the pass, so the next armed move or pass starts fresh.
  armed_ = true;
  passRead_ = false;
  passOpen_ = false;
  passStopped_ = false;
  passPoints_.clear();
  passCentres_.clear();
  // Reports the next configured pass mode in s7 and the deflection KD, in user units, in s8.
  common_.s7 = NextPassMode();
  common_.s8 = config_.settings.KD / Unit();
  return {};
}

CommandOutcome Controller::CircularPass(const QStringList& a) {
  const double u = Unit();
  Path path;
  path.arc = true;
  double v[12];
  if (a[0] == "S") {
    // Same layout as CW: v[10] is the "0" field and is not read.
    if (a.size() != 13 || !ParseNumbers(a, 1, 12, v)) {
      return Fail(kMalformedCommand, "CQ S needs an axis, a start direction, a centre, a radius, 0 and an angle");
    }
    Vec3 axis(v[0], v[1], v[2]), start(v[3], v[4], v[5]);
    if (axis.norm() < 1e-9) return Fail(kValueOutOfRange, "the circle axis has no length");
    axis.normalize();
    start -= start.dot(axis) * axis;
    if (start.norm() < 1e-9) return Fail(kValueOutOfRange, "the start direction lies along the axis");
    path.e1 = start.normalized();
    path.e2 = axis.cross(path.e1);
    path.centre = Vec3(v[6], v[7], v[8]) * u;
    path.radius = v[9] * u;
    path.sweep = v[11] * kDegToRad;
  } else {
    int i, j, n;
    if (!PlaneName(a[0], i, j, n)) return Fail(kMalformedCommand, "CQ needs S or a plane XY, YZ, ZX");
    if (a.size() != 6 || !ParseNumbers(a, 1, 5, v)) {
      return Fail(kMalformedCommand, "CQ needs a plane, a centre, a radius, a start angle and a sweep");
    }
    path.e1 = Vec3::Unit(i);
    path.e2 = Vec3::Unit(j);
    // The plane form keeps the current coordinate along the plane's normal: in XY the circle lies
    // at the probe's Z.
    path.centre = position_;
    path.centre[i] = v[0] * u;
    path.centre[j] = v[1] * u;
    path.radius = v[2] * u;
    path.start = v[3] * kDegToRad;
    // A negative polar step reverses the sweep: with AS P step -5, a sweep of 90 runs -90 degrees.
    const double sense = pacing_.kind == Pacing::Kind::Polar && pacing_.step < 0 ? -1.0 : 1.0;
    path.sweep = sense * v[4] * kDegToRad;
  }
  if (!(path.radius > 0)) return Fail(kValueOutOfRange, "the circle radius must be greater than 0");
  if (path.radius > kTravel || !WithinTravel(path.centre))
    return Fail(kValueOutOfRange, "the circle is beyond the machine's travel");
  // The 1e-9 tolerance lets a full 360 degrees through.
  if (path.sweep == 0 || std::fabs(path.sweep) > 2 * M_PI + 1e-9)
    return Fail(kValueOutOfRange, "the sweep must be within 360 degrees and not 0");
  path.closed = std::fabs(path.sweep) >= 2 * M_PI - 1e-9;
  // Geometry errors are reported before a missing set-up.
  if (!armed_) return Fail(kNotSetUp, "a circular pass needs an AS set-up first");
  if (!config_.online) {
    // Offline, the pass is reported as ending well without scanning.
    common_.scanDeflectStatus = 1;
    return {};
  }
  // A circular pass always opens a fresh pass and puts the probe at the start of the arc.
  BeginPass(true);
  position_ = path.At(0);
  return ScanPath(path);
}

CommandOutcome Controller::TrackPass(const QStringList& a) {
  const std::optional<Vec3> label = AxisWord(a[0]);
  // The first word is the direction the track sets off in, such as "+X".
  if (!label || a.size() < 2) return Fail(kMalformedCommand, "TM needs a travel direction and a plane or an axis");
  int i, j, n;
  Vec3 normal;
  int next;
  if (PlaneName(a[1], i, j, n)) {
    normal = Vec3::Unit(n);
    next = 2;
  } else {
    double v[3];
    if (!ParseNumbers(a, 1, 3, v)) return Fail(kMalformedCommand, "TM needs a plane name or an axis");
    normal = Vec3(v[0], v[1], v[2]);
    if (normal.norm() < 1e-9) return Fail(kValueOutOfRange, "the track axis has no length");
    normal.normalize();
    next = 4;
  }
  std::optional<Vec3> target;
  bool increment = false;
  if (next < a.size()) {
    // An 'I' after the axis letter of the first coordinate selects increments; PrefixedCoordinates
    // then refuses any plain token.
    increment = a[next].size() > 1 && a[next][1] == 'I';
    Vec3 t = increment ? Vec3(Vec3::Zero()) : Vec3(position_ / Unit());
    // All three coordinates are required.
    if (PrefixedCoordinates(a, next, increment, t) != 7) {
      return Fail(kMalformedCommand, "TM needs XI, YI, ZI or X, Y, Z after the plane");
    }
    target = t * Unit();
    if (!WithinTravel(*target)) return Fail(kValueOutOfRange, "the track end is beyond the machine's travel");
  }
  // Armed is checked before the AK direction, and both after the syntax.
  if (!armed_) return Fail(kNotSetUp, "a track needs an AS set-up first");
  if (!trackDirection_) return Fail(kNotSetUp, "a track needs an AK probing direction first");
  if (!config_.online) {
    common_.scanDeflectStatus = 1;
    return {};
  }
  BeginPass(true);
  return Track(normal, *label, target, increment);
}

// PR is the stylus diameter, so the radius is half of it.
double Controller::ProbeRadius() const { return config_.settings.PR / 2; }

void Controller::BeginPass(bool fresh) {
  // A non-fresh call joins an open pass, so consecutive armed moves under one AS add to the same
  // pass.
  if (!fresh && passOpen_) return;
  passPoints_.clear();
  passCentres_.clear();
  passOpen_ = true;
  passStopped_ = false;
  ++passCount_;
  // Each new pass takes the next scripted deflection status; anything but 1 makes it a faulty
  // pass.
  passStatus_ = NextDeflectStatus();
  engaged_ = -1;
}

void Controller::EndPass(int status) {
  common_.scanDeflectStatus = status;
  // Status 1 leaves the pass running; any other status sticks and stops it, after which moves only
  // move.
  if (status != 1) {
    passStatus_ = status;
    passStopped_ = true;
  }
}

Controller::ContactKind Controller::Contact(const Vec3& centre, SurfaceHit& hit) {
  const double r = ProbeRadius();
  // The centre must lie between lo and hi from the surface: r 2, overtravel 0.5 and search 1 give
  // 1.5 to 3.
  const double lo = r - config_.overtravel, hi = r + config_.searchDistance;
  if (engaged_ >= 0) {
    hit = part_.Nearest(engaged_, centre);
    // The engaged feature is kept while it stays in the band, so a neighbouring feature does not
    // take over.
    if (hit.valid && hit.distance >= lo && hit.distance <= hi) return ContactKind::Ok;
  }
  const int f = part_.NearestFeature(centre, hi, &hit);
  if (f < 0) return ContactKind::NoSurface;
  // Closer than lo means the stylus was pressed past its travel.
  if (hit.distance < lo) return ContactKind::Overtravel;
  engaged_ = f;
  return ContactKind::Ok;
}

void Controller::Record(const SurfaceHit& hit, int feature) {
  const double sigma = feature >= 0 ? part_.At(feature).noise : 0.0;
  // The noise is Gaussian with the feature's sigma, and is applied along the surface normal.
  const double e = sigma > 0 ? std::normal_distribution<double>(0.0, sigma)(rng_) : 0.0;
  const Vec3 contact = hit.point + e * hit.normal;
  passPoints_.push_back(contact);
  // The centre lies one radius out along the normal from the noisy contact point; the normal is
  // kept for AD.
  passCentres_.push_back(contact + ProbeRadius() * hit.normal);
  lastNormal_ = hit.normal;
}

bool Controller::PreparePass(std::vector<double>& lengths) {
  // When the pass already holds points, the leading length 0 is the previous segment's end and
  // would be recorded twice.
  if (!passPoints_.empty() && !lengths.empty() && lengths.front() == 0) lengths.erase(lengths.begin());
  bool cut = false;
  if (passStatus_ != 1 && !lengths.empty()) {
    // A faulty pass keeps only a fraction of its points, at least one: 40 points at 0.25 keep 10.
    // cut then stops callers from moving to the path's end.
    lengths.resize(std::max<size_t>(1, static_cast<size_t>(lengths.size() * config_.faultFraction)));
    cut = true;
  }
  ReserveToAppend(passPoints_, lengths.size());
  ReserveToAppend(passCentres_, lengths.size());
  return cut;
}

void Controller::PacedLengths(const std::function<Vec3(double)>& at, double length, bool closed, int feature,
                              std::vector<double>& out, CommandOutcome& failure) const {
  // Fills out with the arc lengths where points go; on failure, out is left empty and failure is
  // set.
  out.clear();
  if (!std::isfinite(length) || length > kMaxTrack) {
    failure = Fail(kValueOutOfRange, "the path is longer than the machine can travel");
    return;
  }
  // A closed path stops just short of its length, so the start is not measured again; an open one
  // includes its end.
  const double end = closed ? length - 1e-9 : length + 1e-9;
  if (pacing_.kind == Pacing::Kind::Distance) {
    // The count is checked before reserving, so a tiny step cannot request a huge allocation.
    if (length / pacing_.step > kMaxPassPoints) {
      failure = Fail(kValueOutOfRange, "the point spacing is too fine for the pass");
      return;
    }
    out.reserve(static_cast<size_t>(length / pacing_.step) + 2);
    // Length 10, step 2.5: open gives 0, 2.5, 5, 7.5, 10, and closed gives 0, 2.5, 5, 7.5.
    for (double k = 0;; ++k) {
      const double s = k * pacing_.step;
      if (s > end || (closed && s > length - 1e-9)) break;
      out.push_back(s);
    }
    return;
  }
  // Polar and axis pacing: follow the angle about the centre (degrees) or the
  // coordinate along the axis over fine samples of the path, and place a point
  // wherever it has moved on by another step.
  const int(&plane)[3] = config_.plane;
  // Indices of the pacing plane's two axes, taken from config_.plane less 2.
  const int i = plane[0] - 2, j = plane[1] - 2;
  const bool polar = pacing_.kind == Pacing::Kind::Polar;
  const double step = std::fabs(pacing_.step);
  const double reach = ProbeRadius() + config_.searchDistance;
  // Watches the polar angle, in degrees, of the nearest surface point about the pacing centre, or
  // its coordinate along the pacing axis; without a hit, the centre itself is used.
  const auto monitor = [&](const Vec3& centre) {
    SurfaceHit hit;
    if (feature >= 0) {
      hit = part_.Nearest(feature, centre);
    } else {
      part_.NearestFeature(centre, reach, &hit);
    }
    const Vec3 c = hit.valid ? hit.point : centre;
    return polar ? std::atan2(c[j] - pacing_.centre.y(), c[i] - pacing_.centre.x()) / kDegToRad : c[pacing_.axis];
  };
  // Samples are about 0.01 apart, clamped to 64 to 4e6: length 5 gives 500, length 0.2 gives 64.
  const int samples = static_cast<int>(std::clamp(std::ceil(length / 0.01), 64.0, 4.0e6));
  double previous = monitor(at(0)), travelled = 0, lastS = 0;
  double nextMark = step;
  out.push_back(0.0);
  for (int k = 1; k <= samples; ++k) {
    const double s = length * k / samples;
    double value = monitor(at(s));
    double delta = value - previous;
    // Brings the change into -180 to 180, so crossing the atan2 seam does not count a full turn:
    // 179 to -179 counts 2.
    if (polar) delta = std::remainder(delta, 360.0);
    previous = value;
    const double before = travelled;
    // Movement is counted in absolute value, so going back and forth counts both ways.
    travelled += std::fabs(delta);
    // Predicts how many points this sample would add and refuses before the limit is passed.
    if ((travelled - nextMark) / step > kMaxPassPoints - static_cast<double>(out.size())) {
      failure = Fail(kValueOutOfRange, "the pacing step is too fine for the pass");
      out.clear();
      return;
    }
    while (travelled >= nextMark - 1e-12) {
      // The mark is placed by linear interpolation within the sample: before 4.8, travelled 5.3
      // and mark 5 give f 0.4. One sample may place several marks.
      const double f = travelled > before ? (nextMark - before) / (travelled - before) : 1.0;
      const double at_s = lastS + f * (s - lastS);
      // Past the end, the remaining marks are dropped.
      if (at_s > end) break;
      out.push_back(at_s);
      if (out.size() > kMaxPassPoints) {
        failure = Fail(kValueOutOfRange, "the pacing step is too fine for the pass");
        out.clear();
        return;
      }
      nextMark += step;
    }
    lastS = s;
  }
}

CommandOutcome Controller::ScanPath(const Path& path) {
  BeginPass(false);
  const double length = path.Length();
  // A stopped pass records nothing more; the machine just goes to the end of the path.
  if (passStopped_) {
    position_ = path.At(length);  // the pass has stopped: the machine only moves
    return {};
  }
  CommandOutcome failure;
  // The scratch vector is reused from pass to pass, so its storage is not allocated again.
  std::vector<double>& lengths = pacedScratch_;
  // engaged_ is -1 on a fresh pass, so pacing then watches the nearest surface within reach.
  PacedLengths([&](double s) { return path.At(s); }, length, path.closed, engaged_, lengths, failure);
  if (failure.status != kOk) return failure;
  const bool cut = PreparePass(lengths);
  for (size_t k = 0; k < lengths.size(); ++k) {
    const Vec3 c = path.At(lengths[k]);
    SurfaceHit hit;
    const ContactKind kind = Contact(c, hit);
    if (kind != ContactKind::Ok) {
      // The machine stops where it noticed: at the last point it measured.
      const bool none = passPoints_.empty();
      // If nothing was measured, the machine stops where it noticed; otherwise it stays at the
      // last measured point.
      if (none) position_ = c;
      EndPass(2);
      if (kind == ContactKind::Overtravel) return Fail(kOvertravel, "the probe was pressed beyond its travel");
      // A pass that never touched reports not found; one that touched and lost the surface reports
      // lost.
      return Fail(none ? kSurfaceNotFound : kSurfaceLost,
                  none ? QString("no surface within reach of the pass") : QString("the probe lost the surface"));
    }
    Record(hit, engaged_);
    position_ = c;
  }
  // A cut pass leaves the machine at its last point instead of the path's end.
  if (!cut) position_ = path.At(length);
  // This is 1 normally; a scripted fault status ends and stops the pass here.
  EndPass(passStatus_);
  return {};
}

CommandOutcome Controller::Track(const std::optional<Vec3>& planeNormal, const Vec3& startDir,
                                 const std::optional<Vec3>& target, bool targetIsIncrement) {
  BeginPass(false);
  if (passStopped_) {
    if (target && !targetIsIncrement) position_ = *target;  // the pass has stopped: the machine only moves
    return {};
  }
  const double r = ProbeRadius();
  // The deflected offset is the radius less KD, but at least a tenth of it: r 2 with KD 0.3 gives
  // 1.7, and with KD 1.95 gives 0.2.
  const double reff = std::max(r - config_.settings.KD, 0.1 * r);
  const Vec3 k = *trackDirection_;

  // Probe along the tracking direction until the stylus is pressed to its
  // deflection against a surface.
  const double reach = std::min(config_.settings.AL + config_.settings.CL + config_.searchDistance, 2000.0);
  const auto pressed = [&](double t, SurfaceHit& hit) {
    const int f = part_.NearestFeature(position_ + t * k, 1e9, &hit);
    // Counts as pressed when the nearest surface lies within the deflected offset of the probed
    // centre.
    return f >= 0 && hit.distance <= reff ? f : -1;
  };
  SurfaceHit hit;
  int feature = pressed(0, hit);
  if (feature < 0) {
    double lo = 0, hi = -1;
    // The probe steps outward 0.02 at a time; lo is the last free position and hi the first
    // pressed one.
    for (double t = 0.02; t <= reach + 1e-9; t += 0.02) {
      if (pressed(t, hit) >= 0) {
        hi = t;
        break;
      }
      lo = t;
    }
    if (hi < 0) {
      // Finding no surface, the machine travels its full reach and the pass ends.
      position_ += reach * k;
      EndPass(2);
      return Fail(kSurfaceNotFound, "no surface within reach of the track");
    }
    // Forty halvings narrow the 0.02 bracket to about 2e-14.
    for (int it = 0; it < 40; ++it) {
      const double mid = (lo + hi) / 2;
      (pressed(mid, hit) >= 0 ? hi : lo) = mid;
    }
    // Taken on the pressed side, so hit and feature describe the contact.
    feature = pressed(hi, hit);
  }
  engaged_ = feature;
  const Vec3 q0 = hit.point;
  Vec3 n = hit.normal;
  // The first centre sits at the deflected offset along the contact normal.
  const Vec3 c0 = q0 + reff * n;

  // March along the surface, keeping the probe centre at its deflected
  // offset and, for a plane or axis track, in the plane through the start.
  const bool distancePacing = pacing_.kind == Pacing::Kind::Distance;
  // Points come from the polyline of these steps, so a finer pacing does not
  // need finer steps.
  const double h = distancePacing ? std::clamp(pacing_.step, kMinTrackStep, 0.1) : 0.05;
  // An increment is measured from the first contact point q0, not from the position before
  // probing.
  const Vec3 end = target ? (targetIsIncrement ? Vec3(q0 + *target) : *target) : Vec3::Zero();
  std::vector<Vec3> centres{c0};
  Vec3 c = c0, q = q0;
  Vec3 t0 = Vec3::Zero(), t = Vec3::Zero();
  if (planeNormal) {
    // The track starts along the plane normal crossed with the surface normal, turned to agree
    // with the direction word.
    t0 = planeNormal->cross(n);
    if (t0.norm() < 1e-9) return Fail(kValueOutOfRange, "the surface lies in the track plane");
    t0.normalize();
    if (t0.dot(startDir) < 0) t0 = -t0;
    t = t0;
  }
  bool closed = false;
  double travelled = 0;
  // Three rounds of nearest point plus offset settle the centre on the surface, and keep it in the
  // start plane when there is one.
  const auto project = [&](Vec3 p, SurfaceHit& out) {
    for (int it = 0; it < 3; ++it) {
      out = part_.Nearest(feature, p);
      if (!out.valid) return false;
      p = out.point + reff * out.normal;
      if (planeNormal) p -= (p - c0).dot(*planeNormal) * *planeNormal;
    }
    return true;
  };
  // A track that goes wrong stops there; the points measured up to it are
  // kept for "RN 0".
  const auto stopped = [&](int status, const char* why) {
    // A failed track still paces and records what it covered, provided it took at least one step.
    if (centres.size() >= 2) EmitAlong(centres, false, feature, reff);
    position_ = c;
    EndPass(2);
    return Fail(status, why);
  };
  for (;;) {
    Vec3 step;
    double len = h;
    bool last = false;
    if (planeNormal) {
      // The tangent is recomputed from the current normal each step and kept pointing the same way
      // as the last, so the track never reverses.
      Vec3 tn = planeNormal->cross(n);
      if (tn.norm() < 1e-12) return stopped(kSurfaceLost, "the track left the plane of travel");
      tn.normalize();
      if (tn.dot(t) < 0) tn = -tn;
      t = tn;
      step = t;
    } else {
      // Without a plane, the track heads for the end point along the surface, and shortens its
      // last step to what remains.
      Vec3 towards = end - q;
      towards -= towards.dot(n) * n;
      const double rest = towards.norm();
      if (rest < 1e-9) break;
      step = towards / rest;
      if (rest <= h) len = rest, last = true;
    }
    SurfaceHit next;
    Vec3 cn = c + len * step;
    if (!project(cn, next)) return stopped(kSurfaceLost, "the track ran off the surface");
    cn = next.point + reff * next.normal;
    // Re-projected after the surface fit, so the track stays in the plane through the start.
    if (planeNormal) cn -= (cn - c0).dot(*planeNormal) * *planeNormal;
    travelled += (cn - c).norm();
    if (planeNormal) {
      const double before = t0.dot(c - c0), after = t0.dot(cn - c0);
      // A closed contour is recognised when, after more than three steps, the centre crosses the
      // start line within four steps of the start; a target makes this an error instead.
      if (travelled > 3 * h && before < 0 && after >= 0 && (cn - c0).norm() < 4 * h) {
        if (target) return stopped(kSurfaceLost, "the track came round without reaching its end point");
        closed = true;
        centres.push_back(c0);
        break;
      }
    }
    if (planeNormal && target) {
      const double before = t.dot(end - q);
      const double after = t.dot(end - next.point);
      // The end is reached when its projection on the tangent changes sign near it; before 0.03
      // and after -0.01 give f 0.75 for the last centre.
      if (before > 0 && after <= 0 && (next.point - end).norm() < std::max(10 * h, 1.0)) {
        const double f = before / (before - after);
        centres.push_back(c + f * (cn - c));
        break;
      }
    }
    centres.push_back(cn);
    c = cn;
    q = next.point;
    n = next.normal;
    if (last) break;
    // Both the distance and the step count are capped, so a track that never closes or arrives
    // ends.
    if (travelled > kMaxTrack || centres.size() > kMaxTrackSteps) {
      return stopped(kSurfaceLost, "the track did not reach its end");
    }
  }
  return EmitAlong(centres, closed, feature, reff);
}

CommandOutcome Controller::EmitAlong(const std::vector<Vec3>& centres, bool closed, int feature, double) {
  // The first walker serves PacedLengths' fine samples; the second, with its own cursor, serves
  // the paced lengths.
  Polyline line(centres);
  const double length = line.Length();
  CommandOutcome failure;
  std::vector<double>& lengths = pacedScratch_;
  PacedLengths([&](double s) { return line.At(s); }, length, closed, feature, lengths, failure);
  if (failure.status != kOk) return failure;
  Polyline walker(centres);
  const bool cut = PreparePass(lengths);
  for (double s : lengths) {
    const Vec3 c = walker.At(s);
    // Each recorded point is the feature's nearest surface point to the paced centre.
    const SurfaceHit hit = part_.Nearest(feature, c);
    if (!hit.valid) {
      EndPass(2);
      return Fail(kSurfaceLost, "the probe lost the surface");
    }
    Record(hit, feature);
    position_ = c;
  }
  if (!cut) position_ = centres.back();
  EndPass(passStatus_);
  return {};
}

CommandOutcome Controller::ReadPass(const QStringList& a) {
  if (a.size() != 1 || a[0] != "0") return Fail(kMalformedCommand, "RN takes 0");
  if (!config_.online) {
    // Offline there is nothing to read, and the table is emptied.
    common_.s9.clear();  // nothing was scanned
  } else if (passOpen_) {
    // A pass that ended well goes into the buffer for the fits.
    if (passStatus_ == 1) {
      // Pending removals are applied first, so the new points are numbered after the points that
      // remain.
      SqueezeRemoved();
      ReserveToAppend(buffer_, passPoints_.size());
      for (size_t i = 0; i < passPoints_.size(); ++i) buffer_.push_back({passPoints_[i], passCentres_[i], true});
    }
    // The points move on to the host's table; reading again before the next
    // pass answers the same table.
    const double u = Unit();
    // The points leave in user units; the division is skipped when the units already agree.
    if (u != 1.0) {
      for (Vec3& p : passPoints_) p /= u;
    }
    // Swapping hands the points over without copying; clearing then drops the table's old contents
    // while the storage stays for the next pass.
    common_.s9.swap(passPoints_);
    passPoints_.clear();
    // The centres went into the buffer: their storage is given back rather
    // than kept for a pass that may never come (24 bytes a point).
    std::vector<Vec3>().swap(passCentres_);
    passOpen_ = false;
    // With the pass read, a later RN 0 leaves s9 as it is and only reports its size again.
    passRead_ = true;
  }
  common_.s7 = static_cast<double>(common_.s9.size());
  return {};
}

void Controller::SqueezeRemoved() const {
  if (removedCount_ == 0) return;
  // Points below lowestRemoved_ stay where they are; marked points are skipped and the rest are
  // moved down.
  size_t kept = lowestRemoved_;
  for (size_t i = lowestRemoved_; i < buffer_.size(); ++i) {
    if (!removed_[i]) buffer_[kept++] = buffer_[i];
  }
  buffer_.resize(kept);
  removed_.clear();
  removedCount_ = 0;
}

CommandOutcome Controller::BufferCommand(const QString& m, const QStringList& a, bool hasArgs) {
  const double u = Unit();
  // Reading or removing below every marked point needs no squeeze.
  const bool pointCommand = (m == "RB" || m == "UM") && hasArgs;
  // RB j and UM j keep marks pending, so point numbers below every mark keep their meaning between
  // removals.
  if (!pointCommand) SqueezeRemoved();
  if (m == "CB") {
    // CB alone empties the buffer; CB INTERNAL empties only the list that BC INTERNAL fits.
    if (!hasArgs) {
      buffer_.clear();
    } else if (a.size() == 1 && a[0] == "INTERNAL") {
      internal_.clear();
    } else {
      return Fail(kMalformedCommand, "CB takes nothing or INTERNAL");
    }
    return {};
  }
  if (m == "BM") {
    double v[3];
    const bool internal = hasArgs && a[0] == "INTERNAL";
    const int from = internal ? 1 : 0;
    if (!hasArgs || a.size() != from + 3 || !ParseNumbers(a, from, 3, v))
      return Fail(kMalformedCommand, "BM needs a point");
    const Vec3 p = Vec3(v[0], v[1], v[2]) * u;
    if (!WithinTravel(p)) return Fail(kValueOutOfRange, "the point is beyond the machine's travel");
    if (internal) {
      internal_.push_back(p);
    } else {
      // A typed point is not marked as measured; its centre is the point itself.
      buffer_.push_back({p, p, false});
    }
    return {};
  }
  if (m == "RB" && !hasArgs) {
    // RB alone reports the number of points, after the pending removals are applied.
    common_.s7 = static_cast<double>(buffer_.size());
    return {};
  }
  if (m == "RB" || m == "UM") {
    long long j;
    if (!hasArgs || a.size() != 1 || !ParseInteger(a[0], j))
      return Fail(kMalformedCommand, m + " needs a point number");
    if (m == "RB") {
      // RB asks for point j as "RB -j".
      if (j >= 0) return Fail(kMalformedCommand, "RB takes the point number with a minus sign");
      j = -j;
    }
    if (j < 1 || j > static_cast<long long>(BufferSize()))
      return Fail(kBufferIndex, QString("no point %1 in the buffer").arg(j));
    const size_t at = static_cast<size_t>(j - 1);
    // Marking at or above the lowest mark applies the pending ones first, so lowestRemoved_ is
    // always the lowest mark: removing 5 then 2 keeps both pending, while 2 then 5 squeezes in
    // between.
    if (removedCount_ > 0 && at >= lowestRemoved_) SqueezeRemoved();
    if (m == "RB") {
      const Vec3 p = buffer_[at].point / u;
      common_.s7 = p.x();
      common_.s8 = p.y();
      common_.s10 = p.z();
    } else {
      // The marks are sized to the buffer the first time they are needed.
      if (removed_.size() != buffer_.size()) removed_.assign(buffer_.size(), false);
      removed_[at] = true;
      ++removedCount_;
      lowestRemoved_ = at;
    }
    return {};
  }
  // PO D: the last fit is handed on as a result.
  if (!hasArgs || a.size() != 1 || a[0] != "D") return Fail(kMalformedCommand, "PO takes D");
  // Without a fit there is nothing to post, and the command still succeeds.
  if (lastFit_) posted_.push_back(*lastFit_);
  return {};
}

CommandOutcome Controller::Fit(const QString& m, const QStringList& a, bool hasArgs) {
  // Marked points are removed first, so a fit sees only the points that remain.
  SqueezeRemoved();
  std::vector<Vec3> points;
  points.reserve(buffer_.size());
  for (const BufferPoint& p : buffer_) points.push_back(p.point);
  const auto axisAfter = [&](int from, Vec3& axis) {
    double v[3];
    if (a.size() != from + 3 || !ParseNumbers(a, from, 3, v)) return false;
    axis = Vec3(v[0], v[1], v[2]);
    return true;
  };
  Fits::FitResult fit;
  int code = 0;
  if (m == "BC") {
    Vec3 axis;
    bool internal = false, aboutAxis = false;
    if (hasArgs) {
      internal = a[0] == "INTERNAL";
      const int at = internal ? 1 : 0;
      QStringList rest = a;
      // The V is written against the first axis component, as in "BC V0,0,1", and is stripped
      // before parsing; BC INTERNAL therefore always needs V.
      if (a.size() <= at || !a[at].startsWith('V')) return Fail(kMalformedCommand, "BC takes V and an axis");
      rest[at] = a[at].mid(1);
      double v[3];
      if (rest.size() != at + 3 || !ParseNumbers(rest, at, 3, v))
        return Fail(kMalformedCommand, "BC V needs three axis components");
      axis = Vec3(v[0], v[1], v[2]);
      aboutAxis = true;
    }
    if (internal) {
      fit = Fits::FitCircleAboutAxis(internal_, axis);
    } else {
      // Points the probe measured are fitted by their probe centres; the code
      // in s4 tells on which side the probe radius is to be added.
      const bool measured = !buffer_.empty() && std::all_of(buffer_.begin(), buffer_.end(),
                                                            [](const BufferPoint& p) { return p.measured; });
      std::vector<Vec3> centres;
      if (measured) {
        centres.reserve(buffer_.size());
        for (const BufferPoint& p : buffer_) centres.push_back(p.centre);
      }
      const std::vector<Vec3>& used = measured ? centres : points;
      // Measured points are fitted by their centres only when every buffered point was measured;
      // without V, the circle lies in the configured plane.
      fit = aboutAxis ? Fits::FitCircleAboutAxis(used, axis)
                      : Fits::FitCircleInPlane(used, config_.plane[0] - 2, config_.plane[1] - 2);
      if (fit.ok && measured) {
        // Compares the total radial distance of contacts and of centres from the fitted axis:
        // contacts farther out than the centres give 4, otherwise 6.
        double surface = 0, probe = 0;
        for (const BufferPoint& p : buffer_) {
          const Vec3 ds = p.point - fit.centre, dc = p.centre - fit.centre;
          surface += (ds - ds.dot(fit.axis) * fit.axis).norm();
          probe += (dc - dc.dot(fit.axis) * fit.axis).norm();
        }
        code = surface > probe ? 4 : 6;
      }
    }
  } else if (m == "BI" || m == "BK") {
    Vec3 axis;
    if (!hasArgs || !axisAfter(0, axis)) return Fail(kMalformedCommand, m + " needs an approximate axis");
    fit = m == "BI" ? Fits::FitCylinder(points, axis) : Fits::FitCone(points, axis);
  } else if (m == "BS") {
    if (hasArgs) return Fail(kMalformedCommand, "BS takes no arguments");
    fit = Fits::FitSphere(points);
  } else {
    // The side word must be valid, but the line fit is the same for every side.
    if (!hasArgs || a.size() != 1 || !AxisWord(a[0]))
      return Fail(kMalformedCommand, "B2 needs a side X, +X, -X, Y, +Y, -Y, Z, +Z or -Z");
    fit = Fits::FitLine(points);
  }
  // A failed fit leaves s4 and the earlier results untouched.
  if (!fit.ok) return Fail(kFitFailed, QString::fromStdString(fit.error));
  // s4 is 0 for every fit except BC on measured points.
  common_.s4 = code;
  SetFit(fit, m);
  // BK reports the angle of the fitted slope in degrees in s8: a slope of 1 gives 45.
  if (m == "BK") common_.s8 = std::atan(std::fabs(fit.slope)) / kDegToRad;
  return {};
}

// Centre in s[2..4][0] and radius in s[6][0], both in user units; the unit axis in s[14..16][0];
// sigma in s7. The fit is also kept for PO D.
void Controller::SetFit(const Fits::FitResult& fit, const QString& command) {
  const double u = Unit();
  for (int k = 0; k < 3; ++k) {
    common_.s[2 + k][0] = fit.centre[k] / u;
    common_.s[14 + k][0] = fit.axis[k];
  }
  common_.s[6][0] = fit.radius / u;
  common_.s7 = fit.sigma / u;
  lastFit_ = PostedFit{command, fit};
}

int Controller::NextPassMode() {
  // Scripted pass modes are used in order, then the default mode from then on.
  if (passModeIndex_ < config_.passModes.size()) return config_.passModes[passModeIndex_++];
  return config_.defaultPassMode;
}

int Controller::NextDeflectStatus() {
  // Scripted deflection statuses are used in order, then 1, meaning a pass that ends well.
  if (deflectIndex_ < config_.deflectStatuses.size()) return config_.deflectStatuses[deflectIndex_++];
  return 1;
}

}  // namespace sim
