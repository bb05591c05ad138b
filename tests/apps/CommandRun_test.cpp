// Which point files a command wrote: the stamp taken before the run against
// what stands at the name after it, for each way a file can have changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "apps/run/CommandRun.h"
#include "tests/apps/TraceraProcess.h"

namespace {

using apps_test::WriteFile;

void AppendTo(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append)) << path.toStdString();
  f.write(data);
}
void Link(const QString& target, const QString& link) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

const QByteArray kPoints = "1 , 2 , 3\n4 , 5 , 6\n";

// dir: the folder; name: the point file's path in it.
struct StampCase {
  const char* name;
  std::function<void(const QString& dir, const QString& name)> before;  // what stands there at the stamp
  std::function<void(const QString& dir, const QString& name)> during;  // what the run does
  bool written;
};

class PointFileStamp : public testing::TestWithParam<StampCase> {};

TEST_P(PointFileStamp, TellsAFileTheRunWrote) {
  const StampCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = dir.filePath("tmpScanData.csv");
  if (c.before) c.before(dir.path(), name);
  const apps::FileStamp stamp = apps::Stamp(name);
  if (c.during) c.during(dir.path(), name);
  EXPECT_EQ(apps::WrittenSince(stamp, name), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointFileStamp,
    testing::Values(
        StampCase{"NothingBeforeNorAfter", {}, {}, false},
        StampCase{"NewFile", {}, [](auto&, auto& n) { WriteFile(n, kPoints); }, true},
        StampCase{"LastScansFileLeftAlone", [](auto&, auto& n) { WriteFile(n, kPoints); }, {}, false},
        StampCase{"LastScansFileAppendedTo", [](auto&, auto& n) { WriteFile(n, kPoints); },
                  [](auto&, auto& n) { AppendTo(n, kPoints); }, true},
        StampCase{"LastScansFileReplaced", [](auto&, auto& n) { WriteFile(n, kPoints); },
                  [](auto&, auto& n) {
                    QFile::remove(n);
                    WriteFile(n, kPoints + kPoints);
                  },
                  true},
        // A file gone after the run is no file of the run's, whatever stood there.
        StampCase{"LastScansFileRemoved", [](auto&, auto& n) { WriteFile(n, kPoints); },
                  [](auto&, auto& n) { QFile::remove(n); }, false},
        // The name is stamped, not what a link there points at: the target
        // changing leaves the link as it was.
        StampCase{"TargetOfALinkChanged",
                  [](auto& d, auto& n) {
                    WriteFile(d + "/elsewhere.csv", kPoints);
                    Link(d + "/elsewhere.csv", n);
                  },
                  [](auto& d, auto&) { AppendTo(d + "/elsewhere.csv", kPoints); }, false},
        // A link planted at the name during the run stands there: the report
        // reads it and refuses it, rather than saying nothing was written.
        StampCase{"LinkPlantedOverTheFile", [](auto&, auto& n) { WriteFile(n, kPoints); },
                  [](auto& d, auto& n) {
                    WriteFile(d + "/elsewhere.csv", kPoints);
                    QFile::remove(n);
                    Link(d + "/elsewhere.csv", n);
                  },
                  true}),
    [](const testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

}  // namespace
