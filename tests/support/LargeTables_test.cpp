// Large tables ask for large pages, and only for the whole large pages that
// lie inside them.
#include "support/LargeTables.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;

// Whether the kernel marked the mapping that holds address as advised for
// large pages ("hg" among its VmFlags).
bool AdvisedLarge(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return false;
}

class LargeTables : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    if (text.empty() || text.find("[never]") != std::string::npos) GTEST_SKIP() << "no large pages here";
    // Six large pages, the first of them on a large page's boundary.
    void* p = ::mmap(nullptr, 7 * kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    map_ = static_cast<char*>(p);
    const auto at = reinterpret_cast<std::uintptr_t>(map_);
    base_ = map_ + ((kLargePage - at % kLargePage) % kLargePage);
  }
  void TearDown() override {
    if (map_ != nullptr) ::munmap(map_, 7 * kLargePage);
  }
  char* map_ = nullptr;
  char* base_ = nullptr;
};

TEST_F(LargeTables, AdvisesTheWholeLargePagesInsideATable) {
  // A table from the middle of one large page to the middle of the fifth.
  support::AdviseLargePages(base_ + kLargePage / 2, 4 * kLargePage);
  EXPECT_FALSE(AdvisedLarge(base_)) << "the page where the table starts is not whole inside it";
  EXPECT_TRUE(AdvisedLarge(base_ + kLargePage));
  EXPECT_TRUE(AdvisedLarge(base_ + 4 * kLargePage - 1));
  EXPECT_FALSE(AdvisedLarge(base_ + 4 * kLargePage)) << "nor the page where it ends";
}

TEST_F(LargeTables, LeavesASmallTableAlone) {
  support::AdviseLargePages(base_, 2 * kLargePage - 1);
  EXPECT_FALSE(AdvisedLarge(base_));
  support::AdviseLargePages(nullptr, 8 * kLargePage);  // no table: nothing to advise
}

TEST(LargeTablesReserve, ReservesAndKeepsWhatTheTableHeld) {
  std::vector<double> table{1, 2, 3};
  support::ReserveLarge(table, std::size_t(1) << 20);
  EXPECT_GE(table.capacity(), std::size_t(1) << 20);
  EXPECT_EQ(table, (std::vector<double>{1, 2, 3}));
}

}  // namespace
