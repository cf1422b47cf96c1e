// A machine's file inside the world file (its own state and each component's), read into a fresh
// machine of one of the game's machine kinds in a real world: the first input byte picks the
// kind, the rest is the file. What a machine reads it must write back as a file it reads whole.

#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "blocks/IMachineBlock.h"
#include "machines/Machine.h"
#include "world/SinglePlayerWorld.h"

using namespace quarrytide;

namespace {
// Every machine kind of the game, in registration order.
const std::vector<IMachineBlock*>& machineKinds()
{
    static const std::vector<IMachineBlock*> kinds = [] {
        fuzz::registerGameKinds();
        std::vector<IMachineBlock*> found;
        blockRegistry.forEachBlock([&](Block& block) {
            if (auto* const kind = dynamic_cast<IMachineBlock*>(&block))
                found.push_back(kind);
        });
        if (found.empty() || found.size() > 256)
            crash("The machine kinds do not fit the fuzz input's first byte");
        return found;
    }();
    return kinds;
}

std::shared_ptr<Machine> freshMachine(size_t kind)
{
    return machineKinds()[kind]->initMachine(fuzz::world(), { 3, 5, 7 });
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    std::vector<Bytes> seeds;
    for (size_t kind = 0; kind < machineKinds().size(); ++kind) {
        Bytes seed { static_cast<uint8_t>(kind) };
        freshMachine(kind)->serializeMachineFile(seed);
        seeds.push_back(seed);
    }
    // The entry count, and the first entry's state length.
    appendDamaged(seeds, seeds.back(), { 1 + 3, 1 + 4 + 1 + 3 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t kind = data[0] % machineKinds().size();
    const std::shared_ptr<Machine> machine = freshMachine(kind);
    machine->deserializeMachineFile(data + 1, size - 1);
    fuzz::Bytes written;
    machine->serializeMachineFile(written);
    if (!freshMachine(kind)->deserializeMachineFile(written.data(), written.size()))
        std::abort();
    return 0;
}
