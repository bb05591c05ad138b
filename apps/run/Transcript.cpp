/*
 * Turns each posted request into one compact JSON array of its texts and writes all of them in
 * order, through the shared output-file rules.
 */
#include "apps/run/Transcript.h"

#include "apps/run/OutputFiles.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace apps {

QByteArray TranscriptLine(const QVariant& request) {
  QJsonArray texts;
  if (request.metaType().id() == QMetaType::QVariantList || request.metaType().id() == QMetaType::QStringList) {
    for (const QVariant& v : request.toList()) texts.append(v.toString());
  } else {
    texts.append(request.toString());
  }
  // Compact form keeps each request to a single line, so the newline added here separates
  // requests.
  return QJsonDocument(texts).toJson(QJsonDocument::Compact) + "\n";
}

QString WriteTranscript(const QString& path, const QVariantList& requests) {
  QByteArray lines;
  for (const QVariant& r : requests) lines += TranscriptLine(r);
  return WriteOutputFile(path, lines);
}

}  // namespace apps
