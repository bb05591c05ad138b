#include "support/PointText.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>

#include "support/LargeTables.h"

namespace support {

namespace {

// Blanks around a number, and the carriage return of a CR LF line end.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// One number as the C locale reads it, a leading '+' allowed.
bool ParseNumber(std::string_view field, double& value) {
  field = Trimmed(field);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

constexpr std::size_t kWindow = std::size_t(1) << 20;
// A short line as the scans write it (three coordinates of a few digits):
// the file's size over it sizes the table for nearly every file at once,
// without reserving many times what a file of long lines needs.
constexpr std::size_t kShortLine = 24;

}  // namespace

bool ParsePointLine(std::string_view line, Point3& p) {
  std::size_t field = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = line.find(',', from);
    const std::string_view text = line.substr(from, comma == std::string_view::npos ? line.npos : comma - from);
    if (field >= 3 || !ParseNumber(text, p[field])) return false;
    ++field;
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return field == 3;
}

namespace {

// The common line, read in one pass: blanks, a number (a '+' before it
// allowed), blanks and a comma, three times, ending at the '\n' that `end`
// is known to hold. False for anything else; the caller then judges the
// line by ParsePointLine, which has the last word.
bool ReadLineFast(const char*& at, const char* end, Point3& p) {
  const char* c = at;
  for (int i = 0; i < 3; ++i) {
    while (IsSpace(*c)) ++c;
    if (*c == '+') ++c;
    const auto [stop, ec] = std::from_chars(c, end, p[std::size_t(i)]);
    if (ec != std::errc()) return false;
    c = stop;
    while (IsSpace(*c)) ++c;
    if (*c != (i < 2 ? ',' : '\n')) return false;
    ++c;
  }
  at = c;
  return true;
}

}  // namespace

PointReadResult ReadPointLines(int fd, std::vector<Point3>& points, std::size_t sizeHint, std::size_t maxBytes,
                               std::size_t every, const std::function<void()>& yield) {
  using Status = PointReadResult::Status;
  PointReadResult result;
  if (sizeHint > 0) ReserveLarge(points, points.size() + sizeHint / kShortLine + 1);
  // One window per thread, kept: a scan reads its files one after another.
  // One byte more than a read fills, for the '\n' that ends a last line.
  thread_local const std::unique_ptr<char[]> window(new char[kWindow + 1]);
  std::size_t total = 0;
  std::size_t carried = 0;  // the start of a line not yet ended, moved to the window's front
  bool end = false;
  while (!end) {
    const ssize_t n = ::read(fd, window.get() + carried, kWindow - carried);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = Status::kReadError;
      result.error = errno;
      return result;
    }
    total += static_cast<std::size_t>(n);
    if (maxBytes > 0 && total > maxBytes) {
      result.status = Status::kTooLarge;
      return result;
    }
    end = n == 0;
    std::size_t size = carried + static_cast<std::size_t>(n);
    // The whole lines in the window; at the end of the file the last line,
    // ended here so that every line ends alike.
    const char* const first = window.get();
    const char* last = end ? first + size : static_cast<const char*>(::memrchr(first, '\n', size));
    if (end && size > 0 && window[size - 1] != '\n') {
      window[size] = '\n';
      ++size;
      ++last;
    }
    const char* at = first;
    if (last != nullptr) {
      if (!end) ++last;  // past its '\n'
      while (at < last) {
        ++result.line;
        Point3 p{};
        const char* next = at;
        if (!ReadLineFast(next, last, p)) {
          const char* stop = static_cast<const char*>(std::memchr(at, '\n', std::size_t(last - at)));
          const std::string_view line = Trimmed(std::string_view(at, std::size_t(stop - at)));
          next = stop + 1;
          if (line.empty()) {
            at = next;
            continue;
          }
          if (!ParsePointLine(line, p)) {
            result.status = Status::kBadLine;
            result.text = std::string(line.substr(0, 80));
            return result;
          }
        }
        at = next;
        points.push_back(p);
        if (every > 0 && yield && points.size() % every == 0) yield();
      }
    }
    carried = size - std::size_t(at - first);
    if (carried == kWindow) {
      // No line of three numbers is a megabyte long.
      ++result.line;
      result.status = Status::kBadLine;
      result.text = std::string(std::string_view(first, carried).substr(0, 80));
      return result;
    }
    if (carried > 0) std::memmove(window.get(), at, carried);
  }
  result.line = 0;
  return result;
}

PointFileRead ReadPointFileLines(const std::string& path, Links links, std::size_t limit, bool header,
                            std::vector<Point3>& points) {
  PointFileRead result;
  result.opened = OpenRegularFile(path, links, limit);
  if (result.opened.err != 0 || result.opened.refusal != OpenedFile::Refusal::None) return result;
  const int fd = result.opened.fd;
  if (header) {
    // A header is a first line that is no point and starts with a letter.
    std::string first;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') first += c;
    Point3 probe;
    const auto letter = std::find_if(first.begin(), first.end(), [](char ch) { return ch != ' ' && ch != '\t'; });
    if (!ParsePointLine(first, probe) && letter != first.end() && std::isalpha(static_cast<unsigned char>(*letter))) {
      result.headerLines = 1;
    } else {
      ::lseek(fd, 0, SEEK_SET);
    }
  }
  result.read = ReadPointLines(fd, points, static_cast<std::size_t>(result.opened.size), limit);
  ::close(fd);
  result.opened.fd = -1;
  return result;
}

}  // namespace support
