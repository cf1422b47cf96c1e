// The mirrored array's growth rule, as a function of the capacity and the room wanted.
#include <cstdint>

#include <gtest/gtest.h>

#include "view/GPUMirroredArray.h"
#include "view/LightingStage.h"

namespace quarrytide {

// Checks a pure function from current capacity and wanted room to the new capacity, so it needs no
// device and allocates nothing.
TEST(GPUMirroredArrayGrowth, DoublesUpToTheLimitThenGrowsInSteps)
{
    struct Case {
        uint64_t capacity;
        uint64_t wanted;
        uint64_t grown;
    };
    // From 0x1000000 with 0x3000001 wanted, doubling reaches 0x2000000 and two steps of 0x1000000
    // reach 0x4000000. Wanting 5 at capacity 8 keeps 8.
    const Case cases[] = {
        { 0, 1, 1 },
        { 1, 2, 2 },
        { 2, 3, 4 },
        { 0, 5, 8 },
        { 8, 5, 8 },
        { 0x1800000, 0x2000001, 0x3000000 },
        { 0x1000000, 0x3000001, 0x4000000 },
        { 0x2000000, 0x2000001, 0x3000000 },
        { 0x3000000, 0x5000000, 0x5000000 },
        { 0x2000000, 0x5000001, 0x6000000 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GPUMirroredArray<LightingStage::LightSource>::grownCapacity(c.capacity, c.wanted), c.grown)
            << c.capacity << " to hold " << c.wanted;
    }
}

} // namespace quarrytide
