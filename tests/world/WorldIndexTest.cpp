/*
 * Checks the record that describes a world, windex.dat: its byte layout, its round trip, the texts
 * for records it refuses, and the block table and avatar pictures that go with it. ByteWorldType
 * and ByteSettings form a world type with a single byte of settings, so one value can be followed
 * from setSettings through serialize and deserialize to loadWorldTypeSettings. The index keeps
 * only the type's id and the encoded settings; the type itself is looked up in worldTypeRegistry
 * when the settings are loaded, so it has to be registered by then. That registry and
 * blockRegistry are global and outlive a single test.
 */
#include "world/WorldIndex.h"
#include <algorithm>

#include <gtest/gtest.h>

#include "worldgen/WorldGenerator.h"

#include "TestWorld.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Material.h"
#include "foundation/Version.h"
#include "storage/Serialization.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

// A world type whose settings are one byte; a blob that starts with 0xFF cannot be decoded.
class ByteSettings : public WorldTypeSettings {
public:
    explicit ByteSettings(uint8_t value)
        : value(value)
    {
    }
    void serialize(std::vector<uint8_t>& out) const override { out.push_back(value); }
    // The tests here only store and decode settings, so no generator is needed.
    std::unique_ptr<WorldGenerator> makeWorldGenerator(LocalWorld&) const override { return nullptr; }
    uint8_t value;
};

class ByteWorldType : public WorldType {
public:
    // The text getWorldTypeLabel shows for a registered type; for an unknown id it shows the id
    // itself.
    std::string getName() const override { return "Byte"; }
    std::shared_ptr<WorldTypeSettings> deserializeSettings(const uint8_t* data, size_t length) const override
    {
        // The length is tested first, so an empty blob is refused before data[0] is read. Null is
        // how a type reports settings it cannot decode.
        if (length != 1 || data[0] == 0xFF)
            return nullptr;
        return std::make_shared<ByteSettings>(data[0]);
    }
};

// The vector starts out empty, so offsets into the result are offsets into the record.
Bytes encode(const WorldIndex& index)
{
    Bytes bytes;
    index.serialize(bytes);
    return bytes;
}
} // namespace

TEST(WorldIndex, EncodesMagicVersionIdFlagsAndAvatarFirst)
{
    WorldIndex index = WorldIndex::create(true, WorldAvatar::Frog);
    const Bytes bytes = encode(index);
    const Version& version = Version::ofThisBuild;
    // Stops the test before the ranges below could run past the end of a short record.
    ASSERT_GE(bytes.size(), 29u);
    // Five bytes of magic and three of version fill bytes 0 to 7; the 16 bytes of the id follow at
    // 8 to 23.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
        (Bytes { 'Q', 'T', 'I', 'D', 'W', version.major, version.minor, version.patch }));
    const UniqueID id = index.getID();
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 24), Bytes(id.bytes.begin(), id.bytes.end()));
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.end()),
        (Bytes { 1, 0, 0, 0, 3, 0, /* settings */ 0, 0, 0, 0, /* block table */ 0, 0, 0, 0 }));
    EXPECT_TRUE(index.areCheatsEnabled());
    EXPECT_FALSE(WorldIndex::create(false, WorldAvatar::Blob).areCheatsEnabled());
    // Each call to create draws a new id, even for worlds made alike.
    EXPECT_NE(WorldIndex::create(false, WorldAvatar::Blob).getID(), index.getID());
}

