// The point files read back: any file content gives points or raises the
// reader's error. The reader takes the same points, and stops at the same
// line, as the plain rule applied line by line: one line at a time, cut at
// '\n', blanks around it dropped, empty lines skipped.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "scan/PointFiles.h"
#include "support/PointText.h"
#include "support/RuntimeError.h"

namespace {

struct Reference {
  std::vector<support::Point3> points;
  std::size_t badLine = 0;  // 0: every line a point
};

Reference ReadByTheRule(std::string_view text) {
  Reference r;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    support::Point3 p{};
    if (!support::ParsePointLine(line, p)) {
      r.badLine = number;
      return r;
    }
    r.points.push_back(p);
  }
  return r;
}

bool Same(const support::Point3& a, const support::Point3& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (a[i] != b[i] && !(a[i] != a[i] && b[i] != b[i])) return false;  // NaN reads as NaN
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnsureApplication();
  fuzz::WriteDefaultStore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString path = fuzz::InstallDir() + QStringLiteral("/tmpScanData.csv");
  fuzz::WriteFile(path, fuzz::Bytes(data, size));
  try {
    (void)scan::ReadPointFile(path.toStdString());
    int calls = 0;
    (void)scan::ReadPointFile(path.toStdString(), 3, [&calls] { ++calls; });
  } catch (const support::RuntimeError&) {
  }

  const int fd = ::open(path.toStdString().c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::vector<support::Point3> points;
  const support::PointReadResult read = support::ReadPointLines(fd, points, size);
  ::close(fd);
  const Reference expected = ReadByTheRule(std::string_view(reinterpret_cast<const char*>(data), size));
  const bool bad = read.status == support::PointReadResult::Status::kBadLine;
  if (bad != (expected.badLine != 0) || (bad && read.line != expected.badLine)) std::abort();
  if (points.size() != expected.points.size()) std::abort();
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!Same(points[i], expected.points[i])) std::abort();
  }
  return 0;
}
