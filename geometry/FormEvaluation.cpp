#include "geometry/FormEvaluation.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

namespace FormEvaluation {
namespace {

using Vec2 = Eigen::Vector2d;
constexpr double kInf = std::numeric_limits<double>::infinity();

FormResult Failed(Criterion c, const std::string& why) {
  FormResult r;
  r.criterion = c;
  r.error = why;
  return r;
}

FormResult Unsupported(Criterion c, const char* kind) {
  return Failed(c, std::string("the ") + kind + " has no " + CriterionName(c) + " element");
}

bool AllFinite(const std::vector<Vec3>& points) {
  return std::all_of(points.begin(), points.end(), [](const Vec3& p) { return p.allFinite(); });
}

// --- Reference element models ---------------------------------------------
//
// Each model is the current estimate of an element with K parameters and
// gives, for point i, its signed deviation from the element and the
// deviation's gradient with respect to a small change of the parameters.
// Parameter kSize moves the element outwards: raising it by d lowers every
// deviation by d (times the model's own factor, see ShiftZone). Scale(j)
// makes the parameters comparable: a change of one unit of parameter j
// divided by Scale(j) moves the points by about the same length.

// Circle in a plane: centre (x, y) and radius.
struct CircleModel {
  static constexpr int K = 3;
  static constexpr int kSize = 2;
  const std::vector<Vec2>* pts = nullptr;
  Vec2 c = Vec2::Zero();
  double r = 0.0;
  double length = 1.0;

  double Dev(std::size_t i) const { return ((*pts)[i] - c).norm() - r; }
  void Grad(std::size_t i, double* g) const {
    const Vec2 d = (*pts)[i] - c;
    const double n = d.norm();
    g[0] = n > 0 ? -d.x() / n : 0.0;
    g[1] = n > 0 ? -d.y() / n : 0.0;
    g[2] = -1.0;
  }
  double Scale(int) const { return length; }
  CircleModel Stepped(const double* dq) const {
    CircleModel m = *this;
    m.c += Vec2(dq[0], dq[1]);
    m.r += dq[2];
    return m;
  }
  void ShiftZone(double d) { r += d; }
  double Size() const { return r; }
};

// Sphere: centre and radius.
struct SphereModel {
  static constexpr int K = 4;
  static constexpr int kSize = 3;
  const std::vector<Vec3>* pts = nullptr;
  Vec3 c = Vec3::Zero();
  double r = 0.0;
  double length = 1.0;

  double Dev(std::size_t i) const { return ((*pts)[i] - c).norm() - r; }
  void Grad(std::size_t i, double* g) const {
    const Vec3 d = (*pts)[i] - c;
    const double n = d.norm();
    for (int k = 0; k < 3; ++k) g[k] = n > 0 ? -d(k) / n : 0.0;
    g[3] = -1.0;
  }
  double Scale(int) const { return length; }
  SphereModel Stepped(const double* dq) const {
    SphereModel m = *this;
    m.c += Vec3(dq[0], dq[1], dq[2]);
    m.r += dq[3];
    return m;
  }
  void ShiftZone(double d) { r += d; }
  double Size() const { return r; }
};

// A unit vector's frame: columns u, v and the vector itself, u taken from
// the previous frame's u so that the parameters keep their meaning.
Eigen::Matrix3d FrameKeeping(const Vec3& w, const Vec3& previousU) {
  Vec3 u = previousU - previousU.dot(w) * w;
  if (u.norm() < 1e-6) u = Fits::AxisFrameOf(w).col(0);
  u.normalize();
  Eigen::Matrix3d f;
  f.col(0) = u;
  f.col(1) = w.cross(u);
  f.col(2) = w;
  return f;
}

// Plane: a point o on it and its frame (u, v, normal n). Parameters: tilts
// a and b (the plane z' = a x' + b y' + c in the frame) and the offset c.
struct PlaneModel {
  static constexpr int K = 3;
  static constexpr int kSize = 2;
  const std::vector<Vec3>* pts = nullptr;
  Vec3 o = Vec3::Zero();
  Eigen::Matrix3d f = Eigen::Matrix3d::Identity();
  double length = 1.0;

  double Dev(std::size_t i) const { return f.col(2).dot((*pts)[i] - o); }
  void Grad(std::size_t i, double* g) const {
    const Vec3 d = (*pts)[i] - o;
    g[0] = -f.col(0).dot(d);
    g[1] = -f.col(1).dot(d);
    g[2] = -1.0;
  }
  double Scale(int j) const { return j == kSize ? length : 1.0; }
  PlaneModel Stepped(const double* dq) const {
    PlaneModel m = *this;
    m.o = o + dq[2] * f.col(2);
    const Vec3 n = (f.col(2) - dq[0] * f.col(0) - dq[1] * f.col(1)).normalized();
    m.f = FrameKeeping(n, f.col(0));
    return m;
  }
  void ShiftZone(double d) { o += d * f.col(2); }
  double Size() const { return 0.0; }
};

// Line in a plane: a point o, direction t and normal n (2-D). Parameters:
// tilt a (y' = a x' + c) and offset c.
struct LineModel {
  static constexpr int K = 2;
  static constexpr int kSize = 1;
  const std::vector<Vec2>* pts = nullptr;
  Vec2 o = Vec2::Zero();
  Vec2 t = Vec2::UnitX();
  Vec2 n = Vec2::UnitY();
  double length = 1.0;

  double Dev(std::size_t i) const { return n.dot((*pts)[i] - o); }
  void Grad(std::size_t i, double* g) const {
    g[0] = -t.dot((*pts)[i] - o);
    g[1] = -1.0;
  }
  double Scale(int j) const { return j == kSize ? length : 1.0; }
  LineModel Stepped(const double* dq) const {
    LineModel m = *this;
    m.o = o + dq[1] * n;
    m.n = (n - dq[0] * t).normalized();
    m.t = Vec2(m.n.y(), -m.n.x());
    if (m.t.dot(t) < 0) m.t = -m.t;
    return m;
  }
  void ShiftZone(double d) { o += d * n; }
  double Size() const { return 0.0; }
};

// Cylinder (slope 0) and cone: an axis point o, the frame (u, v, axis w),
// the radius r at o and the slope s of the radius along w. Parameters: the
// shift of the axis (dx, dy), its tilt (a, b), the radius and, for the cone,
// the slope. The deviation is taken normal to the surface.
template <bool kCone>
struct AxialModel {
  static constexpr int K = kCone ? 6 : 5;
  static constexpr int kSize = 4;
  const std::vector<Vec3>* pts = nullptr;
  Vec3 o = Vec3::Zero();
  Eigen::Matrix3d f = Eigen::Matrix3d::Identity();
  double r = 0.0;
  double s = 0.0;
  double length = 1.0;

