#include "scan/PointFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "support/PointText.h"
#include "support/RuntimeError.h"
#include "support/SafeFiles.h"
#include "support/TextRules.h"
#include "support/modUtilities.h"

namespace scan {

namespace {

constexpr const char* kPointFilesSource = "PointFiles";
constexpr long kPathFileAccess = 75;
// Written lines are handed to the system in pieces of about this size.
constexpr std::size_t kFlushSize = 1 << 16;

// The program's open point files, for the abort button. One thread only.
std::vector<PointFile*>& OpenFiles() {
  static std::vector<PointFile*> files;
  return files;
}

[[noreturn]] void RaiseFileError(long number, const std::string& path, const std::string& what, int err) {
  std::string description = what + " \"" + path + "\"";
  if (err != 0) description += ": " + std::string(std::strerror(err));
  support::Raise(number, kPointFilesSource, description);
}

// The longest line: three numbers, each with its blanks, two commas, CR LF.
constexpr std::size_t kMaxLine = 3 * (support::kMaxGeneralText + 2) + 4;

// A number of a point line: blank, its general number text, blank; the
// blank in front gives way to a minus sign.
char* WritePaddedNumber(char* out, double x) {
  char* start = out;
  *out++ = ' ';
  char* end = support::WriteGeneralText(out, x);
  if (*out == '-') {  // the sign takes the blank's place
    std::memmove(start, out, static_cast<std::size_t>(end - out));
    --end;
  }
  *end++ = ' ';
  return end;
}

// Writes one point line at out (room for kMaxLine) and returns its end.
char* WritePointLine(char* out, const ScanMath::Vector& p) {
  out = WritePaddedNumber(out, p[0]);
  *out++ = ',';
  out = WritePaddedNumber(out, p[1]);
  *out++ = ',';
  out = WritePaddedNumber(out, p[2]);
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

char* WriteTrimmedPointLine(char* out, const ScanMath::Vector& p) {
  out = support::WriteGeneralText(out, p[0]);
  *out++ = ',';
  out = support::WriteGeneralText(out, p[1]);
  *out++ = ',';
  out = support::WriteGeneralText(out, p[2]);
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The same for a number already written as text.
void AppendPadded(std::string& out, std::string_view text) {
  if (!text.starts_with('-')) out += ' ';
  out += text;
  out += ' ';
}

// Opens an existing regular file of at most the point files' bound for
// reading, without following a link. Returns the descriptor and its size.
std::pair<int, std::size_t> OpenForReading(const std::string& path) {
  const support::OpenedFile file = support::OpenRegularFile(path, support::Links::Refuse, support::kPointFileLimit);
  if (file.err == ENOENT || file.err == ELOOP) RaiseFileError(support::kFileNotFound, path, "File not found", file.err);
  if (file.err != 0) RaiseFileError(kPathFileAccess, path, "Cannot open", file.err);
  if (file.refusal == support::OpenedFile::Refusal::TooLarge) RaiseFileError(kPathFileAccess, path, "Too large to read", 0);
  if (file.refusal != support::OpenedFile::Refusal::None) RaiseFileError(kPathFileAccess, path, "Not a regular file", 0);
  return {file.fd, static_cast<std::size_t>(file.size)};
}

// The whole file in one buffer, read in as few calls as the system allows,
// and never more than the point files' bound.
std::string ReadWholeFile(const std::string& path) {
  const auto [fd, size] = OpenForReading(path);
  std::string content;
  // The size is a hint only: the file may still grow or shrink while it is read.
  if (size > 0) content.reserve(size + 1);
  content.resize(content.capacity() > 0 ? content.capacity() : 1 << 16);
  std::size_t used = 0;
  for (;;) {
    // Grown only when the file turns out longer than it said.
    if (used == content.size()) content.resize(2 * content.size());
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      RaiseFileError(kPathFileAccess, path, "Cannot read", err);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used > support::kPointFileLimit) {
      ::close(fd);
      RaiseFileError(kPathFileAccess, path, "Too large to read", 0);
    }
  }
  ::close(fd);
  content.resize(used);
  return content;
}

// Creates path anew for writing. Whatever stands at the name is removed
// first: removing a link removes the link, never its target. The exclusive
// creation then fails rather than follow a link planted in between, in which
// case the removal is tried again a few times.
int CreateExclusive(const std::string& path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) RaiseFileError(kPathFileAccess, path, "A folder stands at", 0);
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        RaiseFileError(kPathFileAccess, path, "Cannot replace", errno);
      }
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) RaiseFileError(kPathFileAccess, path, "Cannot create", errno);
  }
  RaiseFileError(kPathFileAccess, path, "Something keeps reappearing at", 0);
}