TEST(WorldIndex, RoundTripsEveryField)
{
    worldTypeRegistry.registerWorldType("test:byte", std::make_unique<ByteWorldType>());
    WorldIndex index = WorldIndex::create(false, WorldAvatar::Macerator);
    index.setSettings("test:byte", ByteSettings(42));
    index.getBlockTable() = { "main:air", "main:stone" };
    // The index was created without cheats, so the flag read back below can only come from this
    // call.
    index.enableCheats();
    Bytes bytes = encode(index);
    bytes.push_back(0xEE); // bytes after the block table are ignored

    WorldIndex decoded;
    std::string error;
    // The result is the number of bytes the record took, here all but the extra 0xEE. Zero means
    // the record was refused.
    EXPECT_EQ(decoded.deserialize(bytes.data(), bytes.size(), error), bytes.size() - 1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(decoded.getID(), index.getID());
    EXPECT_TRUE(decoded.areCheatsEnabled());
    EXPECT_EQ(decoded.getAvatar(), WorldAvatar::Macerator);
    EXPECT_EQ(decoded.getBlockTable(), (std::vector<std::string> { "main:air", "main:stone" }));
    EXPECT_EQ(decoded.getWorldTypeLabel(), "Byte");
    // The cast gives null both when loading failed and when the settings are of another class, so
    // the assertion has to come before the value is read.
    const auto settings = std::dynamic_pointer_cast<ByteSettings>(decoded.loadWorldTypeSettings(error));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->value, 42);
}

TEST(WorldIndex, RefusesForeignOldAndDamagedRecords)
{
    const Bytes good = encode(WorldIndex::create(false, WorldAvatar::Quarrytide));
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    Bytes older = good;
    // Byte 7 is the patch number, so 14 becomes 13 and the record reads as 0.0.13. Byte 5 below is
    // the major number, which turns 0.0.14 into 1.0.14.
    older[7] = static_cast<uint8_t>(Version::ofThisBuild.patch - 1);
    Bytes newer = good;
    newer[5] = static_cast<uint8_t>(Version::ofThisBuild.major + 1);
    Bytes foreign = good;
    foreign[0] = 'X';
    // The expected text depends on how far reading gets. Fewer than 8 bytes or a wrong magic is no
    // world at all, a whole header with another version names both versions, and only a record of
    // this version that ends too early is called corrupted. At 20 bytes the id is cut short; at 24
    // the record stops right after it.
    const Case cases[] = {
        { "seven bytes", Bytes(good.begin(), good.begin() + 7), "This is not a Quarrytide world." },
        { "foreign magic", foreign, "This is not a Quarrytide world." },
        { "one patch older", older, "This world is for version 0.0.13 (you have 0.0.14)" },
        { "newer", newer, "This world is for version 1.0.14 (you have 0.0.14)" },
        { "header only", Bytes(good.begin(), good.begin() + 20), "The windex.dat file is corrupted." },
        { "exactly 24 bytes", Bytes(good.begin(), good.begin() + 24), "The windex.dat file is corrupted." },
        { "block table cut short", Bytes(good.begin(), good.end() - 1), "The windex.dat file is corrupted." },
    };
    for (const Case& testCase : cases) {
        WorldIndex index;
        std::string error;
        EXPECT_EQ(index.deserialize(testCase.bytes.data(), testCase.bytes.size(), error), 0u) << testCase.what;
        EXPECT_EQ(error, testCase.error) << testCase.what;
    }

    // A record of 24 bytes has already replaced the id when it is found corrupted.
    WorldIndex index;
    std::string error;
    EXPECT_EQ(index.deserialize(good.data(), 24, error), 0u);
    UniqueID expected;
    // Bytes 8 to 23 are the id. A refused record can thus leave the index partly overwritten, so
    // its old contents must not be relied on after a result of 0.
    std::copy(good.begin() + 8, good.begin() + 24, expected.bytes.begin());
    EXPECT_EQ(index.getID(), expected);
}

TEST(WorldIndex, WorldTypeSettingsErrors)
{
    worldTypeRegistry.registerWorldType("test:byte", std::make_unique<ByteWorldType>());
    WorldIndex index;
    std::string error;
    // setSettings takes an id that no type is registered under; the error appears only when the
    // settings are loaded.
    index.setSettings("test:nothing", ByteSettings(1));
    EXPECT_EQ(index.loadWorldTypeSettings(error), nullptr);
    EXPECT_EQ(error, "Invalid world type ID: test:nothing");
    EXPECT_EQ(index.getWorldTypeLabel(), "Unknown type (test:nothing)");

    // The type is known this time, but ByteWorldType answers null for 0xFF, which becomes the
    // decoding error.
    index.setSettings("test:byte", ByteSettings(0xFF));
    EXPECT_EQ(index.loadWorldTypeSettings(error), nullptr);
    EXPECT_EQ(error, "Failed to decode the world type settings.");
}

