/*
 * Writes a transcript of posted requests as JSON Lines. Each request becomes one compact JSON
 * array of strings plus a newline. WriteTranscript writes them in order through QSaveFile, so the
 * target file is replaced only when commit succeeds.
 */
#include "apps/Transcript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace apps {

QByteArray TranscriptLine(const QVariant& request) {
  QJsonArray texts;
  // A list or string list is spread into its elements; any other variant becomes a one-element
  // array, e.g. "CQ" gives ["CQ"].
  if (request.metaType().id() == QMetaType::QVariantList || request.metaType().id() == QMetaType::QStringList) {
    for (const QVariant& v : request.toList()) texts.append(v.toString());
  } else {
    texts.append(request.toString());
  }
  return QJsonDocument(texts).toJson(QJsonDocument::Compact) + "\n";
}

QString WriteTranscript(const QString& path, const QVariantList& requests) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return QString("cannot write %1: %2").arg(path, file.errorString());
  for (const QVariant& r : requests) file.write(TranscriptLine(r));
  // Returns an empty string on success. If the commit fails, the file that was already at the path
  // stays as it was.
  if (!file.commit()) return QString("cannot write %1: %2").arg(path, file.errorString());
  return {};
}

}  // namespace apps
