/*
 * Asks the kernel for large pages over the whole 2 MiB-aligned pages inside a table, where madvise
 * offers MADV_HUGEPAGE.
 */
#include "support/LargeTables.h"

#include <sys/mman.h>

#include <cstdint>

namespace support {

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;

}  // namespace

void AdviseLargePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || bytes < 2 * kLargePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Rounds the start up and the end down to 2 MiB: start 0x100000 with 0x500000 bytes gives
  // 0x200000 to 0x600000, two whole pages.
  const std::uintptr_t from = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t to = (start + bytes) & ~(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace support
