#include "support/RegEntry.h"

#include <QFile>

#include "support/SafeFiles.h"
#include "support/RuntimeError.h"
#include "support/modStringRes.h"

namespace {

constexpr qsizetype kMaxValueBytes = RegEntry::kMaxValueBytes;

QString NormalisedKey(QString key) {
  key = key.trimmed();
  while (key.endsWith(QLatin1Char('\\'))) key.chop(1);
  return key;
}

// One parsed line of the store: a section header, a value or nothing.
struct StoreLine {
  enum Kind { kNone, kSection, kValue } kind = kNone;
  QString name;
  QByteArray data;
};

StoreLine ParseLine(QByteArray line) {
  StoreLine out;
  if (line.endsWith('\r')) line.chop(1);
  const QByteArray t = line.trimmed();
  if (t.isEmpty() || t.startsWith(';') || t.startsWith('#')) return out;
  if (t.startsWith('[') && t.endsWith(']')) {
    out.kind = StoreLine::kSection;
    out.name = QString::fromUtf8(t.mid(1, t.size() - 2)).trimmed();
    return out;
  }
  const qsizetype eq = t.indexOf('=');
  if (eq <= 0) return out;
  out.kind = StoreLine::kValue;
  out.name = QString::fromUtf8(t.left(eq)).trimmed();
  QByteArray data = t.mid(eq + 1).trimmed();
  // Quotes keep blanks at the ends of a value; they are not part of the data.
  if (data.size() >= 2 && data.startsWith('"') && data.endsWith('"')) data = data.mid(1, data.size() - 2);
  out.data = data;
  return out;
}

}  // namespace

RegEntry::~RegEntry() { CloseKey(); }

QString RegEntry::DefaultStoreFile() { return QStringLiteral("/etc/xdg/Ostrand/registry.ini"); }

QString RegEntry::StoreFile() {
  const QString fromEnv = qEnvironmentVariable("TRACERA_REGISTRY_FILE");
  return fromEnv.isEmpty() ? DefaultStoreFile() : fromEnv;
}

void RegEntry::CloseKey() {
  values_.clear();
  open_ = false;
}

void RegEntry::OpenKey(const QString& sKey) {
  CloseKey();
  const QString key = NormalisedKey(sKey);
  const QString path = DefaultRoot + QLatin1Char('\\') + key;
  const QString wanted = key.toLower();
  const QString wantedPrefix = wanted + QLatin1Char('\\');

  bool found = false;
  QHash<QString, QByteArray> values;
  // Only a regular file of bounded size is a store: a device or a FIFO named
  // by the environment must not hang the agent.
  std::string text;
  if (support::ReadRegularFile(QFile::encodeName(StoreFile()).toStdString(), support::kTextFileLimit, text).empty()) {
    // The root itself exists whenever the store can be read.
    found = wanted.isEmpty();
    bool inKey = false;
    const QByteArray all = QByteArray::fromStdString(text);
    qsizetype at = 0;
    while (at < all.size()) {
      qsizetype end = all.indexOf('\n', at);
      end = end < 0 ? all.size() : end + 1;
      const StoreLine line = ParseLine(all.mid(at, end - at));
      at = end;
      if (line.kind == StoreLine::kSection) {
        const QString section = NormalisedKey(line.name).toLower();
        inKey = section == wanted;
        // A key exists when it has a section of its own or a subkey has one.
        if (inKey || section.startsWith(wantedPrefix) || wanted.isEmpty()) found = true;
      } else if (line.kind == StoreLine::kValue && inKey) {
        values.insert(line.name.toLower(), line.data);
      }
    }
  }
  if (!found) {
    support::Raise(support::kRegistryKeyNotOpened, "RegEntry.OpenInternal",
                   modStringRes::FormatResString(110001, {path}).toStdString());
  }
  values_ = std::move(values);
  open_ = true;
}

QString RegEntry::GetString(const QString& sName) const {
  if (!open_) return QString();
  const auto it = values_.constFind(sName.toLower());
  if (it == values_.constEnd()) return QString();
  // The data is stored with its terminating NUL.
  if (it->size() + 1 > kMaxValueBytes) return QString();
  return QString::fromUtf8(*it);
}
