#pragma once
// The belt views of a world with the sprite nodes the client drew them in, under the lock that
// lets readers on other threads (entities walking over belts, the drawing) share them with the
// tick that advances them.

#include <cstdint>
#include <shared_mutex>
#include <unordered_map>

#include "machines/belts/BeltView.h"

namespace quarrytide {

struct BeltViewTable {
    std::unordered_map<uint64_t, BeltView> views;
    std::unordered_map<uint64_t, uint32_t> spriteIds;
    // Guards views and spriteIds.
    std::shared_mutex lock;
};

} // namespace quarrytide
