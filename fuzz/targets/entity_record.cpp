// An entity as a server announces it to its clients: the type name picked by the first input
// byte, the rest as the state bytes, built through the entity registry in a real world. What an
// entity reads it must write back as a record it reads whole.

#include <array>
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "entities/Entity.h"
#include "entities/EntityRegistry.h"
#include "entities/ItemEntity.h"
#include "entities/MiningRigEntity.h"
#include "items/ItemStack.h"
#include "world/SinglePlayerWorld.h"

using namespace quarrytide;

namespace {
const std::array<const char*, 3> typeNames { "main:player", ItemEntity::typeName, MiningRigEntity::typeName };

std::shared_ptr<Entity> create(size_t type, const uint8_t* data, size_t size)
{
    const std::shared_ptr<Entity> entity = entityRegistry.createEntity(fuzz::world(), typeNames[type], 77, data, size);
    if (!entity)
        crash("An entity kind is not registered");
    return entity;
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    std::vector<Bytes> seeds;
    for (size_t type = 0; type < typeNames.size(); ++type) {
        Bytes seed { static_cast<uint8_t>(type) };
        create(type, nullptr, 0)->serializeState(seed);
        seeds.push_back(seed);
    }
    ItemEntity item(world(), 5, { 1.5, 2.5, -3.0 }, { 0.0f, 0.5f, 1.0f }, ItemStack("main:copperDust", 9));
    Bytes valid { 1 };
    item.serializeState(valid);
    seeds.push_back(valid);
    // Inside the position, at the stack record's id and at its count.
    appendDamaged(seeds, valid, { 9, 1 + 36, 1 + 36 + 13 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t type = data[0] % typeNames.size();
    const std::shared_ptr<Entity> entity = create(type, nullptr, 0);
    if (!entity->deserializeState(data + 1, size - 1))
        return 0;
    fuzz::Bytes written;
    entity->serializeState(written);
    if (create(type, nullptr, 0)->deserializeState(written.data(), written.size()) != written.size())
        std::abort();
    return 0;
}
