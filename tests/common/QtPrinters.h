// Readable Qt texts in test failures: GoogleTest prints a QString or a
// QStringList as its quoted text instead of its bytes.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QStringList& texts, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < texts.size(); ++i) *os << (i > 0 ? ", \"" : "\"") << texts[i].toStdString() << '"';
  *os << '}';
}