  double Cos() const { return 1.0 / std::sqrt(1.0 + s * s); }
  double Dev(std::size_t i) const {
    const Vec3 d = (*pts)[i] - o;
    const double x = f.col(0).dot(d), y = f.col(1).dot(d), z = f.col(2).dot(d);
    const double rho = std::sqrt(x * x + y * y);
    return kCone ? (rho - r - s * z) * Cos() : rho - r;
  }
  void Grad(std::size_t i, double* g) const {
    const Vec3 d = (*pts)[i] - o;
    const double x = f.col(0).dot(d), y = f.col(1).dot(d), z = f.col(2).dot(d);
    const double rho = std::sqrt(x * x + y * y);
    const double ux = rho > 0 ? x / rho : 0.0, uy = rho > 0 ? y / rho : 0.0;
    const double c = kCone ? Cos() : 1.0;
    g[0] = -ux * c;
    g[1] = -uy * c;
    g[2] = (-ux * z - s * x) * c;
    g[3] = (-uy * z - s * y) * c;
    g[4] = -c;
    if constexpr (kCone) {
      const double e = (rho - r - s * z) * c;
      g[5] = -z * c - e * s / (1.0 + s * s);
    }
  }
  double Scale(int j) const { return j == 2 || j == 3 || j == 5 ? 1.0 : length; }
  AxialModel Stepped(const double* dq) const {
    AxialModel m = *this;
    m.o = o + dq[0] * f.col(0) + dq[1] * f.col(1);
    const Vec3 w = (f.col(2) + dq[2] * f.col(0) + dq[3] * f.col(1)).normalized();
    m.f = FrameKeeping(w, f.col(0));
    m.r = r + dq[4];
    if constexpr (kCone) m.s = s + dq[5];
    return m;
  }
  void ShiftZone(double d) { r += kCone ? d / Cos() : d; }
  double Size() const { return r; }
};

// --- Sequential linear programming with candidate exchange ----------------

struct Solved {
  bool ok = false;
  std::string error;
  std::vector<std::size_t> outer, inner;
  int lps = 0;
};

// The zone of the deviations over the given indices (all when null).
template <class M>
void ZoneOf(const M& m, const std::vector<std::size_t>* subset, std::size_t n, double& lo, double& hi) {
  lo = kInf;
  hi = -kInf;
  if (subset) {
    for (std::size_t i : *subset) {
      const double e = m.Dev(i);
      lo = std::min(lo, e);
      hi = std::max(hi, e);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const double e = m.Dev(i);
      lo = std::min(lo, e);
      hi = std::max(hi, e);
    }
  }
}

// Moves the element's size so that the zone sits as the criterion wants it
// (symmetric for MZ, all points inside for MC, all outside for MI) and
// returns the figure the criterion minimises: the zone width for MZ, the
// radius for MC, minus the radius for MI.
template <class M>
double Centre(M& m, Criterion crit, const std::vector<std::size_t>* subset, std::size_t n) {
  double lo, hi;
  ZoneOf(m, subset, n, lo, hi);
  switch (crit) {
    case Criterion::MC:
      m.ShiftZone(hi);
      return m.Size();
    case Criterion::MI:
      m.ShiftZone(lo);
      return -m.Size();
    default:
      m.ShiftZone(0.5 * (lo + hi));
      return hi - lo;
  }
}

// Solves the criterion for the points of S from the estimate m, with the
// trust region delta (in scaled units), to convergence.
template <class M>
bool SolveOnSubset(M& m, Criterion crit, const std::vector<std::size_t>& S, std::size_t n, double& delta,
                   double tolerance, Solved& out) {
  constexpr int K = M::K;
  const bool mz = crit == Criterion::MZ;
  const int vars = mz ? K + 1 : K;
  const int sides = mz ? 2 : 1;
  const std::size_t m_rows = S.size() * sides + 2 * (K - 1);
  Eigen::MatrixXd A(m_rows, vars);
  Eigen::VectorXd b(m_rows), c = Eigen::VectorXd::Zero(vars);
  if (mz)
    c(K) = 1.0;
  else
    c(M::kSize) = crit == Criterion::MC ? 1.0 : -1.0;
  double scale[K];
  for (int j = 0; j < K; ++j) scale[j] = m.Scale(j);

  double merit = Centre(m, crit, &S, n);
  double g[K];
  int failures = 0;
  for (int iter = 0; iter < 400; ++iter) {
    A.setZero();
    std::size_t row = 0;
    for (std::size_t i : S) {
      const double e = m.Dev(i);
      m.Grad(i, g);
      if (mz) {
        // e + g.dq <= t and -(e + g.dq) <= t
        for (int j = 0; j < K; ++j) A(row, j) = g[j] * scale[j];
        A(row, K) = -1.0;
        b(row++) = -e;
        for (int j = 0; j < K; ++j) A(row, j) = -g[j] * scale[j];
        A(row, K) = -1.0;
        b(row++) = e;
      } else {
        const double sign = crit == Criterion::MC ? 1.0 : -1.0;  // MC: e + g.dq <= 0; MI: e + g.dq >= 0
        for (int j = 0; j < K; ++j) A(row, j) = sign * g[j] * scale[j];
        b(row++) = -sign * e;
      }
    }
    for (int j = 0; j < K; ++j) {
      if (j == M::kSize) continue;
      A(row, j) = 1.0;
      b(row++) = delta;
      A(row, j) = -1.0;
      b(row++) = delta;
    }
    const LpSolution lp = MinimiseLp(A, b, c);
    ++out.lps;
    if (!lp.ok) {
      // A programme that rounding defeats: try a smaller step, but never
      // take the starting element for an optimum.
      if (++failures > 12) return false;
      delta *= 0.25;
      continue;
    }
    double dq[K];
    for (int j = 0; j < K; ++j) dq[j] = lp.x(j) * scale[j];
    const double predicted = mz ? 2.0 * lp.x(K) : crit == Criterion::MC ? m.Size() + dq[M::kSize] : -(m.Size() + dq[M::kSize]);
    const double predictedGain = merit - predicted;

    // The contacts of this programme: the binding rows that belong to points.
    out.outer.clear();
    out.inner.clear();
    for (std::size_t a : lp.active) {
      if (a >= S.size() * sides) continue;
      const std::size_t point = S[a / sides];
      const bool outerSide = mz ? a % 2 == 0 : crit == Criterion::MC;
      (outerSide ? out.outer : out.inner).push_back(point);
    }
    if (predictedGain <= tolerance) return true;

    M trial = m.Stepped(dq);
    const double trialMerit = Centre(trial, crit, &S, n);
    const double rho = (merit - trialMerit) / predictedGain;
    double stepSize = 0;
    for (int j = 0; j < K; ++j)
      if (j != M::kSize) stepSize = std::max(stepSize, std::abs(lp.x(j)));
    if (rho > 0.1 && trialMerit < merit) {
      m = trial;
      merit = trialMerit;
      if (rho > 0.75 && stepSize > 0.99 * delta) delta = std::min(delta * 2.0, 1.0);
    } else {
      delta = 0.25 * std::max(stepSize, delta * 0.25);
    }
    if (delta < 1e-16) return true;
  }
  return false;
}

// Picks the `count` indices with the largest key (by nth_element).
void Largest(std::vector<std::pair<double, std::size_t>>& keyed, std::size_t count, std::vector<std::size_t>& into) {
  if (keyed.size() > count) {
    std::nth_element(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(count), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    keyed.resize(count);
  }
  for (const auto& k : keyed) into.push_back(k.second);
}

// The exchange algorithm: solves on a candidate set of extreme points, then
// checks every point against the zone and adds the ones outside, until the
// zone of the candidates holds all points. Fills the result's element-free
// figures (deviations, contacts); the caller sets the element from m.
template <class M>
Solved Exchange(M& m, Criterion crit, std::size_t n) {
  Solved out;
  constexpr std::size_t kBlocks = 64, kAdd = 16;
  const double tolerance = 1e-13 * std::max(1.0, m.length);
  const double slack = 1e-12 * std::max(1.0, m.length);

  std::vector<std::size_t> S;
  std::vector<char> inS(n, 0);
  auto add = [&](std::size_t i) {
    if (!inS[i]) {
      inS[i] = 1;
      S.push_back(i);
    }
  };
  if (n <= 4 * kBlocks) {
    for (std::size_t i = 0; i < n; ++i) add(i);
  } else {
    // The highest and lowest point of each block of the file order (for a
    // scan, each sector of it): spread over the feature, found in one pass.
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const std::size_t from = b * n / kBlocks, to = (b + 1) * n / kBlocks;
      std::size_t hi = from, lo = from;
      double ehi = -kInf, elo = kInf;
      for (std::size_t i = from; i < to; ++i) {
        const double e = m.Dev(i);
        if (e > ehi) {
          ehi = e;
          hi = i;
        }
        if (e < elo) {
          elo = e;
          lo = i;
        }
      }
      if (crit != Criterion::MI) add(hi);
      if (crit != Criterion::MC) add(lo);
    }
  }

  double delta = 0.1;
  std::vector<std::pair<double, std::size_t>> over, under;
  for (int round = 0; round < 200; ++round) {
    if (!SolveOnSubset(m, crit, S, n, delta, tolerance, out)) {
      out.error = crit == Criterion::MI ? "the points do not enclose an inscribed element (an arc leaves it unbounded)"
                                        : "the evaluation did not converge (its linear programmes failed)";
      return out;
    }
    double loS, hiS;
    ZoneOf(m, &S, n, loS, hiS);
    over.clear();
    under.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const double e = m.Dev(i);
      if (crit != Criterion::MI && e > hiS + slack) over.push_back({e - hiS, i});
      if (crit != Criterion::MC && e < loS - slack) under.push_back({loS - e, i});
    }
    if (over.empty() && under.empty()) {
      out.ok = true;
      return out;
    }
    std::vector<std::size_t> picked;
    Largest(over, kAdd, picked);
    Largest(under, kAdd, picked);
    for (std::size_t i : picked) add(i);
    delta = std::max(delta, 1e-3);
  }
  out.error = "the exchange of candidate points did not settle";
  return out;
}

// Fills deviations and form of r from the model over all n points.
template <class M>
void Finish(FormResult& r, M& m, Criterion crit, std::size_t n) {
  Centre(m, crit, nullptr, n);
  ZoneOf(m, nullptr, n, r.minDeviation, r.maxDeviation);
  r.form = r.maxDeviation - r.minDeviation;
  r.count = n;
  r.criterion = crit;
  r.ok = std::isfinite(r.form);
  if (!r.ok) r.error = "the evaluation gave no finite figure";
}

template <class M>
void ExtremeContacts(FormResult& r, const M& m, std::size_t n) {
  std::size_t lo = 0, hi = 0;
  double elo = kInf, ehi = -kInf;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = m.Dev(i);
    if (e < elo) {
      elo = e;
      lo = i;
    }
    if (e > ehi) {
      ehi = e;
      hi = i;
    }
  }
  r.outerContacts = {hi};
  r.innerContacts = {lo};
  r.minDeviation = elo;
  r.maxDeviation = ehi;
  r.form = ehi - elo;
}

