/*
 * Checks how a player's state is written and read back, byte by byte. A test builds a record by
 * hand or takes one from a player, feeds it to deserializeState and compares the returned length
 * with the length offered. A return of 0 means failure, but fields read before the failing point
 * may already have been applied, and several tests rely on that. Because the order is fixed part,
 * slots, name, avatar, progress, crouching byte and pins, cutting a record at a known offset makes
 * the reader stop in a chosen field. Pin lists and permission bits are also tested alone.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/PlayerFixture.h"
#include "items/ItemTestKinds.h"

namespace quarrytide {

using namespace playerTest;
using itemTest::kinds;

namespace {
class PlayerState : public ::testing::Test {
protected:
    // Runs after world and player are built and before the test body, so the item kinds exist by
    // the time a record names one.
    PlayerState() { kinds(); }

    static std::vector<uint8_t> recordOf(Player& player)
    {
        std::vector<uint8_t> record;
        player.serializeState(record);
        return record;
    }

    // The fixed part of a record: position, velocity, pitch and yaw.
    static std::vector<uint8_t> fixedPart(glm::dvec3 position)
    {
        // Takes 24 + 12 + 4 + 4 = 44 bytes whatever the position, so one fixed part can be copied
        // over the start of another record.
        return serialize(position, glm::vec3(0.25f, -0.5f, 1.0f), 0.5f, 1.5f);
    }

    // A record whose slots are count stacks of sticks, the rest that of a fresh player named "x".
    static std::vector<uint8_t> recordWithSlots(uint32_t count)
    {
        std::vector<uint8_t> record = fixedPart({ 1.0, 2.0, 3.0 });
        // The vector is written as a 32-bit count and then its stacks, so count may differ from
        // the player's own number of slots.
        serializeInto(record, std::vector<ItemStack>(count, ItemStack(kinds().stick, 3)), std::string("x"));
        // The explicit length of 4 keeps the zero byte; converted from the bare literal, the
        // string would end after "VSP".
        const std::string magic("VSP\0", 4);
        record.insert(record.end(), magic.begin(), magic.end());
        // Three zero sizes, no progress, not crouching, no pins.
        record.insert(record.end(), 12 + 4 + 1 + 4, 0);
        return record;
    }

    // Must stay above player, which is initialised from it; members are destroyed in reverse
    // order, so the player pointer is released before the world.
    BlockWorld world;
    std::shared_ptr<Player> player = world.addPlayer(glm::dvec3(0.0));
};
} // namespace

TEST_F(PlayerState, AFreshPlayerWritesZerosEmptySlotsItsNameAnEmptyAvatarAndEmptyLists)
{
    // The 44 zeros are the fixed part of a player at rest at the origin. After the slot count,
    // each of the 54 empty stacks takes a single zero byte.
    std::vector<uint8_t> expected(44, 0);
    serializeInto(expected, uint32_t { 54 });
    expected.insert(expected.end(), 54, 0);
    // Eleven bytes: "tester" with its closing zero makes 7, the avatar's magic 4. The length is
    // given because the text has zeros inside it.
    const std::string tail("tester\0VSP\0", 11);
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected.insert(expected.end(), 12 + 4 + 1 + 4, 0);
    EXPECT_EQ(recordOf(*player), expected);

    // This player starts at 5, so a position of 0 afterwards can only have come from the record.
    BlockWorld other;
    const auto restored = other.addPlayer(glm::dvec3(5.0));
    EXPECT_EQ(restored->deserializeState(expected.data(), expected.size()), expected.size());
    EXPECT_EQ(restored->position, glm::dvec3(0.0));
}

TEST_F(PlayerState, SlotRecordsArePaddedOrCutToFiftyFour)
{
    for (const uint32_t count : { 30u, 60u }) {
        SCOPED_TRACE(count);
        const std::vector<uint8_t> record = recordWithSlots(count);
        // Equality with the full size shows that surplus stacks are consumed as well: of 60
        // records the last six are read past, otherwise the name would be looked for in the wrong
        // place.
        EXPECT_EQ(player->deserializeState(record.data(), record.size()), record.size());
        ASSERT_EQ(player->slots.size(), 54u);
        // For 30 stacks, slots 0 to 29 hold 3 sticks and 30 to 53 are empty; for 60 all 54 are
        // filled.
        const size_t filled = std::min<size_t>(count, 54);
        for (size_t slot = 0; slot < 54; ++slot)
            EXPECT_EQ(player->slots[slot].count, slot < filled ? 3 : 0) << slot;
    }
}

TEST_F(PlayerState, ADamagedStackRecordKeepsTheStacksBeforeIt)
{
    // Slot 0 lies before the damage and must be overwritten, slot 4 lies behind it and must
    // survive, so the two bricks show where reading stopped.
    player->slots[0] = ItemStack(kinds().brick, 9);
    player->slots[4] = ItemStack(kinds().brick, 8);
    std::vector<uint8_t> record = fixedPart({ 1.0, 2.0, 3.0 });
    serializeInto(record, uint32_t { 54 }, ItemStack(kinds().stick, 3), ItemStack(), ItemStack(kinds().stick, 5));
    // The fourth record announces more state bytes than follow.
    serializeInto(record, std::string("main:stick"), uint8_t { 0 }, uint32_t { 0x00FFFFFF });
    // The stack claims 0x00FFFFFF state bytes, about 16 million, and only these 40 follow.
    record.insert(record.end(), 40, 0);

    // The result is 0 although position and slots 0 to 2 have changed: a failed read does not roll
    // back what it already applied.
    EXPECT_EQ(player->deserializeState(record.data(), record.size()), 0u);
    ASSERT_EQ(player->slots.size(), 54u);
    EXPECT_EQ(player->position, glm::dvec3(1.0, 2.0, 3.0));
    EXPECT_EQ(player->slots[0].count, 3);
    EXPECT_TRUE(player->slots[1].isEmpty());
    EXPECT_EQ(player->slots[2].count, 5);
    // From the damaged record on, the slots keep what they held.
    EXPECT_EQ(player->slots[4].item, &kinds().brick);
    EXPECT_EQ(player->slots[4].count, 8);
}

TEST_F(PlayerState, ARecordCutInsideTheAvatarKeepsTheFieldsBeforeIt)
{
    // Eight voxels of 4 bytes behind a 16-byte header make an avatar of 48 bytes, long enough to
    // be cut in its middle.
    player->avatar.clear({ 2, 2, 2 });
    player->position = { 7.0, 8.0, 9.0 };
    player->slots[5] = ItemStack(kinds().brick, 4);
    player->name = "someone";
    player->pitch = 0.75f;
    std::vector<uint8_t> record = recordOf(*player);
    const std::string magic("VSP\0", 4);
    // The offset of the first "VSP\0" in the record, found by search because the slots and the
    // name before it vary in length.
    const size_t avatarStart
        = static_cast<size_t>(std::search(record.begin(), record.end(), magic.begin(), magic.end()) - record.begin());
    ASSERT_EQ(std::memcmp(record.data() + avatarStart, "VSP", 4), 0);

    BlockWorld other;
    const auto restored = other.addPlayer(glm::dvec3(0.0));
    restored->avatar.clear({ 1, 1, 1 });
    // Twenty bytes cover the avatar's header and one of its eight voxels, so the name is complete
    // and the avatar is not.
    EXPECT_EQ(restored->deserializeState(record.data(), avatarStart + 20), 0u);
    EXPECT_EQ(restored->position, glm::dvec3(7.0, 8.0, 9.0));
    EXPECT_EQ(restored->pitch, 0.75f);
    EXPECT_EQ(restored->slots[5].count, 4);
    EXPECT_EQ(restored->name, "someone");
}

// The avatar fails on a side above 64 (keeping the old one) and when nothing follows it; the
// crouching byte fails when nothing follows it, but any non-zero value stands for crouching.
TEST_F(PlayerState, TheAvatarAndTheCrouchingByteFollowTheirOwnRules)
{
    player->avatar.clear({ 3, 1, 1 });
    std::vector<uint8_t> tooLong = fixedPart({ 1.0, 1.0, 1.0 });
    serializeInto(tooLong, std::vector<ItemStack>(), std::string("x"), std::array<uint8_t, 4> { 'V', 'S', 'P', 0 },
        glm::uvec3(65, 1, 1));
    // Supplies all 65 voxels and the 9 bytes that would follow them, so the length is right and
    // the side of 65 is the only reason left to fail.
    tooLong.insert(tooLong.end(), 65 * 4 + 9, 0);
    EXPECT_EQ(player->deserializeState(tooLong.data(), tooLong.size()), 0u);
    EXPECT_EQ(player->avatar.getSize(), glm::ivec3(3, 1, 1));

    std::vector<uint8_t> record = recordWithSlots(0);
    // The last 9 bytes are 4 of progress, 1 for crouching and 4 of pin count, so this offset lies
    // just behind the avatar.
    const size_t avatarEnd = record.size() - 9;
    EXPECT_EQ(player->deserializeState(record.data(), avatarEnd), 0u);
    // Five from the end is the crouching byte, in front of the 4-byte pin count.
    record[record.size() - 5] = 7;
    // The record now ends right after the crouching byte. The read fails for want of a pin count,
    // yet crouching has already been set.
    EXPECT_EQ(player->deserializeState(record.data(), record.size() - 4), 0u);
    EXPECT_TRUE(player->isCrouching());
    EXPECT_EQ(player->deserializeState(record.data(), record.size()), record.size());
    EXPECT_TRUE(player->isCrouching());
}

TEST_F(PlayerState, APinListOfNoPinsIsFourBytesAndAFailedOneLeavesTheList)
{
    // Starts with a pin in the list, so that reading an empty list has something to remove.
    std::vector<Player::MapPin> pins { { "home", { 3, -7 }, true, {} } };
    const std::vector<uint8_t> empty = serialize(std::vector<Player::MapPin>());
    ASSERT_EQ(empty.size(), 4u);
    EXPECT_EQ(deserialize(empty.data(), empty.size(), pins), 4u);
    EXPECT_TRUE(pins.empty());

    // Refilled because the read above emptied it; the failing reads below need contents that could
    // be lost.
    pins = { { "home", { 3, -7 }, true, {} } };
    const std::vector<Player::MapPin> before = pins;
    std::vector<uint8_t> two = serialize(std::vector<Player::MapPin> {
        { "a", { 1, 2 }, false, {} }, { "b", { 3, 4 }, true, { 1, 2, 3, 4, 5, 6, 7, 8 } } });
    // Tries each proper prefix, from no bytes at all to one byte short, so a cut in any field of
    // either pin is covered.
    for (size_t length = 0; length < two.size(); ++length)
        EXPECT_EQ(deserialize(two.data(), length, pins), 0u) << length;
    EXPECT_EQ(pins, before);
    // A count no input could hold, with bit 31 clear or set.
    for (const uint32_t count : { 0x7FFFFFFFu, 0x80000001u }) {
        // Only the 4-byte count is given, so the reader must refuse it from the input's length
        // instead of reserving room for two billion pins.
        const std::vector<uint8_t> huge = serialize(count);
        EXPECT_EQ(deserialize(huge.data(), huge.size(), pins), 0u);
    }
    EXPECT_EQ(pins, before);
    EXPECT_EQ(deserialize(two.data(), two.size(), pins), two.size());
    EXPECT_EQ(pins[1].reserved[7], 8);
}

// From a damaged file or a hostile peer: a position beyond the world's range is refused whole
// (the player keeps its own, not a clamped one in a far chunk); a name longer than any login
// carries is cut, from a record as from a login.
TEST_F(PlayerState, FarPositionsAreRefusedAndLongNamesCut)
{
    // The first value is 2 to the power of 30, which is itself already out of range; the last one
    // covers the negative side.
    for (const double far : { 1073741824.0, 2e9, 1e12, -1e300 }) {
        SCOPED_TRACE(far);
        // Set again on each pass, so the check below compares with a known position and not with
        // what an earlier pass left.
        player->position = { 5.0, 6.0, 7.0 };
        std::vector<uint8_t> record = recordWithSlots(0);
        const std::vector<uint8_t> fixed = fixedPart({ 1.0, far, 3.0 });
        // Replaces just the 44 leading bytes; the rest stays well formed, so the position alone
        // causes the failure.
        std::copy(fixed.begin(), fixed.end(), record.begin());
        EXPECT_EQ(player->deserializeState(record.data(), record.size()), 0u);
        EXPECT_EQ(player->position, glm::dvec3(5.0, 6.0, 7.0));
    }

    const std::string longName(100000, 'n');
    std::vector<uint8_t> record = fixedPart({ 1.0, 2.0, 3.0 });
    serializeInto(record, std::vector<ItemStack>(), longName);
    const std::string magic("VSP\0", 4);
    record.insert(record.end(), magic.begin(), magic.end());
    record.insert(record.end(), 12 + 4 + 1 + 4, 0);
    // The full size is returned, so the name is consumed to its end although only its front is
    // kept; otherwise the avatar would be read from the middle of the name.
    EXPECT_EQ(player->deserializeState(record.data(), record.size()), record.size());
    EXPECT_EQ(player->name, longName.substr(0, Player::maxNameLength));
    EXPECT_EQ(Player(world, "main:player", 3, longName).name.size(), Player::maxNameLength);
    EXPECT_EQ(Player(world, "main:player", 4, "tester").name, "tester");
}

TEST_F(PlayerState, PermissionNumbersWrapAtSixtyFour)
{
    // Only bit 5 is set here. Number 69 wraps to 69 - 64 = 5 and is granted, 68 wraps to 4 and is
    // not.
    player->permissions.setBits(uint64_t(1) << 5);
    EXPECT_TRUE(player->hasPermission(static_cast<UserPermission>(64 + 5)));
    EXPECT_TRUE(player->hasPermission(UserPermission::Noclip));
    EXPECT_FALSE(player->hasPermission(static_cast<UserPermission>(64 + 4)));
}

} // namespace quarrytide
