// The results of a run that last: one folder per run (--results DIR, or a
// dated folder under the work folder's results/), in it one folder per
// command with its raw and filtered points as CSV (a header line) and as
// PLY, its plot and its transcript, and beside them the run's report.json,
// report.html and report.pdf. Every file is created new: nothing that
// stands is overwritten, and each command has a folder of its own, so the
// next scan (which writes its point files over the last one's) takes
// nothing away.
#pragma once

#include <QString>
#include <vector>

#include "apps/reports/FeatureReport.h"

namespace apps {

class ResultsFolder {
 public:
  // Makes the run's folder: given as named (created when missing; one that
  // holds files already is refused), or, when given is empty, a new dated
  // folder parent/YYYY-MM-DD_HHMMSS (with -2, -3 ... when taken).
  // Returns "" or why not.
  QString Open(const QString& given, const QString& parent);
  const QString& Path() const { return path_; }
  bool IsOpen() const { return !path_.isEmpty(); }

  // Makes the folder of one command, "NN-line-L-Class" with "-name" when the
  // line names its feature (characters a file name may not hold replaced).
  // Returns its path, or "" with error set.
  QString CommandFolder(int index, int lineNumber, const QString& className, const QString& name, QString& error) const;

 private:
  QString path_;
};

// Writes points as CSV: the header line "x_UNIT,y_UNIT,z_UNIT" (x_mm, ...)
// and one point a line, LF ends, every coordinate with the digits that read
// back to it. The file must not exist. Returns "" or the error.
QString WritePointsCsv(const QString& path, const std::vector<Point3>& points, const QString& unit);
// Writes points as an ASCII PLY of vertices (x, y, z as doubles), its
// comment naming what they are and their unit. Returns "" or the error.
QString WritePointsPly(const QString& path, const std::vector<Point3>& points, const QString& unit,
                       const QString& comment);
// Writes bytes to a new file (one that exists is not replaced). Returns "" or the error.
QString WriteNewFile(const QString& path, const QByteArray& bytes);

}  // namespace apps