// Runs the criterion on model m; LS takes m as it is.
template <class M>
FormResult Evaluate(M& m, Criterion crit, std::size_t n) {
  FormResult r;
  r.criterion = crit;
  r.count = n;
  if (crit == Criterion::LS) {
    ExtremeContacts(r, m, n);
    double sum = 0, ss = 0;
    for (std::size_t i = 0; i < n; ++i) sum += m.Dev(i);
    const double mean = n ? sum / static_cast<double>(n) : 0.0;
    for (std::size_t i = 0; i < n; ++i) ss += (m.Dev(i) - mean) * (m.Dev(i) - mean);
    r.sigma = n > 1 ? std::sqrt(ss / static_cast<double>(n - 1)) : 0.0;
    r.ok = std::isfinite(r.form);
    if (!r.ok) r.error = "the evaluation gave no finite figure";
    return r;
  }
  Solved s = Exchange(m, crit, n);
  if (!s.ok) return Failed(crit, s.error);
  Finish(r, m, crit, n);
  r.outerContacts = std::move(s.outer);
  r.innerContacts = std::move(s.inner);
  r.iterations = s.lps;
  // MI and MC elements with points still outside of reach, or an
  // inscribed element that grows without bound, have no meaning.
  if (crit == Criterion::MI && !(m.Size() > 0 && m.Size() < 1e3 * m.length))
    return Failed(crit, "the points do not enclose an inscribed element");
  return r;
}

