// `tracera evaluate KIND POINTS`: the form evaluation of a point file
// without a machine. Every criterion the kind has (least squares, minimum
// zone, maximum inscribed, minimum circumscribed), the harmonics of a closed
// circle, the least-squares ellipse, and on request the Gaussian profile
// filter before the evaluation; a text summary and the report as JSON.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

#include <Eigen/Core>

#include "apps/cli/CommandLine.h"

namespace apps {

// The kinds `evaluate` knows: circle, line, plane, cylinder, cone, sphere, ellipse.
const QStringList& EvaluationKinds();

// The points of a point file: one "X,Y,Z" a line (blanks allowed, empty lines
// skipped), an optional header line first. On a fault: false and a message
// naming the file and the line.
bool ReadEvaluationPoints(const QString& path, std::vector<Eigen::Vector3d>& points, QString& error);

struct Evaluation {
  bool ok = false;
  QString error;       // why there is no result
  QJsonObject report;  // the JSON report
  QString text;        // the text summary
};

// Evaluates points of kind in the working plane ("XY", "YZ" or "ZX"); a
// cutoff above 0 filters a circle (UPR) or a line (cutoff wavelength) first.
// `source` names the points in the text.
Evaluation EvaluatePoints(const QString& kind, const std::vector<Eigen::Vector3d>& points, const QString& plane,
                          double gaussianCutoff, const QString& source);

// Runs `tracera evaluate`; returns the exit status.
int RunEvaluate(const Arguments& args);

}  // namespace apps
