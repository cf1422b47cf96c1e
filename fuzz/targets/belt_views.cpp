// The belt view table that a client takes from its server at login and in view updates: a count,
// then per view its id, the belt record and the running byte.

#include "FuzzSupport.h"
#include "items/ItemStack.h"
#include "machines/belts/BeltView.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    registerGameKinds();
    std::unordered_map<uint64_t, BeltView> views;
    BeltView& first = views[17];
    first.belt.start = { 4, 4, 4 };
    first.belt.direction = Side::South;
    first.belt.length = 3;
    first.belt.items.push_back({ 5, ItemStack("main:copperIngot", 1) });
    first.running = true;
    BeltView& second = views[UINT64_MAX];
    second.belt.direction = Side::Top;
    Bytes valid;
    encodeBeltViewTable(valid, views);
    std::vector<Bytes> seeds { valid };
    appendDamaged(seeds, valid, { 3, 4 + 8 + 12 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::registerGameKinds();
    std::unordered_map<uint64_t, BeltView> views;
    decodeBeltViewTable(data, size, views);
    for (auto& [id, view] : views) {
        // What the client does with each view it holds: move it on and ask where its items are.
        for (int tick = 0; tick < 8; ++tick)
            view.advance();
        getBeltViewBox(view.belt);
        getBeltAnimationState(view);
        for (const Belt::Element& element : view.belt.items)
            getBeltItemPosition(view.belt, element);
    }
    return 0;
}