// --- Welzl's smallest enclosing circle -------------------------------------

struct Disc {
  Vec2 c;
  double r2;
};

bool Inside(const Disc& d, const Vec2& p) { return (p - d.c).squaredNorm() <= d.r2 * (1 + 1e-13) + 1e-26; }

Disc FromTwo(const Vec2& a, const Vec2& b) {
  const Vec2 c = 0.5 * (a + b);
  return {c, (a - c).squaredNorm()};
}

// The circle through a, b and c; collinear points give the disc on the
// farthest pair.
Disc FromThree(const Vec2& a, const Vec2& b, const Vec2& c) {
  const Vec2 ab = b - a, ac = c - a;
  const double d = 2.0 * (ab.x() * ac.y() - ab.y() * ac.x());
  if (std::abs(d) < 1e-300) {
    Disc best = FromTwo(a, b);
    for (const Disc& x : {FromTwo(a, c), FromTwo(b, c)})
      if (x.r2 > best.r2) best = x;
    return best;
  }
  const double ab2 = ab.squaredNorm(), ac2 = ac.squaredNorm();
  const Vec2 off((ac.y() * ab2 - ab.y() * ac2) / d, (ab.x() * ac2 - ac.x() * ab2) / d);
  return {a + off, off.squaredNorm()};
}

}  // namespace

const char* CriterionName(Criterion c) {
  switch (c) {
    case Criterion::LS:
      return "LS";
    case Criterion::MZ:
      return "MZ";
    case Criterion::MI:
      return "MI";
    case Criterion::MC:
      return "MC";
  }
  return "?";
}

// --- Linear programming: simplex on the dual -------------------------------
//
// The dual of min c.x, A x <= b (x free) is min b.y subject to A^T y = -c,
// y >= 0: a programme in standard form with as many rows as the primal has
// variables (few) and a column per constraint (many). It is solved by the
// revised simplex method, phase one with artificial columns; the primal x is
// the simplex multiplier vector of the optimal basis.
LpSolution MinimiseLp(const Eigen::MatrixXd& A, const Eigen::VectorXd& b, const Eigen::VectorXd& c) {
  LpSolution out;
  const Eigen::Index N = A.rows(), n = A.cols();
  if (n == 0 || b.size() != N || c.size() != n) return out;
  Eigen::VectorXd sign(n), rhs(n);
  for (Eigen::Index k = 0; k < n; ++k) {
    sign(k) = -c(k) < 0 ? -1.0 : 1.0;
    rhs(k) = std::abs(c(k));
  }
  auto column = [&](Eigen::Index j) -> Eigen::VectorXd {
    if (j < N) return sign.cwiseProduct(A.row(j).transpose());
    Eigen::VectorXd e = Eigen::VectorXd::Zero(n);
    e(j - N) = 1.0;
    return e;
  };
  std::vector<Eigen::Index> basis(n);
  for (Eigen::Index k = 0; k < n; ++k) basis[k] = N + k;
  Eigen::MatrixXd Binv = Eigen::MatrixXd::Identity(n, n);
  Eigen::VectorXd xB = rhs;
  std::vector<char> isBasic(N, 0);
  std::vector<char> refused(N, 0);  // columns whose entry made the basis singular, until the next pivot
  std::size_t refusedCount = 0;

  auto refactor = [&]() -> bool {
    Eigen::MatrixXd B(n, n);
    for (Eigen::Index k = 0; k < n; ++k) B.col(k) = column(basis[k]);
    Eigen::FullPivLU<Eigen::MatrixXd> lu(B);
    if (!lu.isInvertible()) return false;
    Binv = lu.inverse();
    xB = Binv * rhs;
    for (Eigen::Index k = 0; k < n; ++k)
      if (xB(k) < 0 && xB(k) > -1e-12) xB(k) = 0;
    return true;
  };
  const double bScale = std::max(1.0, b.size() ? b.cwiseAbs().maxCoeff() : 0.0);
  const double eps = 1e-12 * bScale;
  Eigen::VectorXd priced(N);

  // 0: optimal, 1: unbounded, 2: gave up.
  auto run = [&](bool phase1) -> int {
    auto cost = [&](Eigen::Index j) { return phase1 ? (j >= N ? 1.0 : 0.0) : (j < N ? b(j) : 0.0); };
    bool bland = false;
    std::fill(refused.begin(), refused.end(), 0);
    refusedCount = 0;
    const int maxIter = 50 * static_cast<int>(n) + 1000;
    for (int iter = 0; iter < maxIter; ++iter) {
      Eigen::VectorXd cB(n);
      for (Eigen::Index k = 0; k < n; ++k) cB(k) = cost(basis[k]);
      const Eigen::VectorXd pi = Binv.transpose() * cB;
      const Eigen::VectorXd ps = sign.cwiseProduct(pi);
      priced.noalias() = A * ps;
      Eigen::Index q = -1;
      double best = -eps;
      for (Eigen::Index j = 0; j < N; ++j) {
        if (isBasic[j] || refused[j]) continue;
        const double d = (phase1 ? 0.0 : b(j)) - priced(j);
        if (d < best) {
          q = j;
          if (bland) break;
          best = d;
        }
      }
      if (q < 0) return refusedCount > 0 ? 2 : 0;
      const Eigen::VectorXd u = Binv * column(q);
      // Ratio test on pivots that are not lost in rounding; among ties the
      // largest pivot (the smallest basis index while breaking a cycle).
      const double pivotFloor = std::max(1e-14, 1e-9 * u.cwiseAbs().maxCoeff());
      Eigen::Index leave = -1;
      double ratio = kInf;
      for (Eigen::Index k = 0; k < n; ++k) {
        if (u(k) <= pivotFloor) continue;
        const double t = xB(k) / u(k);
        const bool tie = leave >= 0 && t <= ratio + 1e-15;
        if (t < ratio - 1e-15 || (tie && (bland ? basis[k] < basis[leave] : u(k) > u(leave)))) {
          ratio = t;
          leave = k;
        }
      }
      if (leave < 0) return 1;
      const Eigen::Index old = basis[leave];
      basis[leave] = q;
      if (!refactor()) {
        // A basis that rounding made singular: keep the old one and try
        // another column.
        basis[leave] = old;
        refactor();
        refused[q] = 1;
        ++refusedCount;
        continue;
      }
      if (old < N) isBasic[old] = 0;
      isBasic[q] = 1;
      bland = ratio <= 1e-15;
      if (refusedCount > 0) {
        std::fill(refused.begin(), refused.end(), 0);
        refusedCount = 0;
      }
    }
    return 2;
  };

  if (run(true) != 0) return out;
  for (Eigen::Index k = 0; k < n; ++k)
    if (basis[k] >= N && xB(k) > 1e-9 * std::max(1.0, rhs.cwiseAbs().maxCoeff())) return out;  // infeasible dual
  // Artificial columns left in the basis at level 0 are swapped for real ones.
  for (Eigen::Index k = 0; k < n; ++k) {
    if (basis[k] < N) continue;
    const Eigen::VectorXd w = sign.cwiseProduct(Binv.row(k).transpose());
    priced.noalias() = A * w;
    Eigen::Index best = -1;
    double size = 1e-9;
    for (Eigen::Index j = 0; j < N; ++j)
      if (!isBasic[j] && std::abs(priced(j)) > size) {
        size = std::abs(priced(j));
        best = j;
      }
    if (best < 0) return out;
    basis[k] = best;
    isBasic[best] = 1;
    if (!refactor()) return out;
  }
  if (run(false) != 0) return out;

  Eigen::VectorXd cB(n);
  for (Eigen::Index k = 0; k < n; ++k) cB(k) = basis[k] < N ? b(basis[k]) : 0.0;
  out.x = sign.cwiseProduct(Binv.transpose() * cB);
  out.objective = c.dot(out.x);
  for (Eigen::Index k = 0; k < n; ++k) {
    if (basis[k] < N && xB(k) > 0) {
      out.active.push_back(static_cast<std::size_t>(basis[k]));
      out.multipliers.push_back(xB(k));
    }
  }
  out.ok = out.x.allFinite();
  return out;
}