int OpenForAppending(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFileError(kPathFileAccess, path, "Cannot open", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    RaiseFileError(kPathFileAccess, path, "Not a regular file", 0);
  }
  // Writes are ordinary blocking writes from here on.
  ::fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string PointFilePath(std::string_view name) {
  // The host's folder as it is given; a separator at its end simply doubles.
  return modUtilities::GetTempDirectory().toStdString() + "/" + std::string(name);
}

std::string PointLine(const ScanMath::Vector& p) {
  char line[kMaxLine];
  return std::string(line, WritePointLine(line, p));
}

std::string PointLine(std::string_view x, std::string_view y, std::string_view z) {
  std::string line;
  line.reserve(x.size() + y.size() + z.size() + 10);
  AppendPadded(line, x);
  line += ',';
  AppendPadded(line, y);
  line += ',';
  AppendPadded(line, z);
  line += "\r\n";
  return line;
}

std::string TrimmedPointLine(const ScanMath::Vector& p) {
  char line[kMaxLine];
  return std::string(line, WriteTrimmedPointLine(line, p));
}

PointFile::~PointFile() { CloseQuietly(); }

void PointFile::Open(const std::string& path, Mode mode) {
  CloseQuietly();
  path_ = path;
  fd_ = mode == Mode::kReplace ? CreateExclusive(path) : OpenForAppending(path);
  OpenFiles().push_back(this);
}

void PointFile::WritePoint(const ScanMath::Vector& p) {
  char line[kMaxLine];
  Append(std::string_view(line, static_cast<std::size_t>(WritePointLine(line, p) - line)));
}

void PointFile::WriteTrimmedPoint(const ScanMath::Vector& p) {
  char line[kMaxLine];
  Append(std::string_view(line, static_cast<std::size_t>(WriteTrimmedPointLine(line, p) - line)));
}

void PointFile::WriteLine(std::string_view line) { Append(line); }

void PointFile::WritePointTexts(std::string_view x, std::string_view y, std::string_view z) {
  if (!IsOpen()) support::Raise(kPathFileAccess, kPointFilesSource, "The point file is not open");
  // Straight into the pending lines: a long scan writes a million of them.
  AppendPadded(pending_, x);
  pending_ += ',';
  AppendPadded(pending_, y);
  pending_ += ',';
  AppendPadded(pending_, z);
  pending_ += "\r\n";
  if (pending_.size() >= kFlushSize) Flush();
}

void PointFile::Append(std::string_view text) {
  if (!IsOpen()) support::Raise(kPathFileAccess, kPointFilesSource, "The point file is not open");
  if (pending_.capacity() < kFlushSize + kMaxLine) pending_.reserve(kFlushSize + kMaxLine);
  pending_ += text;
  if (pending_.size() >= kFlushSize) Flush();
}

void PointFile::Flush() {
  const bool written = WriteAll(fd_, pending_);
  const int err = errno;
  pending_.clear();
  if (!written) RaiseFileError(kPathFileAccess, path_, "Cannot write", err);
}

void PointFile::Close() {
  if (!IsOpen()) return;
  const bool written = WriteAll(fd_, pending_);
  const int err = errno;
  pending_.clear();
  const bool closed = ::close(fd_) == 0;
  const int closeErr = errno;
  fd_ = -1;
  auto& files = OpenFiles();
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
  if (!written) RaiseFileError(kPathFileAccess, path_, "Cannot write", err);
  if (!closed) RaiseFileError(kPathFileAccess, path_, "Cannot close", closeErr);
}

void PointFile::CloseQuietly() noexcept {
  try {
    Close();
  } catch (...) {
    // Closing on the way out: the data that could not be written is lost.
  }
}

void CloseAllPointFiles() noexcept {
  // Close() takes each file out of the list, so work on a copy.
  const std::vector<PointFile*> files = OpenFiles();
  for (PointFile* file : files) file->CloseQuietly();
}

int OpenPointFileCount() { return static_cast<int>(OpenFiles().size()); }

std::vector<ScanMath::Vector> ReadPointFile(const std::string& path) { return ReadPointFile(path, 0, {}); }

std::vector<ScanMath::Vector> ReadPointFile(const std::string& path, std::size_t every,
                                            const std::function<void()>& yield) {
  const auto [fd, size] = OpenForReading(path);
  std::vector<ScanMath::Vector> points;
  const support::PointReadResult read =
      support::ReadPointLines(fd, points, size, support::kPointFileLimit, every, yield);
  ::close(fd);
  using Status = support::PointReadResult::Status;
  if (read.status == Status::kReadError) RaiseFileError(kPathFileAccess, path, "Cannot read", read.error);
  if (read.status == Status::kTooLarge) RaiseFileError(kPathFileAccess, path, "Too large to read", 0);
  if (read.status != Status::kRead) {
    support::Raise(support::kTypeMismatch, kPointFilesSource,
                   "Line " + std::to_string(read.line) + " of \"" + path + "\" does not hold three numbers");
  }
  return points;
}

void CopyPointFile(const std::string& from, const std::string& to) {
  const std::string content = ReadWholeFile(from);
  const int fd = CreateExclusive(to);
  const bool written = WriteAll(fd, content);
  const int err = errno;
  ::close(fd);
  if (!written) RaiseFileError(kPathFileAccess, to, "Cannot write", err);
}

void DeletePointFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) RaiseFileError(kPathFileAccess, path, "Cannot delete", errno);
}

}  // namespace scan
