// What tracera prints: the report on standard output, messages on standard
// error. A standard output closed by its reader (tracera ... | head -1) is
// not an error: the run goes on and writes its files, and prints no more.
#pragma once

#include <QByteArray>
#include <QString>

namespace apps {

// Prints text on standard output (in the locale's encoding), unless it was
// closed.
void WriteOut(const QString& text);
// Writes bytes to standard output, unless it was closed.
void WriteStandardOutput(const QByteArray& data);
// Prints text on standard error.
void WriteErr(const QString& text);
// Where the text of a run's report goes: standard output, or standard error
// while standard output carries the JSON report alone ("--report -"). Set
// once a run starts.
void SetReportTextToStandardError(bool toStandardError);
bool ReportTextToStandardError();
// Prints text where the text of the report goes.
void WriteReportText(const QString& text);

// The two streams of a run, as the runners write them.
inline void Out(const QString& text) { WriteReportText(text); }
inline void Err(const QString& text) { WriteErr(text); }

// True once a write found standard output closed.
bool StandardOutputClosed();

// Makes a closed pipe an error of the write instead of a signal that ends
// the process. Called once at the start.
void IgnoreBrokenPipes();

}  // namespace apps
