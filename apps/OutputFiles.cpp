/*
 * Checks output names before a run and writes each output by filling a fresh temporary file beside
 * the target and renaming it over the name, with "-" meaning standard output. At looks at a name
 * without following links and is asked again just before the rename, so a name turned into a link
 * or folder meanwhile is refused.
 */
#include "apps/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "apps/Console.h"

namespace apps {

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

// What stands at a name, without following a link there.
enum class Standing { Free, Regular, Other, Unknown };
Standing At(const QString& path, QString* what = nullptr) {
  struct stat st {};
  // ENOENT means the name is free; any other failure is Unknown, leaving errno for the caller to
  // report.
  if (::lstat(Native(path).constData(), &st) != 0) return errno == ENOENT ? Standing::Free : Standing::Unknown;
  if (S_ISREG(st.st_mode)) return Standing::Regular;
  if (what != nullptr) {
    *what = S_ISLNK(st.st_mode)   ? "a symbolic link"
            : S_ISDIR(st.st_mode) ? "a folder"
            : S_ISFIFO(st.st_mode) ? "a FIFO"
            : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                          : "not a regular file";
  }
  return Standing::Other;
}

// Loops over partial writes and retries on EINTR; on failure errno tells why.
bool WriteAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

bool HasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  return false;
}

QString CheckOutputPath(const QString& option, const QString& path) {
  if (path == "-") return {};
  if (path.isEmpty()) return QString("%1 needs a file name or -").arg(option);
  if (HasControlCharacter(path)) return QString("%1: the name holds a control character").arg(option);
  QString what;
  switch (At(path, &what)) {
    case Standing::Free: {
      // A free name is accepted only when its folder exists; a relative name resolves against the
      // current folder.
      const QFileInfo folder(QFileInfo(path).absolutePath());
      if (!folder.isDir()) return QString("%1 %2: the folder %3 does not exist").arg(option, path, folder.filePath());
      return {};
    }
    case Standing::Regular:
      return {};
    case Standing::Other:
      return QString("%1 %2: %3 stands there; tracera writes only a regular file (or - for standard output)")
          .arg(option, path, what);
    case Standing::Unknown:
      return QString("%1 %2: %3").arg(option, path, Errno());
  }
  return {};
}

// stat follows links, so a link and its target count as one file. When either cannot be stat'ed,
// as for a file not yet made, cleaned absolute paths are compared, so "out/../a.txt" matches
// "a.txt".
bool SameFile(const QString& a, const QString& b) {
  if (a == "-" || b == "-") return false;
  struct stat sa {}, sb {};
  if (::stat(Native(a).constData(), &sa) == 0 && ::stat(Native(b).constData(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

QString CheckOutputsApart(const QList<QPair<QString, QString>>& outputs, const QStringList& protectedFiles) {
  // Each pair is compared once, the later entry against the earlier; the first conflict found is
  // returned.
  for (qsizetype i = 0; i < outputs.size(); ++i) {
    const auto& [option, path] = outputs[i];
    if (path == "-") {
      // One output at most on standard output, or they would run together.
      for (qsizetype j = i + 1; j < outputs.size(); ++j)
        if (outputs[j].second == "-") return QString("%1 and %2 both write to standard output").arg(option, outputs[j].first);
      continue;
    }
    if (path.isEmpty()) continue;
    for (const QString& p : protectedFiles)
      if (SameFile(path, p)) return QString("%1 %2 names a file of the run (%3); choose another name").arg(option, path, p);
    for (qsizetype j = i + 1; j < outputs.size(); ++j)
      if (!outputs[j].second.isEmpty() && SameFile(path, outputs[j].second))
        return QString("%1 and %2 name the same file %3").arg(option, outputs[j].first, path);
  }
  return {};
}

QString WriteOutputFile(const QString& path, const QByteArray& data) {
  if (path == "-") {
    WriteStandardOutput(data);
    return {};
  }
  QString what;
  const Standing standing = At(path, &what);
  if (standing == Standing::Other)
    return QString("cannot write %1: %2 stands there; tracera writes only a regular file").arg(path, what);
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  // A fresh name beside the target, created exclusively: nothing planted
  // there can be followed.
  std::random_device random;
  QString temporary;
  int fd = -1;
  // Names of the form .name.<8 hex digits>.tmp in the target's folder keep the rename within one
  // file system; up to 20 are tried while a name is taken, and any error but EEXIST stops.
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    temporary = QString("%1/.%2.%3.tmp").arg(folder, info.fileName()).arg(random(), 8, 16, QLatin1Char('0'));
    fd = ::open(Native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return QString("cannot write %1: %2").arg(path, Errno());
  // A replaced file keeps its mode.
  struct stat st {};
  // A new file keeps 0644 less the umask.
  if (standing == Standing::Regular && ::stat(Native(path).constData(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  // fsync makes the content durable before the name switches to it.
  const bool written = WriteAll(fd, data) && ::fsync(fd) == 0;
  // errno is taken before close can change it.
  const QString error = Errno();
  ::close(fd);
  if (!written) {
    ::unlink(Native(temporary).constData());
    return QString("cannot write %1: %2").arg(path, error);
  }
  // The name may have changed hands while the file was written.
  if (At(path, &what) == Standing::Other) {
    ::unlink(Native(temporary).constData());
    return QString("cannot write %1: %2 stands there; tracera writes only a regular file").arg(path, what);
  }
  // rename replaces the target in one step, so readers see either the old or the new file.
  if (::rename(Native(temporary).constData(), Native(path).constData()) != 0) {
    const QString renameError = Errno();
    ::unlink(Native(temporary).constData());
    return QString("cannot write %1: %2").arg(path, renameError);
  }
  return {};
}

}  // namespace apps
