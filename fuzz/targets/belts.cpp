// The belt file "belts.dat": the belt records of a world, with their item stacks, against the
// game's item kinds. What decodes must encode and decode again to the same belts, and the belt
// geometry that a world works out for each loaded belt must hold for any belt that decodes.

#include <cstdlib>

#include "FuzzSupport.h"
#include "items/ItemStack.h"
#include "machines/belts/Belt.h"
#include "machines/belts/BeltManager.h"
#include "machines/belts/BeltView.h"

using namespace quarrytide;

namespace fuzz_belts {
std::shared_ptr<Belt> makeBelt(glm::ivec3 start, Side direction, uint32_t length, uint32_t time)
{
    auto belt = std::make_shared<Belt>();
    belt->start = start;
    belt->direction = direction;
    belt->length = length;
    belt->time = time;
    belt->operational = true;
    return belt;
}
} // namespace fuzz_belts

std::vector<fuzz::Bytes> fuzz::seeds()
{
    registerGameKinds();
    std::vector<std::shared_ptr<Belt>> belts { fuzz_belts::makeBelt({ 1, 2, 3 }, Side::East, 4, 7),
        fuzz_belts::makeBelt({ -5, 0, 64 }, Side::North, 1, UINT32_MAX - 2) };
    belts[0]->items.push_back({ 0, ItemStack("main:ironIngot", 1) });
    belts[0]->items.push_back({ 8, ItemStack("main:battery", 1) });
    belts[1]->items.push_back({ 3, ItemStack("main:stick", 1) });
    Bytes valid;
    BeltManager::encodeBelts(valid, belts);
    std::vector<Bytes> seeds { valid };
    // The belt count, the first belt's direction, length and item count.
    appendDamaged(seeds, valid, { 3, 4 + 12, 4 + 12 + 4 + 1 + 4, 4 + 12 + 4 + 1 + 4 + 4 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::registerGameKinds();
    std::vector<std::shared_ptr<Belt>> belts;
    if (!BeltManager::decodeBelts(data, size, belts))
        return 0;
    for (const auto& belt : belts) {
        belt->getEndPos();
        belt->getBlockOffset(belt->start);
        belt->getWeight();
        getBeltViewBox(*belt);
        for (const Belt::Element& element : belt->items)
            getBeltItemPosition(*belt, element);
    }
    fuzz::Bytes encoded;
    BeltManager::encodeBelts(encoded, belts);
    std::vector<std::shared_ptr<Belt>> again;
    if (BeltManager::decodeBelts(encoded.data(), encoded.size(), again) != encoded.size()
        || again.size() != belts.size())
        std::abort();
    for (size_t i = 0; i < belts.size(); ++i) {
        if (again[i]->start != belts[i]->start || again[i]->length != belts[i]->length
            || again[i]->items.size() != belts[i]->items.size())
            std::abort();
    }
    return 0;
}
