// A page lookup that finds nothing must not touch the heap: the shell tries up to four keys per
// request, and most misses are on that path. This binary counts every operator new.
#include "src/context/app_assets.hpp"
#include "src/context/built_in_pages.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace glintmere {
namespace {

std::size_t allocations_during_get(const AppAssets& assets, std::string_view key) {
  const std::size_t before = allocations.load();
  const bool found = assets.get(key).has_value();
  const std::size_t count = allocations.load() - before;
  EXPECT_EQ(found, count != 0) << key;
  return count;
}

TEST(AppAssetsAllocation, AMissAllocatesNothing) {
  const AppAssets assets(built_in_pages);
  for (std::string_view key : {"/settings", "settings", "/Index.html", "/index.htmlx", "", "/",
                               "/index.html.html", "/index.html/index.html"})
    EXPECT_EQ(allocations_during_get(assets, key), 0u) << key;
}

TEST(AppAssetsAllocation, AHitAllocatesItsBuffer) {
  const AppAssets assets(built_in_pages);
  // The counter is live: a found page does allocate, for the buffer handed to the caller.
  EXPECT_GT(allocations_during_get(assets, "index.html"), 0u);
}

}  // namespace
}  // namespace glintmere