EnclosingCircle SmallestEnclosingCircle(const std::vector<Vec2>& points) {
  EnclosingCircle out;
  const std::size_t n = points.size();
  if (n == 0) return out;
  // Welzl's algorithm in its iterative form on a shuffled order: a point
  // outside the circle of the points before it lies on the new circle.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::mt19937_64 random(12345);
  std::shuffle(order.begin(), order.end(), random);
  const auto P = [&](std::size_t k) -> const Vec2& { return points[order[k]]; };
  Disc d{P(0), 0.0};
  std::vector<std::size_t> on = {order[0]};
  for (std::size_t i = 1; i < n; ++i) {
    if (Inside(d, P(i))) continue;
    d = {P(i), 0.0};
    on = {order[i]};
    for (std::size_t j = 0; j < i; ++j) {
      if (Inside(d, P(j))) continue;
      d = FromTwo(P(i), P(j));
      on = {order[i], order[j]};
      for (std::size_t k = 0; k < j; ++k) {
        if (Inside(d, P(k))) continue;
        d = FromThree(P(i), P(j), P(k));
        on = {order[i], order[j], order[k]};
      }
    }
  }
  out.centre = d.c;
  out.radius = std::sqrt(d.r2);
  // The contacts: the points on the circle (within rounding), so that a
  // circle through more than three points names them all.
  const double tol = 1e-12 * std::max(1.0, out.radius);
  for (std::size_t i = 0; i < n; ++i)
    if (std::abs((points[i] - out.centre).norm() - out.radius) <= tol) out.contacts.push_back(i);
  if (out.contacts.empty()) out.contacts = on;
  return out;
}

namespace {

// The coordinates of the points in the frame's first two columns, and their
// mean along the third.
void Project(const std::vector<Vec3>& points, const Eigen::Matrix3d& f, std::vector<Vec2>& q, double& height) {
  q.resize(points.size());
  height = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    q[k] = Vec2(f.col(0).dot(points[k]), f.col(1).dot(points[k]));
    height += f.col(2).dot(points[k]);
  }
  height /= static_cast<double>(points.size());
}

Eigen::Matrix3d PlaneFrame(int i, int j) {
  Eigen::Matrix3d f = Eigen::Matrix3d::Zero();
  f(i, 0) = 1;
  f(j, 1) = 1;
  f.col(2) = f.col(0).cross(f.col(1));
  return f;
}

// A circle's criterion in the frame f (columns 0 and 1 span its plane),
// from its least-squares fit.
// The algebraic circle through planar points (least squares of
// x^2 + y^2 + D x + E y + F, about the centroid): the start of the
// minimum-zone and inscribed circles, one pass over the points. False for
// fewer than 3 points or points on a line.
bool AlgebraicCircle(const std::vector<Vec2>& q, Vec2& centre, double& radius) {
  if (q.size() < 3) return false;
  Vec2 mean = Vec2::Zero();
  for (const Vec2& p : q) mean += p;
  mean /= static_cast<double>(q.size());
  Eigen::Matrix3d N = Eigen::Matrix3d::Zero();
  Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
  for (const Vec2& p : q) {
    const Vec2 d = p - mean;
    const Eigen::Vector3d row(d.x(), d.y(), 1.0);
    const double z = d.squaredNorm();
    N.noalias() += row * row.transpose();
    rhs -= z * row;
  }
  // Points on a line leave the normal matrix singular.
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> spread(N.topLeftCorner<2, 2>());
  if (!(spread.eigenvalues()(0) > 1e-12 * spread.eigenvalues()(1))) return false;
  const Eigen::Vector3d x = N.ldlt().solve(rhs);
  centre = mean - 0.5 * Vec2(x(0), x(1));
  const double r2 = 0.25 * (x(0) * x(0) + x(1) * x(1)) - x(2);
  radius = r2 > 0 ? std::sqrt(r2) : 0.0;
  return centre.allFinite() && radius > 0 && std::isfinite(radius);
}

