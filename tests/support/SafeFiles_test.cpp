// Reading outside files: only a regular file, never more than the limit,
// and never a wait on a FIFO that nobody writes. Writing: a whole new file
// or the old one, never through a link, the mode of a replaced file kept.
#include "support/SafeFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a path to name inside the temporary folder, which is deleted with its contents at the end
// of each test.
std::string PathIn(const QTemporaryDir& dir, const char* name) { return (dir.path() + "/" + name).toStdString(); }

TEST(ReadRegularFile, ReadsARegularFileWhole) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "store.ini");
  std::ofstream(path) << "[Common]\nDefaultLanguage=1031\n";
  std::string text;
  // An empty return means success; any other text is the refusal.
  EXPECT_EQ(support::ReadRegularFile(path, 1024, text), "");
  EXPECT_EQ(text, "[Common]\nDefaultLanguage=1031\n");
}

TEST(ReadRegularFile, RefusesAFileBeyondTheLimit) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "big.txt");
  // 2 << 20 bytes is 2 MiB against a 1 MiB limit, and the refusal text names that limit.
  std::ofstream(path) << std::string(2 << 20, 'x');
  std::string text = "left over";
  EXPECT_EQ(support::ReadRegularFile(path, 1 << 20, text), "larger than 1 MiB");
  EXPECT_EQ(text, "");
}

TEST(ReadRegularFile, RefusesAFifoWithoutWaitingForAWriter) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "fifo");
  // With no writer, opening this FIFO for reading would block, so a return shows the type is
  // checked first.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string text;
  EXPECT_EQ(support::ReadRegularFile(path, 1024, text), "not a regular file (a device, FIFO or socket)");
}

TEST(ReadRegularFile, RefusesADeviceAndAFolder) {
  QTemporaryDir dir;
  std::string text;
  EXPECT_EQ(support::ReadRegularFile("/dev/zero", 1024, text), "not a regular file (a device, FIFO or socket)");
  EXPECT_EQ(support::ReadRegularFile(dir.path().toStdString(), 1024, text), "a folder, not a file");
  // A missing name gives the system's message for it.
  EXPECT_EQ(support::ReadRegularFile(PathIn(dir, "missing"), 1024, text), "No such file or directory");
}

// The names in a folder (the hidden ones too).
std::vector<std::string> Names(const QTemporaryDir& dir) {
  // directory_iterator leaves out "." and ".." but lists hidden names, so a leftover temporary
  // file would show. The list is sorted so it can be compared as a whole.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Content(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReplaceFile, WritesANewFileAndLeavesNoTemporaryBehind) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "out.txt");
  // 0600 is the mode for a file that does not exist yet.
  ASSERT_EQ(support::ReplaceFile(path, "first\n", 0600), "");
  EXPECT_EQ(Content(path), "first\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only out.txt is left, so no temporary file from the write remains beside it.
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.txt"});
}

TEST(ReplaceFile, AReplacedFileKeepsItsMode) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "out.txt");
  std::ofstream(path) << "old";
  // The old file is set to 0640 while ReplaceFile asks for 0600; the result below keeps 0640.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(support::ReplaceFile(path, "new", 0600), "");
  EXPECT_EQ(Content(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplaceFile, ALinkAtTheNameIsReplacedAndItsTargetUntouched) {
  QTemporaryDir dir;
  const std::string target = PathIn(dir, "target.txt");
  const std::string path = PathIn(dir, "out.txt");
  std::ofstream(target) << "target";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  ASSERT_EQ(support::ReplaceFile(path, "new"), "");
  EXPECT_EQ(Content(target), "target");
  struct stat st {};
  // lstat examines the name itself without following it, so S_ISREG shows the link was replaced by
  // a regular file rather than written through.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Content(path), "new");
}

TEST(ReplaceFile, ARefusalBeforeTheRenameKeepsTheOldFile) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "out.txt");
  std::ofstream(path) << "old";
  // The fourth argument runs before the rename and returns a refusal. ReplaceFile returns that
  // text, keeps the old content and leaves no temporary behind.
  EXPECT_EQ(support::ReplaceFile(path, "new", 0644, [] { return std::string("taken"); }), "taken");
  EXPECT_EQ(Content(path), "old");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.txt"});
}

TEST(ReplaceFile, AFolderAtTheNameIsAnErrorAndStays) {
  QTemporaryDir dir;
  const std::string path = PathIn(dir, "out");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  // Any non-empty error text is accepted; what matters is that the folder and the folder listing
  // stay unchanged.
  EXPECT_NE(support::ReplaceFile(path, "new"), "");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out"});
}

TEST(OpenRegularFile, RefusesALinkWhenAskedAndFollowsItOtherwise) {
  QTemporaryDir dir;
  const std::string target = PathIn(dir, "target.txt");
  const std::string link = PathIn(dir, "link.txt");
  std::ofstream(target) << "1,2,3\n";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // With links refused, the link is not opened: fd is -1 and err is ELOOP.
  const support::OpenedFile refused = support::OpenRegularFile(link, support::Links::Refuse, 1024);
  EXPECT_EQ(refused.fd, -1);
  EXPECT_EQ(refused.err, ELOOP);
  const support::OpenedFile followed = support::OpenRegularFile(link, support::Links::Follow, 1024);
  ASSERT_GE(followed.fd, 0);
  // 6 is the size of the target's "1,2,3\n", reached through the link.
  EXPECT_EQ(followed.size, 6u);
  ::close(followed.fd);
  // A limit of 5 is below the 6 bytes, so the file is refused as TooLarge and no descriptor is
  // returned.
  const support::OpenedFile tooLarge = support::OpenRegularFile(target, support::Links::Follow, 5);
  EXPECT_EQ(tooLarge.fd, -1);
  EXPECT_EQ(tooLarge.refusal, support::OpenedFile::Refusal::TooLarge);
}

}  // namespace
