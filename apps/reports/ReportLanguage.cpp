#include "apps/reports/ReportLanguage.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <vector>

#include "support/RegEntry.h"
#include "support/TextRules.h"
#include "support/modStringRes.h"
#include "support/modUtilities.h"

namespace apps {

namespace {

using Texts = QHash<long, QString>;

// One phrase of block 900000: a pattern made of its English text, where each
// %N% takes one word or number, and its translation.
struct Phrase {
  QRegularExpression pattern;
  QList<int> placeholders;  // the placeholder number of each capture, in order
  QString translation;
  qsizetype length = 0;  // characters of English around the placeholders
};

struct Language {
  QString code = "ENU";
  bool translated = false;
  Texts english, own;                // by number, both blocks
  QHash<QString, QString> exact;     // whole texts of block 901000 by their English
  QHash<QString, QString> words;     // phrases without a placeholder, by their English
  std::vector<Phrase> phrases;       // longest first
  QString decimal = ".";
};

Language& Current() {
  static Language language;
  return language;
}

// The catalogue file of a language and block: beside the program, else in the
// installation's Bin folder, as the agent looks for its own.
Texts ReadBlock(const QString& code, long block) {
  const QString name = QDir::separator() + code + QString::number(block) + modStringRes::CatalogueSuffix();
  Texts texts;
  if (modStringRes::ReadCatalogueFile(modUtilities::AppPath() + name, texts)) return texts;
  try {
    RegEntry reg;
    reg.OpenKey(QStringLiteral("Common"));
    const QString install = reg.GetString(QStringLiteral("InstallDirectory"));
    if (!install.isEmpty() &&
        modStringRes::ReadCatalogueFile(install + QDir::separator() + QStringLiteral("Bin") + name, texts))
      return texts;
  } catch (...) {
    // No installation to look in: the program's own folder was the place.
  }
  return {};
}

Texts ReadBoth(const QString& code) {
  Texts texts = ReadBlock(code, kPhraseBlock);
  const Texts own = ReadBlock(code, kOwnTextBlock);
  for (auto it = own.begin(); it != own.end(); ++it) texts.insert(it.key(), it.value());
  return texts;
}

bool WordCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

Phrase MakePhrase(const QString& english, const QString& translation) {
  static const QRegularExpression placeholder(QStringLiteral("%(\\d)%"));
  Phrase p;
  p.translation = translation;
  QString pattern;
  if (!english.isEmpty() && WordCharacter(english.front())) pattern += QStringLiteral("(?<![\\p{L}\\p{N}_])");
  QHash<int, int> groupOf;
  qsizetype at = 0;
  auto it = placeholder.globalMatch(english);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const QString literal = english.mid(at, m.capturedStart() - at);
    pattern += QRegularExpression::escape(literal);
    p.length += literal.size();
    const int slot = m.captured(1).toInt();
    if (groupOf.contains(slot)) {
      pattern += QStringLiteral("\\") + QString::number(groupOf.value(slot));
    } else {
      p.placeholders << slot;
      groupOf.insert(slot, int(p.placeholders.size()));
      pattern += QStringLiteral("(\\S+)");
    }
    at = m.capturedEnd();
  }
  pattern += QRegularExpression::escape(english.mid(at));
  p.length += english.size() - at;
  if (!english.isEmpty() && WordCharacter(english.back())) pattern += QStringLiteral("(?![\\p{L}\\p{N}_])");
  p.pattern = QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
  return p;
}

// A piece of a text being translated: done when it is a translation already.
struct Piece {
  QString text;
  bool done;
};

QString Numbers(const QString& text, const QString& decimal) {
  if (decimal == QStringLiteral(".")) return text;
  // A number with a fractional part, not part of a dotted run such as 1.2.3.
  static const QRegularExpression number(QStringLiteral("(?<![\\d.])(\\d+)\\.(\\d+)(?!\\.\\d)"));
  QString out = text;
  return out.replace(number, QStringLiteral("\\1") + decimal + QStringLiteral("\\2"));
}

QString Translate(const Language& l, const QString& text) {
  std::vector<Piece> pieces{{text, false}};
  for (const Phrase& p : l.phrases) {
    std::vector<Piece> next;
    for (Piece& piece : pieces) {
      if (piece.done) {
        next.push_back(std::move(piece));
        continue;
      }
      qsizetype at = 0;
      auto it = p.pattern.globalMatch(piece.text);
      while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at) next.push_back({piece.text.mid(at, m.capturedStart() - at), false});
        QString out = p.translation;
        for (int g = 0; g < p.placeholders.size(); ++g) {
          // A word that is a phrase of its own is translated ("bore", "UPR");
          // any other (a name, a figure) keeps its letters.
          const QString captured = m.captured(g + 1);
          const auto word = l.words.constFind(captured);
          out.replace(QStringLiteral("%") + QString::number(p.placeholders[g]) + QStringLiteral("%"),
                      word != l.words.constEnd() ? *word : Numbers(captured, l.decimal));
        }
        next.push_back({out, true});
        at = m.capturedEnd();
      }
      if (at < piece.text.size()) next.push_back({piece.text.mid(at), false});
    }
    pieces = std::move(next);
  }
  QString out;
  for (const Piece& piece : pieces) out += piece.done ? piece.text : Numbers(piece.text, l.decimal);
  return out;
}

}  // namespace

