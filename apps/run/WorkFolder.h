// The host installation a run uses: its registry store (which names the
// temporary and installation folders), the installation's Bin folder with
// the text catalogues and help files, and the temporary directory where the
// scans write their point files.
#pragma once

#include <QString>
#include <QStringList>

namespace apps {

struct HostInstallation {
  QString registryFile;    // the INI store the agent's settings come from
  QString installDirectory;
  QString tempDirectory;
  QString error;           // non-empty: the installation cannot be used
};

// Sets tracera's own installation up in dir (created when missing): the
// registry store dir/registry.ini written afresh, dir/Bin filled with the
// catalogues and help files found in shippedFolders, and dir/tmp.
HostInstallation SetUpWorkFolder(const QString& dir, const QStringList& shippedFolders);

// Uses an existing installation whose registry store is registryFile; reads
// its folders from it. The store must exist and name a temporary directory.
HostInstallation ExistingInstallation(const QString& registryFile);

// Holds the temporary directory for this process until it exits, so that a
// second run cannot write its point files over this run's: "" when held,
// else why not (another run holds it, named by its process id).
QString HoldTempDirectory(const QString& tempDirectory);

// The folders where the project's catalogues and help files lie: beside the
// program, where the build and an installation put them.
QStringList ShippedFolders();

}  // namespace apps
