// Reading outside files: only a regular file, never more than the limit,
// and never a wait on a FIFO that nobody writes.
#include "support/BoundedRead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>

namespace {

// QTemporaryDir deletes the folder and everything in it when dir goes out of scope, so each test's
// files last only for that test.
std::string PathIn(const QTemporaryDir& dir, const char* name) { return (dir.path() + "/" + name).toStdString(); }

TEST(ReadRegularFile, ReadsARegularFileWhole) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "store.ini");
  std::ofstream(path) << "[Common]\nDefaultLanguage=1031\n";
  std::string text;
  // An empty returned string means the read succeeded; any other return is the text of the
  // refusal.
  EXPECT_EQ(support::ReadRegularFile(path, 1024, text), "");
  EXPECT_EQ(text, "[Common]\nDefaultLanguage=1031\n");
}

TEST(ReadRegularFile, RefusesAFileBeyondTheLimit) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "big.txt");
  // 2 << 20 bytes is 2 MiB of 'x', twice the 1 << 20 limit passed below.
  std::ofstream(path) << std::string(2 << 20, 'x');
  std::string text = "left over";
  EXPECT_EQ(support::ReadRegularFile(path, 1 << 20, text), "larger than 1 MiB");
  // A refused read empties the output instead of leaving the earlier "left over" content in it.
  EXPECT_EQ(text, "");
}

TEST(ReadRegularFile, RefusesAFifoWithoutWaitingForAWriter) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "fifo");
  // Opening a FIFO for reading blocks until some writer opens it, so this call returning at all
  // shows the file type is checked without that wait.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string text;
  EXPECT_EQ(support::ReadRegularFile(path, 1024, text), "not a regular file (a device, FIFO or socket)");
}

TEST(ReadRegularFile, RefusesADeviceAndAFolder) {
  QTemporaryDir dir;
  std::string text;
  EXPECT_EQ(support::ReadRegularFile("/dev/zero", 1024, text), "not a regular file (a device, FIFO or socket)");
  EXPECT_EQ(support::ReadRegularFile(dir.path().toStdString(), 1024, text), "a folder, not a file");
  // A name that does not exist is refused with the system's message for a missing file.
  EXPECT_EQ(support::ReadRegularFile(PathIn(dir, "missing"), 1024, text), "No such file or directory");
}

}  // namespace
