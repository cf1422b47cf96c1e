/*
 * Builds, encodes and decodes the record that identifies a world, and picks the picture for its
 * avatar. Encoding writes one flat sequence of fields; decoding reads it back in stages, so that a
 * foreign file, a file of another version and a damaged file each get their own error text. The
 * world type's settings stay undecoded bytes in the record until the type registered under the
 * stored id decodes them.
 */
#include "world/WorldIndex.h"

#include <algorithm>

#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "foundation/Version.h"
#include "storage/Serialization.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
// Five magic bytes, three version bytes and a 16-byte id: 5 + 3 + 16 = 24, with the id starting at
// offset 8.
constexpr size_t headerSize = 24;
const char* const corruptedText = "The windex.dat file is corrupted.";
} // namespace

const std::array<WorldAvatar, 8> worldAvatarList { WorldAvatar::Quarrytide, WorldAvatar::Blob, WorldAvatar::Zype,
    WorldAvatar::Frog, WorldAvatar::Tovik, WorldAvatar::Lumbrel, WorldAvatar::Diamond, WorldAvatar::Macerator };

Material& getWorldAvatarMaterial(WorldAvatar avatar)
{
    switch (avatar) {
    case WorldAvatar::Quarrytide:
        return Material::quarrytideAvatar;
    case WorldAvatar::Blob:
        return Material::blobAvatar;
    case WorldAvatar::Zype:
        return Material::zypeAvatar;
    case WorldAvatar::Frog:
        return Material::frogAvatar;
    case WorldAvatar::Tovik:
        return Material::tovikAvatar;
    case WorldAvatar::Lumbrel:
        return Material::lumbrelAvatar;
    case WorldAvatar::Diamond:
        return Material::diamondAvatar;
    case WorldAvatar::Macerator:
        return Material::maceratorAvatar;
    }
    // Reached for a value that no enumerator names, such as 8, which the uint8_t base type can
    // still hold.
    return Material::badAvatar;
}

WorldIndex WorldIndex::create(bool cheats, WorldAvatar avatar)
{
    WorldIndex index;
    index.id = UniqueID::generate();
    index.flags = cheats ? 1 : 0;
    index.avatar = avatar;
    return index;
}

// The order of the arguments is the file format: deserialize must read the same fields in the same
// order.
void WorldIndex::serialize(std::vector<uint8_t>& out) const
{
    serializeInto(out, magic, Version::ofThisBuild, id, flags, avatar, worldTypeId, settings, blockTable);
}

size_t WorldIndex::deserialize(const uint8_t* data, size_t length, std::string& error)
{
    if (length < 8 || !std::equal(magic.begin(), magic.end(), data)) {
        error = "This is not a Quarrytide world.";
        return 0;
    }
    Version fileVersion;
    SerialCodec<Version>::decode(data + magic.size(), length - magic.size(), fileVersion);
    // Only an exact match passes. The test comes before the one for the full header, so a 10-byte
    // file of another version is still refused by its version.
    if (fileVersion != Version::ofThisBuild) {
        error = formatString("This world is for version $+ (you have $+)", fileVersion, Version::ofThisBuild);
        return 0;
    }
    if (length < headerSize) {
        error = corruptedText;
        return 0;
    }
    SerialCodec<UniqueID>::decode(data + 8, length - 8, id);
    if (length == headerSize) {
        error = corruptedText;
        return 0;
    }
    // Qualified because the member function of the same name hides the free one. A result of 0
    // means that the body did not decode.
    const size_t used = quarrytide::deserialize(
        data + headerSize, length - headerSize, flags, avatar, worldTypeId, settings, blockTable);
    if (!used) {
        error = corruptedText;
        return 0;
    }
    return headerSize + used;
}

void WorldIndex::setSettings(const std::string& typeId, const WorldTypeSettings& typeSettings)
{
    worldTypeId = typeId;
    settings.clear();
    typeSettings.serialize(settings);
}

std::shared_ptr<WorldTypeSettings> WorldIndex::loadWorldTypeSettings(std::string& error) const
{
    const WorldType* type = worldTypeRegistry.getByID(worldTypeId);
    if (!type) {
        error = formatString("Invalid world type ID: $+", worldTypeId);
        return nullptr;
    }
    auto decoded = type->deserializeSettings(settings.data(), settings.size());
    if (!decoded)
        error = "Failed to decode the world type settings.";
    return decoded;
}

// A block's number is its position in the table, so air must enter an empty table before
// assignBlockIds adds other names.
void WorldIndex::syncBlockTable()
{
    if (blockTable.empty())
        blockTable.push_back("main:air");
    blockRegistry.assignBlockIds(blockTable);
}

std::string WorldIndex::getWorldTypeLabel() const
{
    if (const WorldType* type = worldTypeRegistry.getByID(worldTypeId))
        return type->getName();
    return formatString("Unknown type ($+)", worldTypeId);
}

void WorldIndex::generateNewID() { id = UniqueID::generate(); }

} // namespace quarrytide
