#include "apps/CircleFit.h"

#include <Eigen/Dense>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

namespace apps {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// One number of a point line, as the C locale reads it (a leading + allowed).
bool ParseNumber(std::string_view text, double& value) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The file is read in blocks and parsed in place: a scan of a million points
// gives a file of 60 MB, read twice by a report.
PointFile ReadPointFile(const QString& path) {
  PointFile result;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.error = QString("cannot read %1: %2").arg(path, file.errorString());
    return result;
  }
  // About 50 bytes a line: a first guess of the point count.
  result.points.reserve(static_cast<std::size_t>(file.size() / 48) + 1);
  constexpr qint64 kBlock = 1 << 20;
  std::string pending;  // the unfinished last line of the blocks read so far
  std::string block(static_cast<std::size_t>(kBlock), '\0');
  int lineNo = 0;
  const auto parseLine = [&](std::string_view raw) {
    ++lineNo;
    const std::string_view line = Trimmed(raw);
    if (line.empty()) return true;
    Point3 p{};
    const std::size_t c1 = line.find(',');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(',', c1 + 1);
    const bool ok = c2 != std::string_view::npos && line.find(',', c2 + 1) == std::string_view::npos &&
                    ParseNumber(line.substr(0, c1), p[0]) && ParseNumber(line.substr(c1 + 1, c2 - c1 - 1), p[1]) &&
                    ParseNumber(line.substr(c2 + 1), p[2]);
    if (!ok) {
      result.error = QString("%1:%2: not a point: %3")
                         .arg(path)
                         .arg(lineNo)
                         .arg(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
      result.points.clear();
      return false;
    }
    result.points.push_back(p);
    return true;
  };
  for (;;) {
    const qint64 got = file.read(block.data(), kBlock);
    if (got <= 0) break;
    std::string_view data(block.data(), static_cast<std::size_t>(got));
    std::size_t end = data.find('\n');
    while (end != std::string_view::npos) {
      bool ok;
      if (!pending.empty()) {
        pending.append(data.substr(0, end));
        ok = parseLine(pending);
        pending.clear();
      } else {
        ok = parseLine(data.substr(0, end));
      }
      if (!ok) return result;
      data.remove_prefix(end + 1);
      end = data.find('\n');
    }
    pending.append(data);
  }
  if (!pending.empty()) parseLine(pending);
  return result;
}

std::optional<CircleFit> FitCircle(const std::vector<Point3>& points, int axis1, int axis2) {
  const std::size_t n = points.size();
  if (n < 3) return std::nullopt;

  // Start from the algebraic circle (x^2 + y^2 + D x + E y + F = 0), which
  // needs no guess, then refine to the geometric least-squares circle: the
  // algebraic one is biased on short arcs and noisy points.
  // Coordinates are taken about the centroid so that large machine
  // coordinates do not swamp the sums.
  double mu = 0, mv = 0;
  for (const Point3& p : points) {
    mu += p[axis1];
    mv += p[axis2];
  }
  mu /= double(n);
  mv /= double(n);
  // Both solves go through the 3 x 3 normal equations: the unknowns are
  // three, the points many, and the centred coordinates keep them well
  // conditioned.
  Eigen::Matrix3d ata = Eigen::Matrix3d::Zero();
  Eigen::Vector3d atb = Eigen::Vector3d::Zero();
  for (const Point3& p : points) {
    const double u = p[axis1] - mu, v = p[axis2] - mv;
    const Eigen::Vector3d row(u, v, 1);
    ata.noalias() += row * row.transpose();
    atb.noalias() += row * -(u * u + v * v);
  }
  const auto qr = ata.colPivHouseholderQr();
  if (qr.rank() < 3) return std::nullopt;  // all points on one line
  const Eigen::Vector3d s = qr.solve(atb);
  double cu = -s(0) / 2, cv = -s(1) / 2;
  const double r2 = cu * cu + cv * cv - s(2);
  if (!std::isfinite(r2) || r2 <= 0) return std::nullopt;
  double r = std::sqrt(r2);

  for (int iter = 0; iter < 50; ++iter) {
    Eigen::Matrix3d jtj = Eigen::Matrix3d::Zero();
    Eigen::Vector3d jtr = Eigen::Vector3d::Zero();
    for (const Point3& p : points) {
      const double du = p[axis1] - mu - cu, dv = p[axis2] - mv - cv;
      const double d = std::hypot(du, dv);
      if (d == 0) return std::nullopt;
      const Eigen::Vector3d row(-du / d, -dv / d, -1);
      jtj.noalias() += row * row.transpose();
      jtr.noalias() += row * (d - r);
    }
    const Eigen::Vector3d step = jtj.ldlt().solve(-jtr);
    if (!step.allFinite()) return std::nullopt;
    cu += step(0);
    cv += step(1);
    r += step(2);
    // A step below a billionth of the radius is far below any probe's
    // resolution; rounding keeps smaller steps from settling exactly.
    if (step.norm() < 1e-9 * std::max(1.0, r)) break;
  }
  if (!std::isfinite(r) || r <= 0) return std::nullopt;

  CircleFit fit;
  fit.centre[0] = cu + mu;
  fit.centre[1] = cv + mv;
  fit.radius = r;
  fit.count = n;
  bool first = true;
  for (const PolarSample& s : PolarDeviations(points, axis1, axis2, fit.centre, r)) {
    fit.minDeviation = first ? s.deviation : std::min(fit.minDeviation, s.deviation);
    fit.maxDeviation = first ? s.deviation : std::max(fit.maxDeviation, s.deviation);
    first = false;
  }
  return fit;
}

std::vector<PolarSample> PolarDeviations(const std::vector<Point3>& points, int axis1, int axis2,
                                         const double centre[2], double radius) {
  std::vector<PolarSample> samples;
  samples.reserve(points.size());
  for (const Point3& p : points) {
    const double du = p[axis1] - centre[0], dv = p[axis2] - centre[1];
    samples.push_back({std::atan2(dv, du), std::hypot(du, dv) - radius});
  }
  return samples;
}

}  // namespace apps
