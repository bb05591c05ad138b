// What the fuzz targets share: a Qt application on the offscreen platform
// and a private host installation (registry store and folders) in a
// temporary folder, made once per process.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// Creates the application once (offscreen, no display needed).
void EnsureApplication();
// The private installation folder; TRACERA_REGISTRY_FILE names its store.
const QString& InstallDir();
// Writes data to a file of the installation, replacing it.
void WriteFile(const QString& path, const QByteArray& data);
// The registry store of the installation.
QString StorePath();
// Writes the store that points the temporary and Bin folders at InstallDir().
void WriteDefaultStore();

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

}  // namespace fuzz
