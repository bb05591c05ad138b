// The points of a scan's point file, and the file's text for a list of
// points, for the tests that hand a scan the points its controller read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "scan/PointFiles.h"

namespace scantest {

using Points = std::vector<std::array<double, 3>>;

// The lines of a point file holding these points, in the agent's format.
inline std::string Lines(const Points& points) {
  std::string text;
  for (const auto& p : points) text += scan::PointLine(p);
  return text;
}

}  // namespace scantest