// A circle's criterion in the frame f (columns 0 and 1 span its plane):
// LS from the fit given, MC by Welzl's algorithm, MZ and MI from the
// algebraic circle.
FormResult CircleInFrame(const std::vector<Vec3>& points, const Eigen::Matrix3d& f,
                         const std::function<Fits::FitResult()>& leastSquares, Criterion crit) {
  CircleModel m;
  if (crit == Criterion::LS) {
    const Fits::FitResult ls = leastSquares();
    if (!ls.ok) return Failed(crit, ls.error);
    m.c = Vec2(f.col(0).dot(ls.centre), f.col(1).dot(ls.centre));
    m.r = ls.radius;
  }
  if (points.size() < 3) return Failed(crit, "a circle needs at least three points");
  if (!AllFinite(points)) return Failed(crit, "a point is not a number");
  std::vector<Vec2> q;
  double height;
  Project(points, f, q, height);
  if (crit != Criterion::LS && !AlgebraicCircle(q, m.c, m.r))
    return Failed(crit, "the points lie on a line and determine no circle");
  m.pts = &q;
  m.length = std::max(m.r, 1e-9);
  FormResult r;
  if (crit == Criterion::MC) {
    const EnclosingCircle e = SmallestEnclosingCircle(q);
    m.c = e.centre;
    m.r = e.radius;
    r.criterion = crit;
    ExtremeContacts(r, m, q.size());
    r.outerContacts = e.contacts;
    r.count = q.size();
    r.ok = true;
  } else {
    r = Evaluate(m, crit, q.size());
    if (!r.ok) return r;
  }
  r.centre = f * Vec3(m.c.x(), m.c.y(), height);
  r.axis = f.col(2);
  r.radius = m.r;
  return r;
}

}  // namespace

FormResult EvaluateCircleInPlane(const std::vector<Vec3>& points, int i, int j, Criterion c) {
  if (i < 0 || i > 2 || j < 0 || j > 2 || i == j) return Failed(c, "the plane's coordinates are two of 0, 1, 2");
  FormResult r = CircleInFrame(points, PlaneFrame(i, j), [&] { return Fits::FitCircleInPlane(points, i, j); }, c);
  // The plane's normal as the fits give it: first axis x second axis.
  if (r.ok) r.axis = PlaneFrame(i, j).col(2);
  return r;
}

FormResult EvaluateCircleAboutAxis(const std::vector<Vec3>& points, const Vec3& axis, Criterion c) {
  if (!(axis.norm() > 0) || !axis.allFinite()) return Failed(c, "the axis has no direction");
  return CircleInFrame(points, Fits::AxisFrameOf(axis.normalized()),
                       [&] { return Fits::FitCircleAboutAxis(points, axis); }, c);
}

FormResult EvaluateLineInPlane(const std::vector<Vec3>& points, int i, int j, Criterion c) {
  if (c == Criterion::MI || c == Criterion::MC) return Unsupported(c, "line");
  if (i < 0 || i > 2 || j < 0 || j > 2 || i == j) return Failed(c, "the plane's coordinates are two of 0, 1, 2");
  if (points.size() < 2) return Failed(c, "a line needs at least 2 points");
  if (!AllFinite(points)) return Failed(c, "a point is not a number");
  const Eigen::Matrix3d f = PlaneFrame(i, j);
  std::vector<Vec2> q;
  double height;
  Project(points, f, q, height);
  // Least squares: the centroid and the principal direction, pointing from
  // the first point towards the last.
  Vec2 mean = Vec2::Zero();
  for (const Vec2& p : q) mean += p;
  mean /= static_cast<double>(q.size());
  Eigen::Matrix2d cov = Eigen::Matrix2d::Zero();
  for (const Vec2& p : q) cov.noalias() += (p - mean) * (p - mean).transpose();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(cov);
  if (!(eig.eigenvalues()(1) > 0)) return Failed(c, "the points coincide");
  LineModel m;
  m.pts = &q;
  m.o = mean;
  m.t = eig.eigenvectors().col(1);
  if (m.t.dot(q.back() - q.front()) < 0) m.t = -m.t;
  m.n = Vec2(-m.t.y(), m.t.x());
  m.length = std::max(std::sqrt(eig.eigenvalues()(1) / static_cast<double>(q.size())), 1e-9);
  FormResult r = Evaluate(m, c, q.size());
  if (!r.ok) return r;
  // The point on the line nearest the centroid.
  const Vec2 foot = m.o + m.t * m.t.dot(mean - m.o);
  r.centre = f * Vec3(foot.x(), foot.y(), height);
  r.axis = f * Vec3(m.t.x(), m.t.y(), 0);
  return r;
}

FormResult EvaluatePlane(const std::vector<Vec3>& points, Criterion c, const Vec3& normalGuess) {
  if (c == Criterion::MI || c == Criterion::MC) return Unsupported(c, "plane");
  const Fits::FitResult ls = Fits::FitPlane(points, normalGuess);
  if (!ls.ok) return Failed(c, ls.error);
  PlaneModel m;
  m.pts = &points;
  m.o = ls.centre;
  m.f = Fits::AxisFrameOf(ls.axis);
  double extent = 0;
  for (std::size_t k = 0; k < points.size(); k += std::max<std::size_t>(1, points.size() / 1000))
    extent = std::max(extent, (points[k] - ls.centre).norm());
  m.length = std::max(extent, 1e-9);
  FormResult r = Evaluate(m, c, points.size());
  if (!r.ok) return r;
  // The point of the plane nearest the centroid.
  r.centre = ls.centre - m.f.col(2) * m.f.col(2).dot(ls.centre - m.o);
  r.axis = m.f.col(2);
  return r;
}

