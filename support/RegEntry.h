// Read access to the settings the host and its family of programs keep below
// the common root key "SOFTWARE\Ostrand". Here the settings live in a
// read-only text store provided by the host installation (see the README,
// "Host installation"): one section per key path below the root, one
// "name=value" line per value.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class RegEntry {
 public:
  // Longest data a value may carry, terminating NUL included: the host's
  // readers use a 255-byte buffer, and longer data reads as nothing at all.
  static constexpr qsizetype kMaxValueBytes = 255;

  // Path of the root key the settings live below.
  QString DefaultRoot = QStringLiteral("SOFTWARE\\Ostrand");

  RegEntry() = default;
  ~RegEntry();
  RegEntry(const RegEntry&) = delete;
  RegEntry& operator=(const RegEntry&) = delete;

  // Closes any open key, then opens DefaultRoot\sKey for reading; blanks
  // around sKey and backslashes at its end are dropped. A key that is not in
  // the store (or a store that cannot be read) raises 5001 with the localised
  // text of string 110001 naming the path.
  void OpenKey(const QString& sKey);
  // The data of value sName of the open key as text; "" when no key is open,
  // the value is missing or its data would not fit the 255 bytes the host's
  // readers allow.
  QString GetString(const QString& sName) const;

  // The store file: $TRACERA_REGISTRY_FILE, else the system-wide default.
  static QString StoreFile();
  // The system-wide store file used when the environment names none.
  static QString DefaultStoreFile();

 private:
  void CloseKey();

  // Values of the open key by lower-case name (names compare without case,
  // as the host's settings always have).
  QHash<QString, QByteArray> values_;
  bool open_ = false;
};
