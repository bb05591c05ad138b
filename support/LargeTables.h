// Large tables of points and their memory. A scan of a million points keeps
// tables of tens of megabytes that are filled once; in small pages each is
// thousands of page faults, and on a virtual machine every fault is a trap.
// Advising large pages for such a table makes it a few dozen faults. Only
// advice: where the system has no large pages nothing changes.
#pragma once

#include <cstddef>
#include <vector>

namespace support {

// Asks for large pages for the whole large pages that lie inside
// [data, data + bytes); nothing for a table smaller than two of them.
void AdviseLargePages(const void* data, std::size_t bytes);

// v.reserve(n), advising large pages when the table was made anew.
template <class Vector>
void ReserveLarge(Vector& v, std::size_t n) {
  const std::size_t before = static_cast<std::size_t>(v.capacity());
  v.reserve(n);
  const auto after = static_cast<std::size_t>(v.capacity());
  if (after != before) AdviseLargePages(v.data(), after * sizeof(*v.data()));
}

// A table of n value-initialised elements, in large pages when it is large.
template <class T>
std::vector<T> LargeTable(std::size_t n) {
  std::vector<T> v;
  ReserveLarge(v, n);
  v.resize(n);
  return v;
}

}  // namespace support