TEST(WorldIndex, SyncBlockTableKeepsAirFirstAndKnownPositions)
{
    // The registry is the program's global one, which other tests fill as well.
    registerTestBlocks(1);
    kindsOnce::registerBlockOnce<PlainBlock>("main:indexStone", 1.5f);
    kindsOnce::registerBlockOnce<PlainBlock>("main:indexDirt", 0.5f);
    std::vector<std::string> registered;
    blockRegistry.forEachBlock([&](Block& block) {
        // Air is left out because the table puts it first wherever the registry has it; the other
        // blocks are expected in the registry's own order.
        if (block.getId() != "main:air")
            registered.push_back(block.getId());
    });
    const auto count = [](const std::vector<std::string>& table, const std::string& name) {
        return std::count(table.begin(), table.end(), name);
    };

    WorldIndex fresh;
    fresh.syncBlockTable();
    std::vector<std::string> expected { "main:air" };
    expected.insert(expected.end(), registered.begin(), registered.end());
    EXPECT_EQ(fresh.getBlockTable(), expected);
    // A second sync finds every block already listed and must change nothing.
    fresh.syncBlockTable();
    EXPECT_EQ(fresh.getBlockTable(), expected);

    WorldIndex old;
    // No block is registered as main:retired, yet its entry has to stay, or main:indexDirt would
    // move from position 2 to 1.
    old.getBlockTable() = { "main:air", "main:retired", "main:indexDirt" };
    old.syncBlockTable();
    const std::vector<std::string>& table = old.getBlockTable();
    // The three old entries stay and each registered block except main:indexDirt, already listed,
    // is appended: 3 + registered - 1.
    ASSERT_EQ(table.size(), 2 + registered.size());
    EXPECT_EQ(std::vector<std::string>(table.begin(), table.begin() + 3),
        (std::vector<std::string> { "main:air", "main:retired", "main:indexDirt" }));
    EXPECT_EQ(count(table, "main:indexDirt"), 1);
    EXPECT_EQ(count(table, "main:indexStone"), 1);
    EXPECT_EQ(count(table, "main:air"), 1);
}

TEST(WorldIndex, AvatarPictures)
{
    EXPECT_EQ(worldAvatarList.size(), 8u);
    // Each avatar stands in the list at the position of its own number, so a list index and an
    // enum value can be used for one another.
    for (size_t i = 0; i < worldAvatarList.size(); ++i)
        EXPECT_EQ(static_cast<size_t>(worldAvatarList[i]), i);
    EXPECT_EQ(&getWorldAvatarMaterial(WorldAvatar::Quarrytide), &Material::quarrytideAvatar);
    EXPECT_EQ(&getWorldAvatarMaterial(WorldAvatar::Lumbrel), &Material::lumbrelAvatar);
    EXPECT_EQ(&getWorldAvatarMaterial(static_cast<WorldAvatar>(6)), &Material::diamondAvatar);
    EXPECT_EQ(&getWorldAvatarMaterial(static_cast<WorldAvatar>(7)), &Material::maceratorAvatar);
    // The eight avatars are numbered 0 to 7, so 8 is the first number without a picture. It and
    // the largest byte value, 255, both get the bad avatar picture.
    EXPECT_EQ(&getWorldAvatarMaterial(static_cast<WorldAvatar>(8)), &Material::badAvatar);
    EXPECT_EQ(&getWorldAvatarMaterial(static_cast<WorldAvatar>(255)), &Material::badAvatar);
}

} // namespace quarrytide
