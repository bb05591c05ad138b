// The transcript of a run: every request the agent posted to the host, one
// JSON array of command texts per line, in posting order. A single command
// is an array of one text; a batch is the array of its texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace apps {

// The line of one request (a text or a list of texts), with its "\n".
QByteArray TranscriptLine(const QVariant& request);

// Writes the lines of requests to path (as the output rules of
// OutputFiles.h say; "-" is standard output); returns "" or the error.
QString WriteTranscript(const QString& path, const QVariantList& requests);

}  // namespace apps
