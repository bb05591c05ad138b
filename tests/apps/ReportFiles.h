// Point files made by the report tests, and a fixture that fills a report's
// context from them as a run would.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "apps/reports/FeatureReport.h"
#include "sim/Scene.h"

namespace apps_test {

// Writes the points as a scan does: one "x , y , z" line each, CR LF ends.
inline void WritePoints(const QString& path, const std::vector<apps::Point3>& points) {
  QByteArray text;
  for (const apps::Point3& p : points)
    text += QByteArray::number(p[0], 'g', 15) + " , " + QByteArray::number(p[1], 'g', 15) + " , " +
            QByteArray::number(p[2], 'g', 15) + "\r\n";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// A report's context on the built-in scene with point files written here.
class ReportOnFiles : public ::testing::Test {
 protected:
  void Use(const QString& className, const QString& instruction, const std::vector<apps::Point3>& raw,
           const std::vector<apps::Point3>& filtered = {}) {
    c_.className = className;
    c_.instruction = instruction;
    c_.scene = sim::DefaultScene();
    c_.rawFile = dir_.filePath("tmpScanData.csv");
    WritePoints(c_.rawFile, raw);
    c_.raw = apps::ReadPointFile(c_.rawFile);
    c_.filteredFile.clear();
    c_.filtered = {};
    if (!filtered.empty()) {
      c_.filteredFile = dir_.filePath("tmpFltrData.csv");
      WritePoints(c_.filteredFile, filtered);
      c_.filtered = apps::ReadPointFile(c_.filteredFile);
    }
  }
  QTemporaryDir dir_;
  apps::ReportContext c_;
};

}  // namespace apps_test