namespace {

template <bool kCone>
FormResult Axial(const std::vector<Vec3>& points, const Vec3& axisGuess, Criterion c) {
  const Fits::FitResult ls = kCone ? Fits::FitCone(points, axisGuess) : Fits::FitCylinder(points, axisGuess);
  if (!ls.ok) return Failed(c, ls.error);
  AxialModel<kCone> m;
  m.pts = &points;
  m.o = ls.centre;
  m.f = Fits::AxisFrameOf(ls.axis);
  m.r = ls.radius;
  m.s = kCone ? ls.slope : 0.0;
  double extent = ls.radius;
  for (std::size_t k = 0; k < points.size(); k += std::max<std::size_t>(1, points.size() / 1000))
    extent = std::max(extent, std::abs(m.f.col(2).dot(points[k] - ls.centre)));
  m.length = std::max(extent, 1e-9);
  FormResult r = Evaluate(m, c, points.size());
  if (!r.ok) return r;
  // The axis point nearest the least-squares axis point (the points' middle).
  const Vec3 w = m.f.col(2);
  const double along = w.dot(ls.centre - m.o);
  r.centre = m.o + along * w;
  r.axis = w;
  r.radius = m.r + m.s * along;
  r.slope = m.s;
  return r;
}

}  // namespace

FormResult EvaluateCylinder(const std::vector<Vec3>& points, const Vec3& axisGuess, Criterion c) {
  return Axial<false>(points, axisGuess, c);
}

FormResult EvaluateCone(const std::vector<Vec3>& points, const Vec3& axisGuess, Criterion c) {
  if (c == Criterion::MI || c == Criterion::MC) return Unsupported(c, "cone");
  return Axial<true>(points, axisGuess, c);
}

FormResult EvaluateSphere(const std::vector<Vec3>& points, Criterion c) {
  const Fits::FitResult ls = Fits::FitSphere(points);
  if (!ls.ok) return Failed(c, ls.error);
  SphereModel m;
  m.pts = &points;
  m.c = ls.centre;
  m.r = ls.radius;
  m.length = std::max(ls.radius, 1e-9);
  FormResult r = Evaluate(m, c, points.size());
  if (!r.ok) return r;
  r.centre = m.c;
  r.radius = m.r;
  return r;
}

FormResult MinimumZoneCircleByFullLp(const std::vector<Vec3>& points, int i, int j) {
  if (i < 0 || i > 2 || j < 0 || j > 2 || i == j) return Failed(Criterion::MZ, "the plane's coordinates are two of 0, 1, 2");
  if (!AllFinite(points)) return Failed(Criterion::MZ, "a point is not a number");
  std::vector<Vec2> q(points.size());
  double height = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    q[k] = Vec2(points[k](i), points[k](j));
    height += points[k](3 - i - j);
  }
  CircleModel m;
  if (!AlgebraicCircle(q, m.c, m.r)) return Failed(Criterion::MZ, "the points lie on a line and determine no circle");
  m.pts = &q;
  m.length = std::max(m.r, 1e-9);
  std::vector<std::size_t> all(q.size());
  std::iota(all.begin(), all.end(), 0);
  Solved s;
  double delta = 0.1;
  if (!SolveOnSubset(m, Criterion::MZ, all, q.size(), delta, 1e-13 * std::max(1.0, m.length), s))
    return Failed(Criterion::MZ, "the linear programme over all points failed");
  FormResult r;
  Finish(r, m, Criterion::MZ, q.size());
  r.outerContacts = s.outer;
  r.innerContacts = s.inner;
  r.iterations = s.lps;
  Vec3 centre = Vec3::Zero();
  centre(i) = m.c.x();
  centre(j) = m.c.y();
  centre(3 - i - j) = height / static_cast<double>(std::max<std::size_t>(1, q.size()));
  r.centre = centre;
  r.axis = PlaneFrame(i, j).col(2);
  r.radius = m.r;
  return r;
}

namespace {

// The signed distance of (x, y) from the ellipse of half axes a and b about
// the origin along the coordinate axes, positive outside: the foot point
// (a cos t, b sin t) by Newton's method in the first quadrant.
double EllipseDistance(double x, double y, double a, double b) {
  const double px = std::abs(x), py = std::abs(y);
  double t = std::atan2(a * py, b * px);
  for (int k = 0; k < 30; ++k) {
    const double s = std::sin(t), c = std::cos(t);
    const double f = (b * b - a * a) * s * c + a * px * s - b * py * c;
    const double df = (b * b - a * a) * (c * c - s * s) + a * px * c + b * py * s;
    if (df == 0) break;
    const double step = f / df;
    t = std::clamp(t - step, 0.0, M_PI / 2);
    if (std::abs(step) < 1e-15) break;
  }
  const double d = std::hypot(px - a * std::cos(t), py - b * std::sin(t));
  return (px / a) * (px / a) + (py / b) * (py / b) >= 1.0 ? d : -d;
}

// Parameters: centre x, y, half axes a, b, rotation (radians).
using EllipseParams = Eigen::Matrix<double, 5, 1>;

void EllipseResiduals(const std::vector<Vec2>& q, const EllipseParams& p, Eigen::VectorXd& r) {
  const double c = std::cos(p(4)), s = std::sin(p(4));
  r.resize(static_cast<Eigen::Index>(q.size()));
  for (std::size_t k = 0; k < q.size(); ++k) {
    const double dx = q[k].x() - p(0), dy = q[k].y() - p(1);
    r(static_cast<Eigen::Index>(k)) = EllipseDistance(c * dx + s * dy, -s * dx + c * dy, p(2), p(3));
  }
}

// The direct least-squares ellipse of the algebraic distances (the
// ellipse-specific fit with the constraint 4AC - B^2 = 1, in the
// numerically stable split of its scatter matrix), as the starting value.
bool AlgebraicEllipse(const std::vector<Vec2>& q, EllipseParams& p) {
  Vec2 mean = Vec2::Zero();
  for (const Vec2& v : q) mean += v;
  mean /= static_cast<double>(q.size());
  double spread = 0;
  for (const Vec2& v : q) spread += (v - mean).squaredNorm();
  spread = std::sqrt(spread / static_cast<double>(q.size()));
  if (!(spread > 0)) return false;
  Eigen::Matrix3d S1 = Eigen::Matrix3d::Zero(), S2 = Eigen::Matrix3d::Zero(), S3 = Eigen::Matrix3d::Zero();
  for (const Vec2& v : q) {
    const double x = (v.x() - mean.x()) / spread, y = (v.y() - mean.y()) / spread;
    const Eigen::Vector3d d1(x * x, x * y, y * y), d2(x, y, 1.0);
    S1.noalias() += d1 * d1.transpose();
    S2.noalias() += d1 * d2.transpose();
    S3.noalias() += d2 * d2.transpose();
  }
  const Eigen::Matrix3d T = -S3.inverse() * S2.transpose();
  const Eigen::Matrix3d M = S1 + S2 * T;
  Eigen::Matrix3d Mc;
  Mc.row(0) = M.row(2) / 2.0;
  Mc.row(1) = -M.row(1);
  Mc.row(2) = M.row(0) / 2.0;
  Eigen::EigenSolver<Eigen::Matrix3d> eig(Mc);
  Eigen::Vector3d a1;
  bool found = false;
  for (int k = 0; k < 3; ++k) {
    const Eigen::Vector3d v = eig.eigenvectors().col(k).real();
    if (4 * v(0) * v(2) - v(1) * v(1) > 0) {
      a1 = v;
      found = true;
    }
  }
  if (!found) return false;
  const Eigen::Vector3d a2 = T * a1;
  const double A = a1(0), B = a1(1), C = a1(2), D = a2(0), E = a2(1), F = a2(2);
  Eigen::Matrix2d Q;
  Q << 2 * A, B, B, 2 * C;
  const Vec2 c0 = Q.inverse() * Vec2(-D, -E);
  const double F0 = A * c0.x() * c0.x() + B * c0.x() * c0.y() + C * c0.y() * c0.y() + D * c0.x() + E * c0.y() + F;
  Eigen::Matrix2d Qh;
  Qh << A, B / 2, B / 2, C;
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> qe(Qh);
  const double l0 = qe.eigenvalues()(0), l1 = qe.eigenvalues()(1);  // l0 <= l1: l0 belongs to the major axis
  if (!(-F0 / l0 > 0 && -F0 / l1 > 0)) return false;
  const Vec2 major = qe.eigenvectors().col(0);
  p << mean.x() + spread * c0.x(), mean.y() + spread * c0.y(), spread * std::sqrt(-F0 / l0),
      spread * std::sqrt(-F0 / l1), std::atan2(major.y(), major.x());
  return p.allFinite();
}

}  // namespace

