/*
 * Checks and writes the files a run produces at the user's request. Each Check function returns an
 * empty string when all is well and a ready message otherwise. CheckOutputs checks each given path
 * on its own, then CheckOutputsApart compares the paths with one another and with the files to
 * protect. At looks with lstat, so a link at a name is seen as a link. WriteOutputFile sends "-"
 * to standard output; otherwise it accepts only a free name or a regular file, checked both before
 * and during the replacement.
 */
#include "apps/run/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/cli/Console.h"
#include "support/SafeFiles.h"

namespace apps {

QByteArray NativePath(const QString& path) { return QFile::encodeName(path); }

// Reads errno, so it must be called straight after the failing call, before another call can
// overwrite it.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

namespace {

// What stands at a name, without following a link there.
enum class Standing { Free, Regular, Other, Unknown };
// When lstat fails with ENOENT, nothing is there. Any other failure is Unknown and leaves errno
// for ErrnoText. what is set only for Other, e.g. "a symbolic link" even when the link points at a
// regular file.
Standing At(const QString& path, QString* what = nullptr) {
  struct stat st {};
  if (::lstat(NativePath(path).constData(), &st) != 0) return errno == ENOENT ? Standing::Free : Standing::Unknown;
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

}  // namespace

bool HasControlCharacter(const QString& text) {
  // Codes below 0x20 and DEL all count, so a tab, a newline or an escape makes the name fail.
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
      // A free name is accepted only when its folder exists: "out/plot.png" with no out folder is
      // refused here rather than at writing time.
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
      return QString("%1 %2: %3").arg(option, path, ErrnoText());
  }
  return {};
}

bool SameFile(const QString& a, const QString& b) {
  if (a == "-" || b == "-") return false;
  // stat follows links, so a link and its target compare equal by device and inode.
  struct stat sa {}, sb {};
  if (::stat(NativePath(a).constData(), &sa) == 0 && ::stat(NativePath(b).constData(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // When either name cannot be stat'ed, e.g. a file not yet written, the cleaned absolute names
  // are compared instead: "./x/../a.txt" and "a.txt" match.
  return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

QString CheckOutputsApart(const QList<QPair<QString, QString>>& outputs, const QStringList& protectedFiles) {
  // Each pair is compared once (j after i), and the first problem found is returned.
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

QString CheckOutputs(const QList<QPair<QString, QString>>& outputs, const QStringList& protectedFiles) {
  for (const auto& [option, path] : outputs) {
    if (path.isEmpty()) continue;
    // Every name is checked alone before any two are compared, so a bad name is reported ahead of
    // a clash.
    if (const QString error = CheckOutputPath(option, path); !error.isEmpty()) return error;
  }
  return CheckOutputsApart(outputs, protectedFiles);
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
  // The name may change hands while the file is written: it is looked at
  // again just before the new file takes it.
  QString refused;
  // ReplaceFile is given a lambda, and a non-empty string returned from it refuses the write.
  // refused is set only inside the lambda, so when it is non-empty, that message is returned
  // rather than error.
  const std::string error =
      support::ReplaceFile(NativePath(path).toStdString(), std::string_view(data.constData(), std::size_t(data.size())),
                           0644, [&]() -> std::string {
                             if (At(path, &what) != Standing::Other) return {};
                             refused = QString("cannot write %1: %2 stands there; tracera writes only a regular file")
                                           .arg(path, what);
                             return refused.toStdString();
                           });
  if (!refused.isEmpty()) return refused;
  if (error.empty()) return {};
  return QString("cannot write %1: %2").arg(path, QString::fromLocal8Bit(error.c_str()));
  return {};
}

}  // namespace apps
