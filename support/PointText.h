// Reading the lines of a point file ("x , y , z", one point a line): the
// parsing that the scans (reading their points back) and the reports share.
// No Qt; the callers open the file under their own rules and say what a
// fault means to them.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/SafeFiles.h"

namespace support {

// X, Y, Z: the same type as ScanMath::Vector, the one point type of the
// scans and the reports (named here, below the geometry, by its layout).
using Point3 = std::array<double, 3>;

// A line that holds three numbers separated by commas, blanks (and a '+'
// before a number) allowed, into p; false for anything else.
bool ParsePointLine(std::string_view line, Point3& p);

struct PointReadResult {
  enum class Status {
    kRead,      // every line was a point (empty lines skipped)
    kBadLine,   // line `line` (from 1) is not a point; `text` holds it, cut to 80 characters
    kTooLarge,  // the file held more than the bound
    kReadError  // the system refused a read; `error` is its errno
  };
  Status status = Status::kRead;
  std::size_t line = 0;
  std::string text;
  int error = 0;
};

// Reads the points of the open file fd from where it stands into points
// (appended), through a window of a megabyte: the text is never in memory
// as a whole, which for a file of a million points would be 50 MB of fresh
// memory touched page by page. Stops at the first line that is no point
// (a line longer than the window is none) and at more than maxBytes (0: no
// bound). Calls yield after every `every`th point (never for 0). sizeHint
// (the file's size, 0 when not known) sizes the table once.
PointReadResult ReadPointLines(int fd, std::vector<Point3>& points, std::size_t sizeHint = 0,
                               std::size_t maxBytes = 0, std::size_t every = 0,
                               const std::function<void()>& yield = {});

// A point file read from its name: how the open went (opened: err and
// refusal; its descriptor is closed again), and, once it was opened, how
// the reading of its lines went (read, its line numbers counted after the
// header line when one was skipped).
struct PointFileRead {
  OpenedFile opened;
  PointReadResult read;
  std::size_t headerLines = 0;  // 1 when a header line was skipped
};

// Reads the points of the regular file at path (at most limit bytes, also
// when it grows while it is read; links as links says) into points. With
// header, a first line that is no point and starts with a letter (such as
// "X,Y,Z") is skipped.
PointFileRead ReadPointFileLines(const std::string& path, Links links, std::size_t limit, bool header,
                            std::vector<Point3>& points);

}  // namespace support
