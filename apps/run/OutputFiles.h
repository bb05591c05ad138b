// The files a run writes at the user's request (transcript, plot, report):
// a regular file written in place of a regular file or at a free name, "-"
// for standard output, and nothing else. A device, a FIFO, a link or a
// folder at the name is refused, so that an output can never replace a
// system file or follow a link planted at its name; an output that names a
// point file of the run or another output is refused too.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace apps {

// A path as the system calls take it (the locale's file-name encoding).
QByteArray NativePath(const QString& path);

// The text of the error of the last system call that failed.
QString ErrnoText();

// "" when path may receive an output of option (e.g. "--transcript"), else
// the message. A path with a control character is refused.
QString CheckOutputPath(const QString& option, const QString& path);

// True when a and b name the same file: the same existing file, or the same
// absolute name.
bool SameFile(const QString& a, const QString& b);

// "" when the outputs (option and path pairs; empty paths ignored) name
// different files, none of them one of the protected files (the point
// files, the registry store); else the message.
QString CheckOutputsApart(const QList<QPair<QString, QString>>& outputs, const QStringList& protectedFiles);

// "" when every output (option and path pairs; empty paths ignored) may be
// written (CheckOutputPath) and they lie apart (CheckOutputsApart); else the
// message of the first check that fails.
QString CheckOutputs(const QList<QPair<QString, QString>>& outputs, const QStringList& protectedFiles);

// Writes data to path: standard output for "-"; else through a new file
// created beside it (never through a link) and renamed over the name, which
// must still be free or a regular file. Returns "" or the error.
QString WriteOutputFile(const QString& path, const QByteArray& data);

// True when the text holds a control character (a line break, a tab...).
bool HasControlCharacter(const QString& text);

}  // namespace apps
