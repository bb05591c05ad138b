/*
 * Implements the bounded read and the replace-by-rename with POSIX calls. OpenRegularFile checks
 * type and size with fstat on the descriptor it opened, so the object judged is the one that was
 * opened. ReadRegularFile builds on it and checks the bound again while it reads. ReplaceFile
 * writes a temporary file through WriteAll, syncs it, lets the caller's hook refuse, and only then
 * renames it over the target.
 */
#include "support/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace support {

namespace {

// limit >> 20 truncates to whole MiB: kTextFileLimit (16 << 20) reads "larger than 16 MiB".
std::string TooLarge(std::size_t limit) { return "larger than " + std::to_string(limit >> 20) + " MiB"; }

}  // namespace

OpenedFile OpenRegularFile(const std::string& path, Links links, std::size_t limit) {
  OpenedFile file;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    file.err = errno;
    return file;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    file.err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    file.refusal = OpenedFile::Refusal::Folder;
  } else if (!S_ISREG(st.st_mode)) {
    file.refusal = OpenedFile::Refusal::NotRegular;
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    file.refusal = OpenedFile::Refusal::TooLarge;
  }
  // size is set even for a refused file; after a failed fstat, st is still zeroed and gives 0.
  file.size = static_cast<std::uint64_t>(st.st_size);
  if (file.err != 0 || file.refusal != OpenedFile::Refusal::None) {
    ::close(fd);
    return file;
  }
  // A regular file never blocks; the flag is dropped all the same.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  return file;
}

std::string ReadRegularFile(const std::string& path, std::size_t limit, std::string& out) {
  out.clear();
  const OpenedFile file = OpenRegularFile(path, Links::Follow, limit);
  switch (file.refusal) {
    case OpenedFile::Refusal::Folder:
      return "a folder, not a file";
    case OpenedFile::Refusal::NotRegular:
      return "not a regular file (a device, FIFO or socket)";
    case OpenedFile::Refusal::TooLarge:
      return TooLarge(limit);
    case OpenedFile::Refusal::None:
      break;
  }
  // Reached only with refusal None, so fd < 0 here means open or fstat failed, and err holds that
  // errno.
  if (file.fd < 0) return std::strerror(file.err);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string error = std::strerror(errno);
      ::close(file.fd);
      out.clear();
      return error;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      ::close(file.fd);
      // As on a read error, out is left empty rather than holding the part already read.
      out.clear();
      return TooLarge(limit);
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(file.fd);
  return {};
}

bool WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // A write interrupted by a signal is retried; a short write just advances done and loops.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReplaceFile(const std::string& path, std::string_view data, unsigned mode,
                        const std::function<std::string()>& beforeRename) {
  const std::size_t slash = path.rfind('/');
  // A path without a slash puts the temporary file in the current directory, next to the target,
  // so the rename stays inside one directory.
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A fresh name beside the target, created exclusively: nothing planted
  // there can be followed.
  std::random_device random;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    char tag[16];
    // Each try draws a new 32-bit tag of eight hex digits. Only EEXIST leads to another try, at
    // most 20 in all.
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    temporary = folder + "/." + name + "." + tag + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) break;
  }
  // errno here comes from the last open call.
  if (fd < 0) return std::strerror(errno);
  // A replaced regular file keeps its mode (a link at the name is replaced,
  // its target's mode is not taken).
  struct stat st {};
  // The target's mode bits are copied, including 07777's setuid, setgid and sticky. A failed lstat
  // or a target that is not a regular file keeps the creation mode, which the umask reduces.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  const bool written = WriteAll(fd, data) && ::fsync(fd) == 0;
  // errno is read before close, which could change it, and it is used only when written is false.
  const std::string error = std::strerror(errno);
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The hook runs after the data is on disk but before the name changes, so a refusal leaves the
  // target untouched.
  if (beforeRename) {
    const std::string refused = beforeRename();
    if (!refused.empty()) {
      ::unlink(temporary.c_str());
      return refused;
    }
  }
  // When rename fails, the temporary file is removed and the old file stays as it was.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string renameError = std::strerror(errno);
    ::unlink(temporary.c_str());
    return renameError;
  }
  return {};
}

}  // namespace support
