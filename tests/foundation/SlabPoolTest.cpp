#include "foundation/SlabPool.h"

#include <array>
#include <memory>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace quarrytide {
namespace {

struct Pooled {
    std::array<int, 16> values {};
};

} // namespace

// Under AddressSanitizer the memory of a dropped object stays watched, so that a use of it after
// its end is reported instead of reading whatever the next object put there.
TEST(SlabPool, ADroppedObjectIsWatchedByAddressSanitizer)
{
#if defined(__SANITIZE_ADDRESS__)
    auto object = std::allocate_shared<Pooled>(SlabAllocator<Pooled>());
    const Pooled* const address = object.get();
    EXPECT_FALSE(__asan_address_is_poisoned(address));
    object.reset();
    EXPECT_TRUE(__asan_address_is_poisoned(address));
#else
    GTEST_SKIP() << "a build without AddressSanitizer";
#endif
}

} // namespace quarrytide
