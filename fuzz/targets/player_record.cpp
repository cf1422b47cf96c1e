// A player's stored state ("singleplayer.dat", a server's player files, the login reply) read
// into a fresh player of a real world; what a player reads it must write back as a record it
// reads whole.

#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "entities/Player.h"
#include "items/ItemStack.h"
#include "world/SinglePlayerWorld.h"

using namespace quarrytide;

namespace {
std::shared_ptr<Player> freshPlayer() { return std::make_shared<Player>(fuzz::world(), "main:player", 900, "fuzz"); }
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    std::vector<Bytes> seeds(1);
    freshPlayer()->serializeState(seeds.back());
    auto player = freshPlayer();
    player->setStackInSlot(0, ItemStack("main:ironIngot", 12));
    player->setStackInSlot(7, ItemStack("main:battery", 1));
    player->setStackInSlot(50, ItemStack("main:jetpack", 1));
    Bytes valid;
    player->serializeState(valid);
    seeds.push_back(valid);
    appendDamaged(seeds, valid, { 40, 60, 80 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::shared_ptr<Player> player = freshPlayer();
    if (!player->deserializeState(data, size))
        return 0;
    fuzz::Bytes written;
    player->serializeState(written);
    if (freshPlayer()->deserializeState(written.data(), written.size()) != written.size())
        std::abort();
    return 0;
}
