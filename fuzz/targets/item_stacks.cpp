// A list of item stack records, as inventories, machines and belts store them, with every item
// kind of the game registered. What decodes must encode and decode again to stacks of the same
// kinds and counts. States may change on the way: a damaged state reads as the kind's zero value,
// which need not encode to itself (a block item's empty block name reads back as air).

#include <cstdlib>

#include "FuzzSupport.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    registerGameKinds();
    std::vector<ItemStack> stacks;
    itemRegistry.getAllStacks(stacks);
    std::vector<Bytes> seeds;
    Bytes all;
    serializeInto(all, stacks);
    seeds.push_back(all);
    for (size_t i = 0; i < stacks.size(); i += 7) {
        Bytes one;
        serializeInto(one, std::vector<ItemStack> { stacks[i] });
        seeds.push_back(one);
    }
    // A count that the bytes cannot hold, and a cut record.
    appendDamaged(seeds, all, { 3, 6 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::registerGameKinds();
    std::vector<ItemStack> stacks;
    if (!deserialize(data, size, stacks))
        return 0;
    fuzz::Bytes encoded;
    serializeInto(encoded, stacks);
    std::vector<ItemStack> again;
    if (deserialize(encoded.data(), encoded.size(), again) != encoded.size() || again.size() != stacks.size())
        std::abort();
    for (size_t i = 0; i < stacks.size(); ++i) {
        if (again[i].item != stacks[i].item || again[i].count != stacks[i].count)
            std::abort();
    }
    return 0;
}
