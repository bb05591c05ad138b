#include "apps/run/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/run/OutputFiles.h"
#include "support/SafeFiles.h"
#include "support/RegEntry.h"

namespace apps {

namespace {

// The value of name in [section] of an INI text whose section names are key
// paths with backslashes (which QSettings would read as escapes).
QString IniValue(const QString& text, const QString& section, const QString& name) {
  QString current;
  for (QString line : text.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      current = line.mid(1, line.size() - 2).trimmed();
      continue;
    }
    const int eq = line.indexOf('=');
    if (eq < 0) continue;
    if (current.compare(section, Qt::CaseInsensitive) == 0 &&
        line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
      // Read as the agent reads it: quotes around a value are not part of it.
      QString value = line.mid(eq + 1).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

// The mark a work folder carries from its creation: tracera sets up and
// rewrites only folders that carry it.
const char* const kMarkName = ".tracera-work";
const char* const kStoreHeader = "; Host installation set up by tracera for its own runs.";

// Writes data as a new file at path. Whatever stands at the name is
// replaced, never followed (a link there is replaced, its target untouched;
// a folder there is an error).
QString ReplaceFile(const QString& path, const QByteArray& data) {
  const std::string error = support::ReplaceFile(NativePath(path).toStdString(),
                                                 std::string_view(data.constData(), std::size_t(data.size())));
  if (error.empty()) return {};
  return QString("cannot write %1: %2").arg(path, QString::fromLocal8Bit(error.c_str()));
}

// Makes sure path is a folder of its own: created with mode when missing;
// an existing one must be a real folder (not a link) and keeps its mode.
QString OwnFolder(const QString& path, mode_t mode) {
  struct stat st {};
  if (::lstat(NativePath(path).constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return QString("%1 is not a folder of its own (%2); tracera does not write through it")
        .arg(path, S_ISLNK(st.st_mode) ? "a symbolic link" : "not a folder");
  }
  if (errno != ENOENT) return QString("%1: %2").arg(path, ErrnoText());
  if (::mkdir(NativePath(path).constData(), mode) != 0)
    return QString("cannot create the folder %1: %2").arg(path, ErrnoText());
  return {};
}

// True when dir is a work folder set up before folders carried the mark:
// its registry store is a regular file that tracera wrote (its header line).
bool EarlierWorkFolder(const QString& dir, const QStringList& entries) {
  if (!entries.contains("registry.ini")) return false;
  std::string text;
  if (!support::ReadRegularFile(NativePath(dir + "/registry.ini").toStdString(), support::kTextFileLimit, text).empty())
    return false;
  return text.rfind(kStoreHeader, 0) == 0;
}

// The work folder itself: created and marked when new; an existing one must
// carry the mark, be empty, or be a work folder from before the mark.
QString ClaimWorkFolder(const QString& root) {
  const QFileInfo info(root);
  if (!info.exists()) {
    if (!QDir().mkpath(root)) return QString("cannot create the work folder %1").arg(root);
  } else if (!info.isDir()) {
    return QString("the work folder %1 is not a folder").arg(root);
  } else {
    struct stat st {};
    const QString mark = root + "/" + kMarkName;
    if (::lstat(NativePath(mark).constData(), &st) == 0 && S_ISREG(st.st_mode)) return {};
    const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!entries.isEmpty() && !EarlierWorkFolder(root, entries))
      return QString("%1 is not a tracera work folder (it has no %2 mark and is not empty); "
                     "give --work a new or empty folder")
          .arg(root, kMarkName);
  }
  return ReplaceFile(root + "/" + kMarkName, "This folder is a host installation set up by tracera for its runs.\n");
}

// Copies the catalogues and help files of folder into bin, replacing older
// copies without following anything that stands at their names.
QString CopyShipped(const QString& folder, const QString& bin) {
  // Only catalogues ("ENU110000.txt") and help files ("QuantoraENU.html"):
  // the program's own folder holds other things too.
  const QDir from(folder);
  const QStringList files = from.entryList({"[A-Z][A-Z][A-Z][0-9]*.txt", "Quantora*.html", "Quantora*.txt"}, QDir::Files);
  for (const QString& name : files) {
    std::string content;
    const std::string error =
        support::ReadRegularFile(NativePath(from.filePath(name)).toStdString(), support::kTextFileLimit, content);
    if (!error.empty()) return QString("cannot read %1: %2").arg(from.filePath(name), QString::fromStdString(error));
    const QString written = ReplaceFile(bin + "/" + name, QByteArray::fromStdString(content));
    if (!written.isEmpty()) return written;
  }
  return {};
}

// The agent reads the temporary folder from the registry store into a
// 255-byte buffer, and a longer value reads as nothing at all: a run with
// such a path would collect no points without a word.
QString TempPathProblem(const QString& tempDirectory) {
  const qsizetype bytes = NativePath(tempDirectory).size();
  if (bytes < RegEntry::kMaxValueBytes) return {};
  return QString("the temporary folder's path %1 is %2 bytes long; the host's registry values hold at most %3 bytes, "
                 "so the agent would read it as empty: give a shorter path")
      .arg(tempDirectory)
      .arg(bytes)
      .arg(RegEntry::kMaxValueBytes - 1);
}

}  // namespace

QString HoldTempDirectory(const QString& tempDirectory) {
  // A lock of the whole file, released by the system when the process ends
  // however it ends; the file stays.
  static QStringList held;
  const QString path = QDir(tempDirectory).filePath(".tracera.lock");
  if (held.contains(path)) return {};
  const int fd = ::open(NativePath(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return QString("cannot open the lock %1: %2").arg(path, ErrnoText());
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    const int why = errno;
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    const bool known = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
    ::close(fd);
    if (why != EAGAIN && why != EACCES) return QString("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(why)));
    return QString("%1 is in use by another run of tracera%2; wait for it to end or give --work another folder")
        .arg(tempDirectory, known ? QString(" (process %1)").arg(holder.l_pid) : QString());
  }
  const QByteArray pid = QByteArray::number(qint64(::getpid())) + "\n";
  if (::ftruncate(fd, 0) == 0 && ::write(fd, pid.constData(), size_t(pid.size())) < 0) {
    // The process id in the file is only for a reader's information.
  }
  held << path;  // the descriptor stays open for the life of the process
  return {};
}

QStringList ShippedFolders() {
  QStringList folders;
  const QString app = QCoreApplication::applicationDirPath();
  if (!app.isEmpty()) folders << app;
  return folders;
}

HostInstallation SetUpWorkFolder(const QString& dir, const QStringList& shippedFolders) {
  HostInstallation inst;
  const QString root = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
  // The path goes into the registry store line by line: a line break in it
  // would write keys of its own.
  if (HasControlCharacter(root)) {
    QString shown;
    for (const QChar c : root) shown += c.unicode() < 0x20 || c.unicode() == 0x7f ? QString("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
    inst.error = QString("the work folder's path holds a control character (%1); give another folder").arg(shown);
    return inst;
  }
  inst.error = TempPathProblem(root + "/tmp");
  if (!inst.error.isEmpty()) return inst;
  inst.error = ClaimWorkFolder(root);
  if (!inst.error.isEmpty()) return inst;
  // The temporary directory receives the point files: a new one is the
  // user's alone, as the scans' files must not be planted by anyone else.
  inst.error = OwnFolder(root + "/Bin", 0755);
  if (inst.error.isEmpty()) inst.error = OwnFolder(root + "/tmp", 0700);
  if (!inst.error.isEmpty()) return inst;

  for (const QString& folder : shippedFolders) {
    if (!QFileInfo(folder).isDir()) continue;
    inst.error = CopyShipped(folder, root + "/Bin");
    if (!inst.error.isEmpty()) return inst;
  }

  inst.installDirectory = root;
  inst.tempDirectory = root + "/tmp";
  inst.registryFile = root + "/registry.ini";
  const QString store = QString(kStoreHeader) + "\n" +
                        "[Common]\n"
                        "DefaultLanguage=1033\n"
                        "InstallDirectory=" + root + "\n"
                        "\n"
                        "[Quantora\\Settings]\n"
                        "TempDirectory=" + inst.tempDirectory + "\n"
                        "InstallDirectory=" + root + "\n";
  inst.error = ReplaceFile(inst.registryFile, store.toUtf8());
  return inst;
}

HostInstallation ExistingInstallation(const QString& registryFile) {
  HostInstallation inst;
  inst.registryFile = QFileInfo(registryFile).absoluteFilePath();
  std::string bytes;
  const std::string error =
      support::ReadRegularFile(NativePath(inst.registryFile).toStdString(), support::kTextFileLimit, bytes);
  if (!error.empty()) {
    inst.error = QString("cannot read the registry store %1: %2").arg(inst.registryFile, QString::fromStdString(error));
    return inst;
  }
  const QString text = QString::fromUtf8(bytes);
  inst.tempDirectory = IniValue(text, "Quantora\\Settings", "TempDirectory");
  inst.installDirectory = IniValue(text, "Quantora\\Settings", "InstallDirectory");
  if (inst.tempDirectory.isEmpty())
    inst.error = QString("%1 names no TempDirectory in [Quantora\\Settings]").arg(inst.registryFile);
  else if (const QString problem = TempPathProblem(inst.tempDirectory); !problem.isEmpty())
    inst.error = problem;
  else if (!QFileInfo(inst.tempDirectory).isDir())
    inst.error = QString("the temporary directory %1 (from %2) does not exist").arg(inst.tempDirectory, inst.registryFile);
  return inst;
}

}  // namespace apps