EllipseResult FitEllipseInPlane(const std::vector<Vec3>& points, int i, int j) {
  EllipseResult out;
  if (i < 0 || i > 2 || j < 0 || j > 2 || i == j) {
    out.error = "the plane's coordinates are two of 0, 1, 2";
    return out;
  }
  if (points.size() < 5) {
    out.error = "an ellipse needs at least 5 points";
    return out;
  }
  if (!AllFinite(points)) {
    out.error = "a point is not a number";
    return out;
  }
  std::vector<Vec2> q(points.size());
  double height = 0;
  const int k3 = 3 - i - j;
  for (std::size_t k = 0; k < points.size(); ++k) {
    q[k] = Vec2(points[k](i), points[k](j));
    height += points[k](k3);
  }
  height /= static_cast<double>(points.size());
  EllipseParams p;
  if (!AlgebraicEllipse(q, p)) {
    out.error = "the points do not lie on an ellipse";
    return out;
  }
  // Levenberg-Marquardt on the geometric distances, Jacobian by central
  // differences.
  Eigen::VectorXd r, rp, rm;
  EllipseResiduals(q, p, r);
  double cost = r.squaredNorm();
  double lambda = 1e-3;
  const double scale = std::max(p(2), 1e-9);
  Eigen::MatrixXd J(static_cast<Eigen::Index>(q.size()), 5);
  for (int iter = 0; iter < 100; ++iter) {
    for (int k = 0; k < 5; ++k) {
      const double h = (k == 4 ? 1e-7 : 1e-7 * scale);
      EllipseParams pp = p, pm = p;
      pp(k) += h;
      pm(k) -= h;
      EllipseResiduals(q, pp, rp);
      EllipseResiduals(q, pm, rm);
      J.col(k) = (rp - rm) / (2 * h);
    }
    const Eigen::Matrix<double, 5, 5> JtJ = J.transpose() * J;
    const Eigen::Matrix<double, 5, 1> g = J.transpose() * r;
    bool improved = false;
    for (int tries = 0; tries < 20 && !improved; ++tries) {
      Eigen::Matrix<double, 5, 5> H = JtJ;
      for (int k = 0; k < 5; ++k) H(k, k) *= 1.0 + lambda;
      const EllipseParams step = H.ldlt().solve(-g);
      const EllipseParams trial = p + step;
      if (!(trial(2) > 0 && trial(3) > 0)) {
        lambda *= 10;
        continue;
      }
      EllipseResiduals(q, trial, rp);
      const double c2 = rp.squaredNorm();
      if (c2 <= cost) {
        const bool done = cost - c2 <= 1e-15 * (cost + 1e-300) || step.head<4>().norm() < 1e-13 * scale;
        p = trial;
        r = rp;
        cost = c2;
        lambda = std::max(lambda / 10, 1e-12);
        improved = true;
        if (done) iter = 1000;
      } else {
        lambda *= 10;
      }
    }
    if (!improved) break;
  }
  // The major axis first, its direction in [0, 180) degrees.
  double a = p(2), b = p(3), angle = p(4);
  if (b > a) {
    std::swap(a, b);
    angle += M_PI / 2;
  }
  double degrees = std::fmod(angle * 180.0 / M_PI, 180.0);
  if (degrees < 0) degrees += 180.0;
  Vec3 centre = Vec3::Zero();
  centre(i) = p(0);
  centre(j) = p(1);
  centre(k3) = height;
  out.centre = centre;
  out.semiMajor = a;
  out.semiMinor = b;
  out.rotation = degrees;
  out.count = q.size();
  const double mean = r.mean();
  out.sigma = q.size() > 1 ? std::sqrt((r.array() - mean).square().sum() / static_cast<double>(q.size() - 1)) : 0.0;
  out.minDeviation = r.minCoeff();
  out.maxDeviation = r.maxCoeff();
  out.form = out.maxDeviation - out.minDeviation;
  out.ok = std::isfinite(out.form) && std::isfinite(a) && std::isfinite(b);
  if (!out.ok) out.error = "the ellipse fit did not settle";
  return out;
}

}  // namespace FormEvaluation
