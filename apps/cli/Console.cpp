/*
 * Sends console output through one writer that flushes after each write. Once a write to standard
 * output fails with EPIPE, further standard output is dropped. Report text goes to standard output
 * or standard error according to a flag.
 */
#include "apps/cli/Console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace apps {

namespace {

// Set only when a write to standard output fails with EPIPE, and never cleared afterwards.
std::atomic<bool> stdoutClosed{false};

void WriteTo(FILE* to, const QByteArray& bytes, bool isStdout) {
  if (isStdout && stdoutClosed) return;
  // Cleared first so that errno after a failed write comes from this fwrite or fflush, not from an
  // older call.
  errno = 0;
  const bool ok = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to) ==
                      static_cast<size_t>(bytes.size()) &&
                  std::fflush(to) == 0;
  if (!ok) {
    if (isStdout && errno == EPIPE) stdoutClosed = true;
    // Clearing the stream's error flag keeps one failed write from marking the stream for later
    // writes.
    std::clearerr(to);
  }
}

}  // namespace

void WriteOut(const QString& text) { WriteTo(stdout, text.toLocal8Bit(), true); }
void WriteStandardOutput(const QByteArray& data) { WriteTo(stdout, data, true); }
void WriteErr(const QString& text) { WriteTo(stderr, text.toLocal8Bit(), false); }
bool StandardOutputClosed() { return stdoutClosed; }

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

namespace {
bool reportTextToStandardError = false;
}  // namespace

void SetReportTextToStandardError(bool toStandardError) { reportTextToStandardError = toStandardError; }

bool ReportTextToStandardError() { return reportTextToStandardError; }

void WriteReportText(const QString& text) {
  if (reportTextToStandardError)
    WriteErr(text);
  else
    WriteOut(text);
}

}  // namespace apps
