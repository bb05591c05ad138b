#include "support/modStringRes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <memory>
#include <vector>

#include "support/SafeFiles.h"
#include "support/RegEntry.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "support/modUtilities.h"

namespace modStringRes {
namespace {

const QString kFileNotFound = QStringLiteral("Error: Resource File Not Found");

// The texts of one catalogue file by string number.
using Catalogue = QHash<long, QString>;

// One loaded catalogue: the name it was looked for under (beginning with the
// path separator) and where it came from.
struct LibraryEntry {
  QString name;
  QString path;
  std::shared_ptr<const Catalogue> texts;
};
using CataloguePtr = std::shared_ptr<const Catalogue>;

// Process-wide state: every command object of the process shares the
// language and the loaded catalogues.
struct State {
  QString languageCode;
  bool initialised = false;
  std::vector<LibraryEntry> table;
  // Names being looked up right now: reading the install folder may need a
  // localised error text from the very catalogue that is being looked for.
  QSet<QString> resolving;
};

State& S() {
  static State state;
  return state;
}

long BlockOf(long lId) { return lId / 1000 * 1000; }

// Undoes the escapes a catalogue line may hold: \n, \t and \\.
QString Unescaped(const QString& text) {
  if (!text.contains(QLatin1Char('\\'))) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      const QChar n = text.at(i + 1);
      if (n == QLatin1Char('n')) { out += QLatin1Char('\n'); ++i; continue; }
      if (n == QLatin1Char('t')) { out += QLatin1Char('\t'); ++i; continue; }
      if (n == QLatin1Char('\\')) { out += QLatin1Char('\\'); ++i; continue; }
    }
    out += c;
  }
  return out;
}

// Reads a catalogue file: "number=text" lines, UTF-8; blank lines and lines
// starting with '#' are skipped, as are lines that do not start with a number.
std::shared_ptr<const Catalogue> LoadCatalogue(const QString& path) {
  // Only a regular file of bounded size: a device or a FIFO planted in an
  // installation folder must not hang the agent.
  std::string text;
  if (!support::ReadRegularFile(QFile::encodeName(path).toStdString(), support::kTextFileLimit, text).empty())
    return nullptr;
  auto texts = std::make_shared<Catalogue>();
  const QByteArray all = QByteArray::fromStdString(text);
  qsizetype at = 0;
  while (at < all.size()) {
    qsizetype end = all.indexOf('\n', at);
    end = end < 0 ? all.size() : end + 1;
    QString line = QString::fromUtf8(all.mid(at, end - at));
    at = end;
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    bool ok = false;
    const long number = line.left(eq).trimmed().toLong(&ok);
    if (!ok) continue;
    texts->insert(number, Unescaped(line.mid(eq + 1)));
  }
  return texts;
}

void FreeResourceLibraries() {
  State& s = S();
  if (!s.initialised) return;
  s.table.clear();
}

// The catalogue holding lId in the current language, loaded on first use;
// null when it is in neither the program's folder nor the installation's Bin
// folder.
CataloguePtr ResourceLibrary(long lId) {
  State& s = S();
  if (!s.initialised) return nullptr;
  const QString block = QString::number(BlockOf(lId)).rightJustified(5, QLatin1Char('0'));
  const QString name = QDir::separator() + s.languageCode + block + CatalogueSuffix();
  for (const LibraryEntry& entry : s.table) {
    if (entry.name == name) return entry.texts;
  }
  if (s.resolving.contains(name)) return nullptr;

  QString path = modUtilities::AppPath() + name;
  std::shared_ptr<const Catalogue> texts = LoadCatalogue(path);
  if (!texts) {
    s.resolving.insert(name);
    QString install;
    try {
      RegEntry reg;
      reg.OpenKey(QStringLiteral("Common"));
      install = reg.GetString(QStringLiteral("InstallDirectory"));
    } catch (...) {
      s.resolving.remove(name);
      throw;
    }
    s.resolving.remove(name);
    path = install + QDir::separator() + QStringLiteral("Bin") + name;
    texts = LoadCatalogue(path);
  }
  if (!texts) return nullptr;
  s.table.push_back(LibraryEntry{name, path, texts});
  return texts;
}

}  // namespace

QString CatalogueSuffix() { return QStringLiteral(".txt"); }

bool ReadCatalogueFile(const QString& path, QHash<long, QString>& texts) {
  const CataloguePtr loaded = LoadCatalogue(path);
  if (!loaded) return false;
  texts = *loaded;
  return true;
}

void ResetStringResources() {
  State& s = S();
  s.table.clear();
  s.initialised = true;
}

bool InitStringResources(long& language) {
  State& s = S();
  if (language == 0) {
    RegEntry reg;
    reg.OpenKey(QStringLiteral("Common"));
    QString value = reg.GetString(QStringLiteral("DefaultLanguage"));
    if (value.isEmpty()) value = QStringLiteral("1033");
    bool ok = false;
    const long chosen = value.trimmed().toLong(&ok);
    if (!ok) {
      support::Raise(support::kTypeMismatch, "modStringRes.InitStringResources");
    }
    language = chosen;
  }
  const QString code = QString::fromStdString(support::LanguageCode(language));
  if (code != s.languageCode) {
    FreeResourceLibraries();
    s.languageCode = code;
    s.initialised = true;
  }
  return true;
}

QString GetResString(long lId) {
  if (!S().initialised) return QString();
  const CataloguePtr library = ResourceLibrary(lId);
  if (!library) return kFileNotFound;
  const auto it = library->constFind(lId);
  if (it != library->constEnd() && !it->isEmpty()) {
    const qsizetype nul = it->indexOf(QChar(0));
    return nul < 0 ? *it : it->left(nul);
  }
  if (lId != BlockOf(lId)) return FormatResString(BlockOf(lId), {QVariant(qlonglong(lId))});
  return kFileNotFound;
}

QString FormatResString(long lId, const QVariantList& args) {
  if (!S().initialised) return QString();
  QString text = GetResString(lId);
  const qsizetype count = std::min<qsizetype>(args.size(), 10);
  for (qsizetype i = 0; i < count; ++i) {
    const QVariant& arg = args.at(i);
    if (!arg.isValid() || !arg.canConvert<QString>()) continue;
    const QString placeholder = QStringLiteral("%") + QString::number(i) + QStringLiteral("%");
    // Booleans read the way the host writes them.
    const QString value = arg.typeId() == QMetaType::Bool
                              ? (arg.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                              : arg.toString();
    // Left to right, continuing after each inserted argument, so that an
    // argument holding a placeholder stays as it is.
    qsizetype from = 0;
    while ((from = text.indexOf(placeholder, from)) >= 0) {
      text.replace(from, placeholder.size(), value);
      from += value.size();
    }
  }
  return text;
}

void ReleaseStringResources() {
  State& s = S();
  FreeResourceLibraries();
  s.languageCode.clear();
  s.initialised = false;
}

QStringList LoadedCatalogues() {
  QStringList paths;
  for (const LibraryEntry& entry : S().table) paths << entry.path;
  return paths;
}

QString LanguageCodeInUse() { return S().languageCode; }

}  // namespace modStringRes
