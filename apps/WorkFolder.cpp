/*
 * Builds and reads a host installation: a root folder holding Bin, tmp and registry.ini.
 * SetUpWorkFolder creates the folders and copies the catalogues and help files from each folder
 * ShippedFolders lists into Bin. It then writes the registry store. ExistingInstallation reads the
 * store's [Quantora\Settings] keys back through IniValue, since QSettings would read the backslash
 * in that section name as an escape. Both report failure in HostInstallation::error and leave it
 * empty on success.
 */
#include "apps/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace apps {

namespace {

// The value of name in [section] of an INI text whose section names are key
// paths with backslashes (which QSettings would read as escapes).
QString IniValue(const QString& text, const QString& section, const QString& name) {
  // The section in effect; keys that come before any header have an empty section and so never
  // match a named one.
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
    // Section and key are compared case-insensitively, and the first match wins:
    // "[quantora\settings]" with "tempdirectory=" matches.
    if (current.compare(section, Qt::CaseInsensitive) == 0 &&
        line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1).trimmed();
  }
  // An empty result also means the key was there with no value; callers cannot tell the two apart.
  return {};
}

// Copies the catalogues and help files of folder into bin, replacing older copies.
QString CopyShipped(const QString& folder, const QString& bin) {
  // Only catalogues ("ENU110000.txt") and help files ("QuantoraENU.html"):
  // the program's own folder holds other things too.
  const QDir from(folder);
  const QStringList files = from.entryList({"[A-Z][A-Z][A-Z][0-9]*.txt", "Quantora*.html", "Quantora*.txt"}, QDir::Files);
  for (const QString& name : files) {
    const QString target = bin + "/" + name;
    // QFile::copy does not overwrite an existing file, so the old copy is removed first.
    QFile::remove(target);
    // Stops at the first failure; the files copied before it stay in bin.
    if (!QFile::copy(from.filePath(name), target)) return QString("cannot copy %1 to %2").arg(from.filePath(name), bin);
  }
  return {};
}

}  // namespace

QStringList ShippedFolders() {
  QStringList folders;
  const QString app = QCoreApplication::applicationDirPath();
  if (!app.isEmpty()) folders << app;
#ifdef TRACERA_SOURCE_DIR
  // These folders exist only when the build defines TRACERA_SOURCE_DIR. They come after the
  // program's folder, so a file in both ends up as the source tree's copy, because each copy
  // replaces the earlier one.
  folders << QStringLiteral(TRACERA_SOURCE_DIR "/support/catalogues") << QStringLiteral(TRACERA_SOURCE_DIR "/support/help");
#endif
  return folders;
}

HostInstallation SetUpWorkFolder(const QString& dir, const QStringList& shippedFolders) {
  HostInstallation inst;
  // Absolute, so the paths written into the store do not depend on the current directory.
  const QString root = QFileInfo(dir).absoluteFilePath();
  QDir d;
  // The empty suffix creates the root itself. mkpath also succeeds when a folder already exists,
  // so an existing work folder is reused.
  for (const QString& sub : {QString(), QStringLiteral("/Bin"), QStringLiteral("/tmp")}) {
    if (!d.mkpath(root + sub)) {
      inst.error = QString("cannot create the work folder %1").arg(root + sub);
      return inst;
    }
  }
  // The temporary directory receives the point files; keep it to the user,
  // as the scans' files must not be planted by anyone else.
  QFile::setPermissions(root + "/tmp", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  // Listed folders that are not directories are skipped without an error.
  for (const QString& folder : shippedFolders) {
    if (!QFileInfo(folder).isDir()) continue;
    inst.error = CopyShipped(folder, root + "/Bin");
    if (!inst.error.isEmpty()) return inst;
  }

  // Set only after the folders and copies succeeded; on an earlier error these fields stay empty.
  inst.installDirectory = root;
  inst.tempDirectory = root + "/tmp";
  inst.registryFile = root + "/registry.ini";
  QSaveFile file(inst.registryFile);
  if (!file.open(QIODevice::WriteOnly)) {
    inst.error = QString("cannot write %1: %2").arg(inst.registryFile, file.errorString());
    return inst;
  }
  QTextStream out(&file);
  // The section header is written with a single backslash, the form IniValue reads back.
  out << "; Host installation set up by tracera for its own runs.\n"
      << "[Common]\n"
      << "DefaultLanguage=1033\n"
      << "InstallDirectory=" << root << "\n"
      << "\n"
      << "[Quantora\\Settings]\n"
      << "TempDirectory=" << inst.tempDirectory << "\n"
      << "InstallDirectory=" << root << "\n";
  out.flush();
  // On a failed commit the paths are already filled in, so callers must test error before using
  // them.
  if (!file.commit()) inst.error = QString("cannot write %1: %2").arg(inst.registryFile, file.errorString());
  return inst;
}

HostInstallation ExistingInstallation(const QString& registryFile) {
  HostInstallation inst;
  // Made absolute so that the error messages name the full path.
  inst.registryFile = QFileInfo(registryFile).absoluteFilePath();
  QFile file(inst.registryFile);
  if (!file.open(QIODevice::ReadOnly)) {
    inst.error = QString("cannot read the registry store %1: %2").arg(inst.registryFile, file.errorString());
    return inst;
  }
  const QString text = QString::fromUtf8(file.readAll());
  inst.tempDirectory = IniValue(text, "Quantora\\Settings", "TempDirectory");
  inst.installDirectory = IniValue(text, "Quantora\\Settings", "InstallDirectory");
  // Only TempDirectory is required and checked on disk; an empty InstallDirectory is not reported.
  if (inst.tempDirectory.isEmpty())
    inst.error = QString("%1 names no TempDirectory in [Quantora\\Settings]").arg(inst.registryFile);
  else if (!QFileInfo(inst.tempDirectory).isDir())
    inst.error = QString("the temporary directory %1 (from %2) does not exist").arg(inst.tempDirectory, inst.registryFile);
  return inst;
}

}  // namespace apps