QList<long> OwnTextIdsUsed() {
  using namespace ownText;
  return {kDecimalSeparator, kHtmlLanguage, kMessageBoxLine, kVerdictIn,     kVerdictOut,
          kNotMeasured,      kOutBy,        kPointsRaw,     kPointsFiltered};
}

void SetReportLanguage(long language) {
  Language l;
  l.english = ReadBoth(QStringLiteral("ENU"));
  const QString code = QString::fromStdString(support::LanguageCode(language));
  if (code != QStringLiteral("ENU")) {
    const Texts own = ReadBoth(code);
    if (!own.isEmpty()) {
      l.code = code;
      l.translated = true;
      l.own = own;
    }
  }
  if (l.translated) {
    // In the catalogue's order, so that equal lengths always rank the same.
    QList<long> numbers = l.english.keys();
    std::sort(numbers.begin(), numbers.end());
    for (long id : numbers) {
      const QString& english = l.english[id];
      const auto t = l.own.constFind(id);
      if (t == l.own.constEnd() || english.isEmpty()) continue;
      if (id / 1000 * 1000 == kPhraseBlock) {
        l.phrases.push_back(MakePhrase(english, *t));
        if (!english.contains(QLatin1Char('%'))) l.words.insert(english, *t);
      } else if (id >= ownText::kFirstWholeText) {
        l.exact.insert(english, *t);
      }
    }
    // The longest phrase first, so that "least-squares circle" wins over
    // "circle"; among equals the catalogue's order.
    std::stable_sort(l.phrases.begin(), l.phrases.end(),
                     [](const Phrase& a, const Phrase& b) { return a.length > b.length; });
    l.decimal = l.own.value(ownText::kDecimalSeparator, QStringLiteral("."));
  }
  Current() = std::move(l);
}

QString ReportLanguageCode() { return Current().code; }
bool ReportTranslated() { return Current().translated; }

QString OwnText(long id) {
  const Language& l = Current();
  if (l.translated) {
    const auto it = l.own.constFind(id);
    if (it != l.own.constEnd()) return *it;
  }
  if (l.english.isEmpty()) Current().english = ReadBoth(QStringLiteral("ENU"));
  return Current().english.value(id);
}

QString FormatOwnText(long id, const QStringList& args) {
  QString text = OwnText(id);
  for (int i = 0; i < std::min<int>(int(args.size()), 10); ++i)
    text.replace(QStringLiteral("%") + QString::number(i) + QStringLiteral("%"), args[i]);
  return text;
}

QString Tr(long id, const QString& english) {
  if (!Current().translated) return english;
  const QString text = OwnText(id);
  return text.isEmpty() ? english : text;
}

QString ExactText(const QString& english) {
  const Language& l = Current();
  if (!l.translated) return english;
  const auto it = l.exact.constFind(english);
  return it != l.exact.constEnd() ? *it : Localised(english);
}

QString Localised(const QString& english) {
  const Language& l = Current();
  if (!l.translated || english.isEmpty()) return english;
  const auto whole = l.exact.constFind(english);
  if (whole != l.exact.constEnd()) return *whole;
  return Translate(l, english);
}

QString LocalisedNumbers(const QString& text) {
  const Language& l = Current();
  return l.translated ? Numbers(text, l.decimal) : text;
}

QList<long> CatalogueNumbers(const QString& code, long block) {
  QList<long> numbers = ReadBlock(code, block).keys();
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

QString CatalogueText(const QString& code, long id) { return ReadBlock(code, id / 1000 * 1000).value(id); }

}  // namespace apps
