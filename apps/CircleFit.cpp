#include "apps/CircleFit.h"

#include "support/BoundedRead.h"

#include <Eigen/Dense>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace apps {

namespace {
// Far more than any scan writes (a million points of three numbers).
constexpr std::size_t kPointFileLimit = std::size_t{256} << 20;
}  // namespace

PointFile ReadPointFile(const QString& path) {
  PointFile result;
  // The temporary directory is shared: only a regular file of a size a
  // scan can write is read back.
  std::string bytes;
  const std::string error = support::ReadRegularFile(QFile::encodeName(path).toStdString(), kPointFileLimit, bytes);
  if (!error.empty()) {
    result.error = QString("cannot read %1: %2").arg(path, QString::fromStdString(error));
    return result;
  }
  int lineNo = 0;
  const QList<QByteArray> lines = QByteArray::fromStdString(bytes).split('\n');
  for (const QByteArray& text : lines) {
    ++lineNo;
    const QString line = QString::fromLatin1(text).trimmed();
    if (line.isEmpty()) continue;
    const QStringList parts = line.split(',');
    Point3 p{};
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i) p[i] = parts[i].trimmed().toDouble(&ok);
    if (!ok) {
      result.error = QString("%1:%2: not a point: %3").arg(path).arg(lineNo).arg(line);
      result.points.clear();
      return result;
    }
    result.points.push_back(p);
  }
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
