/*
 * Exercises a chunk's block storage, its network payload, its grid file and the end of its
 * loading. Block ids are held in one of three modes: empty, where all is air; palette, where
 * packed entries index a list of up to 128 ids; and raw, where the entries are the ids themselves.
 * Most storage tests write blocks into a chunk that is still loading and compare the palette, the
 * entry width or the serialized bytes, because two chunks with equal blocks can still differ in
 * these. The last tests cover saving and the functions that wait for a load.
 */
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "storage/DataUpdatePlanner.h"
#include "support/CaptureStdout.h"
#include "world/ChunkDataPayload.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
// A chunk whose load has not ended, owned by its world's grid for as long as the handle lives.
struct LoadingChunk {
    // The comma operator clears the flag before the request is made; in the other order the chunk
    // would already be loaded. The flag stays cleared, so later requests to the same world do not
    // load at once either.
    explicit LoadingChunk(TestWorld& world, glm::ivec3 base = { 0, 0, 0 })
        : handle((world.loadChunksAtOnce = false, world.requestChunk(base, nullptr, 0.0f)))
    {
    }
    Chunk& operator*() const { return *handle; }
    Chunk* operator->() const { return handle.operator->(); }
    ChunkHandle handle;
};

void forEachPosition(const std::function<void(glm::ivec3)>& function)
{
    // Runs x fastest and z slowest, which is the order of localIndex: z * 256 + y * 16 + x. Tests
    // that depend on the order in which ids enter the palette rely on this.
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                function({ x, y, z });
}

std::vector<uint8_t> gridBytes(const Chunk& chunk)
{
    std::vector<uint8_t> bytes;
    chunk.serializeGrid(bytes);
    return bytes;
}

// Overwrites four existing bytes in little-endian order, as grid files store their numbers: 4095
// becomes FF 0F 00 00. The vector is not grown, so offset + 3 must lie inside it.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

TEST(ChunkTest, ANewChunkIsAirAndNotReadyUntilLoaded)
{
    TestWorld world;
    LoadingChunk chunk(world);
    forEachPosition([&](glm::ivec3 pos) {
        ASSERT_EQ(chunk->getBlockId(pos), 0);
        ASSERT_EQ(chunk->getMeta(pos), 0);
    });
    EXPECT_TRUE(chunk->isLoading());
    EXPECT_FALSE(chunk->isReady());
    chunk->markLoadingComplete(world);
    EXPECT_TRUE(chunk->isReady());
    EXPECT_TRUE(chunk->isDirty());
}

TEST(ChunkTest, SettingAirOnANewChunkStartsAPalette)
{
    TestWorld world;
    LoadingChunk chunk(world);
    chunk->setBlockId({ 3, 4, 5 }, 0);
    // The first write in the empty mode starts the palette with 0 for the untouched blocks and
    // appends the written id without comparing the two. Air therefore appears twice, and the
    // written block points to entry 1.
    EXPECT_EQ(chunk->getPalette(), std::vector<uint32_t>({ 0, 0 }));
    EXPECT_EQ(chunk->getBlockIdArray().get(Chunk::localIndex({ 3, 4, 5 })), 1u);
    forEachPosition([&](glm::ivec3 pos) { ASSERT_EQ(chunk->getBlockId(pos), 0); });
    const std::vector<uint8_t> bytes = gridBytes(*chunk);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), std::vector<uint8_t>({ 2, 0, 0, 0 }));
}

TEST(ChunkTest, The129thDistinctIdConvertsToRawIdsWithEveryBlockKept)
{
    registerTestBlocks(300);
    TestWorld world;
    LoadingChunk chunk(world);
    // Ids 0 to 127, the first of them 1: the empty mode starts the palette with 0, 1.
    const auto idAt = [](glm::ivec3 pos) { return (Chunk::localIndex(pos) * 7 + 1) % 128; };
    forEachPosition([&](glm::ivec3 pos) { chunk->setBlockId(pos, idAt(pos)); });
    EXPECT_EQ(chunk->getPalette().size(), 128u);
    // The 128 palette indices 0 to 127 just fit into 7 bits.
    EXPECT_EQ(chunk->getBlockIdArray().getBitsPerEntry(), 7);

    // This id would need a 129th palette entry, so all entries are rewritten as raw ids. With 300
    // kinds registered they take 9 bits, which hold values up to 511.
    chunk->setBlockId({ 15, 15, 15 }, 299);
    EXPECT_TRUE(chunk->getPalette().empty());
    EXPECT_EQ(chunk->getBlockIdArray().getBitsPerEntry(), 9);
    forEachPosition([&](glm::ivec3 pos) {
        const int expected = pos == glm::ivec3(15) ? 299 : idAt(pos);
        ASSERT_EQ(chunk->getBlockId(pos), expected);
    });

    // Raw mode survives a round trip through the grid file.
    TestWorld other;
    LoadingChunk copy(other);
    const std::vector<uint8_t> bytes = gridBytes(*chunk);
    EXPECT_EQ(copy->deserializeGrid(bytes), bytes.size());
    EXPECT_TRUE(copy->getPalette().empty());
    EXPECT_EQ(copy->getBlockIdArray().getBitsPerEntry(), 9);
    forEachPosition([&](glm::ivec3 pos) { ASSERT_EQ(copy->getBlockId(pos), chunk->getBlockId(pos)); });
    // 1000 needs ten bits and the array that was read has nine, so this write has to widen the
    // entries without losing the id.
    copy->setBlockId({ 0, 0, 0 }, 1000);
    EXPECT_EQ(copy->getBlockId({ 0, 0, 0 }), 1000);
}

// Filling a layer stores exactly what setting its blocks one by one stores, through the empty,
// palette and raw modes.
TEST(ChunkTest, FillingALayerEqualsSettingEachBlock)
{
    registerTestBlocks(300);
    TestWorld world;
    LoadingChunk filled(world);
    LoadingChunk single(world);
    // Mostly new ids, so the palette overflows into raw ids part way.
    std::vector<std::pair<int, int>> fills = { { 3, 0 }, { 0, 7 }, { 1, 7 }, { 15, 299 }, { 3, 0 } };
    for (int i = 0; i < 140; ++i)
        fills.emplace_back(i % 16, 8 + i);
    // Comparing after each fill, and not just at the end, pins a difference to the layer and id
    // that caused it.
    for (const auto& [z, id] : fills) {
        filled->fillLayer(z, id);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                single->setBlockId({ x, y, z }, id);
        }
        ASSERT_EQ(filled->getPalette(), single->getPalette()) << z << ' ' << id;
        ASSERT_EQ(gridBytes(*filled), gridBytes(*single)) << z << ' ' << id;
    }
    // A chunk has just 16 layers, so at most 16 ids are in use at a time. The palette can overflow
    // here only because ids that no block uses any more keep their entries.
    EXPECT_TRUE(filled->getPalette().empty());
}

TEST(ChunkTest, RawConversionKeepsIdsAboveTheRegistryCount)
{
    registerTestBlocks(300);
    TestWorld world;
    LoadingChunk chunk(world);
    // A world's table can hold more names than the registry has kinds.
    forEachPosition([&](glm::ivec3 pos) { chunk->setBlockId(pos, 1000 + Chunk::localIndex(pos) % 127); });
    // The 127 ids 1000 to 1126 and the initial 0 fill the palette exactly.
    ASSERT_EQ(chunk->getPalette().size(), 128u);
    // The id 5 forces the raw mode. A width taken from the 300 registered kinds alone would be 9
    // bits and would cut 1126, which needs 11, so the ids already stored must count too.
    chunk->setBlockId({ 0, 0, 0 }, 5);
    EXPECT_TRUE(chunk->getPalette().empty());
    forEachPosition([&](glm::ivec3 pos) {
        const int expected = pos == glm::ivec3(0) ? 5 : 1000 + Chunk::localIndex(pos) % 127;
        ASSERT_EQ(chunk->getBlockId(pos), expected);
    });
}

TEST(ChunkTest, PayloadHasItsFixedLayout)
{
    TestWorld world;
    LoadingChunk chunk(world, { 32, -16, 48 });
    chunk->setBlockId({ 1, 2, 3 }, 77);
    chunk->setMeta({ 1, 2, 3 }, 9);
    const Protocol::ChunkDataPayload payload = chunk->toPayload();
    uint8_t bytes[sizeof payload];
    std::memcpy(bytes, &payload, sizeof payload);

    // The base is three little-endian 32-bit integers; -16 is stored as FFFFFFF0 in two's
    // complement.
    const uint8_t expectedBase[] = { 32, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 48, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(bytes, expectedBase, sizeof expectedBase), 0);
    const uint8_t expectedId[] = { 77, 0, 0, 0 };
    // Ids follow the 12 bytes of the base with x slowest: position (1, 2, 3) is element 1 * 256 +
    // 2 * 16 + 3 = 291.
    EXPECT_EQ(std::memcmp(bytes + 12 + 4 * 291, expectedId, 4), 0);
    // Meta bytes start at 12 + 4 * 4096 = 16396 and run with z slowest, unlike the ids: 3 * 256 +
    // 2 * 16 + 1 = 801.
    EXPECT_EQ(bytes[16396 + 801], 9);
    // Six nonzero bytes of the base, one of the id and one of the meta byte.
    size_t nonZero = 0;
    for (uint8_t byte : bytes)
        nonZero += byte != 0;
    EXPECT_EQ(nonZero, 8u);
}

TEST(ChunkTest, PayloadRoundTripsWhateverThePaletteOrder)
{
    TestWorld world;
    LoadingChunk source(world);
    forEachPosition([&](glm::ivec3 pos) {
        source->setBlockId(pos, (pos.x * 3 + pos.y + pos.z * 5) % 11);
        source->setMeta(pos, static_cast<uint8_t>(pos.x ^ pos.z));
    });
    Protocol::ChunkDataPayload payload = source->toPayload();
    // The target must keep its own base, so the payload is given a wrong one that would show if it
    // were taken over.
    payload.base[0] = 12345;

    TestWorld other;
    LoadingChunk target(other, { -16, -16, -16 });
    // Gives the target a palette of 0, 42 before the payload arrives, so its indices differ from
    // the source's. The old entries stay in front and the payload's ids are looked up or appended
    // behind them.
    target->setBlockId({ 0, 0, 0 }, 42);
    target->fromPayload(payload);
    EXPECT_EQ(target->getBase(), glm::ivec3(-16));
    EXPECT_EQ(target->getPalette().front(), 0u);
    EXPECT_EQ(target->getPalette()[1], 42u);
    forEachPosition([&](glm::ivec3 pos) {
        ASSERT_EQ(target->getBlockId(pos), source->getBlockId(pos));
        ASSERT_EQ(target->getMeta(pos), source->getMeta(pos));
    });
}

// A payload into a new chunk stores exactly what setting its ids one by one in the payload's
// order stores (the grid file holds the palette's order and the entries' width): one id, air
// first, runs, ids that recur out of order, a full palette and one past it.
TEST(ChunkTest, APayloadIntoANewChunkEqualsSettingItsIdsOneByOne)
{
    registerTestBlocks(300);
    using IdAt = std::function<uint32_t(int element)>;
    // Each function gives the id for a payload element, where element % 16 is z. The full palette
    // case begins with id 1 and also contains 0, so the palette's fixed first entry is shared and
    // the total stays at 128. The ids 100 to 228 of the next case do not include 0 and overflow.
    const std::vector<std::pair<const char*, IdAt>> cases = {
        { "one id", [](int) { return 5u; } },
        { "air only", [](int) { return 0u; } },
        { "air first, then stone", [](int element) { return element < 100 ? 0u : 3u; } },
        { "layers of ground", [](int element) { return element % 16 < 6 ? 2u
                                                    : element % 16 < 8  ? 1u
                                                                        : 0u; } },
        { "ids out of order", [](int element) { return static_cast<uint32_t>((element * 7919) % 13); } },
        { "a full palette", [](int element) { return static_cast<uint32_t>((element * 7 + 1) % 128); } },
        { "one past a full palette", [](int element) { return static_cast<uint32_t>(element % 129 + 100); } },
        { "raw ids", [](int element) { return static_cast<uint32_t>(element % 290); } },
    };
    for (const auto& [name, idAt] : cases) {
        Protocol::ChunkDataPayload payload {};
        for (int element = 0; element < Chunk::numBlocks; ++element) {
            payload.blockIds[element] = idAt(element);
            payload.meta[element] = static_cast<uint8_t>(element % 3 == 0 ? element : 0);
        }
        TestWorld world;
        LoadingChunk received(world);
        received->fromPayload(payload);
        // A different base is needed because a second request for the same position would return
        // the chunk that received the payload.
        LoadingChunk single(world, { 16, 0, 0 });
        for (int element = 0; element < Chunk::numBlocks; ++element) {
            // Takes the payload's id index apart again: element 291 gives x = 1, y = 2, z = 3.
            // Walking in this order matters, since ids enter the palette in the order they are
            // first met.
            const glm::ivec3 pos(element / 256, (element / 16) % 16, element % 16);
            // The meta bytes stand in the chunk's own order.
            single->setBlock(pos, static_cast<int>(payload.blockIds[element]), payload.meta[Chunk::localIndex(pos)]);
        }
        EXPECT_EQ(received->getPalette(), single->getPalette()) << name;
        EXPECT_EQ(received->getBlockIdArray().getBitsPerEntry(), single->getBlockIdArray().getBitsPerEntry()) << name;
        EXPECT_EQ(gridBytes(*received), gridBytes(*single)) << name;
        forEachPosition([&](glm::ivec3 pos) {
            ASSERT_EQ(received->getBlockId(pos), single->getBlockId(pos)) << name;
            ASSERT_EQ(received->getMeta(pos), single->getMeta(pos)) << name;
        });
    }
}

TEST(ChunkTest, GridFileHasItsExactBytesAndReadsBack)
{
    TestWorld world;
    LoadingChunk chunk(world);
    chunk->setBlockId({ 1, 0, 0 }, 7);
    chunk->setMeta({ 0, 0, 0 }, 9);
    chunk->monitorPositions.push_back({ 1, 2, 3 });

    // The palette size 2, the ids 0 and 7, the width of 1 bit, and the entry count 4096, which is
    // 0x1000.
    std::vector<uint8_t> expected = { 2, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0x10, 0, 0 };
    std::vector<uint8_t> entries(512, 0);
    // Entries are packed from the highest bit down: position (1, 0, 0) has index 1, the second bit
    // of the first byte. 4096 entries of one bit take 512 bytes.
    entries[0] = 0x40;
    expected.insert(expected.end(), entries.begin(), entries.end());
    std::vector<uint8_t> meta(4096, 0);
    meta[0] = 9;
    expected.insert(expected.end(), meta.begin(), meta.end());
    // The number of monitors comes first, then three 32-bit coordinates for each.
    const std::vector<uint8_t> monitors = { 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0 };
    expected.insert(expected.end(), monitors.begin(), monitors.end());
    EXPECT_EQ(gridBytes(*chunk), expected);

    TestWorld other;
    LoadingChunk copy(other);
    EXPECT_EQ(copy->deserializeGrid(expected), expected.size());
    EXPECT_EQ(gridBytes(*copy), expected);
    EXPECT_EQ(copy->getBlockId({ 1, 0, 0 }), 7);
    EXPECT_EQ(copy->getMeta({ 0, 0, 0 }), 9);
    EXPECT_EQ(copy->monitorPositions, std::vector<glm::ivec3>({ { 1, 2, 3 } }));
}

TEST(ChunkTest, GridFileEndingAfterThePaletteChangesOnlyThePalette)
{
    TestWorld world;
    LoadingChunk chunk(world);
    chunk->setMeta({ 2, 2, 2 }, 4);
    chunk->monitorPositions.push_back({ 5, 5, 5 });
    const std::vector<uint8_t> bytes = { 2, 0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0 };
    // A file may end right after the palette, here 4 + 2 * 4 = 12 bytes. This counts as success,
    // and the entries, meta bytes and monitors keep what they held.
    EXPECT_EQ(chunk->deserializeGrid(bytes), 12u);
    EXPECT_EQ(chunk->getPalette(), std::vector<uint32_t>({ 9, 8 }));
    EXPECT_EQ(chunk->getBlockIdArray().getBitsPerEntry(), 0);
    EXPECT_EQ(chunk->getMeta({ 2, 2, 2 }), 4);
    EXPECT_EQ(chunk->monitorPositions.size(), 1u);
    // With zero bits per entry each block reads index 0, so the new first palette id shows up
    // everywhere.
    EXPECT_EQ(chunk->getBlockId({ 0, 0, 0 }), 9);
}

TEST(ChunkTest, AnEmptyGridFileRestoresTheEmptyMode)
{
    TestWorld world;
    LoadingChunk chunk(world);
    // No palette, a width of 0 and 4096 entries, which then take no bytes at all. The meta bytes
    // and a monitor count of 0 follow directly.
    std::vector<uint8_t> bytes = { 0, 0, 0, 0, 0, 0, 0x10, 0, 0 };
    bytes.resize(bytes.size() + 4096 + 4, 0);
    EXPECT_EQ(chunk->deserializeGrid(bytes), bytes.size());
    EXPECT_TRUE(chunk->getPalette().empty());
    EXPECT_EQ(chunk->getBlockIdArray().getBitsPerEntry(), 0);
    EXPECT_EQ(gridBytes(*chunk), bytes);
}

// Grid files come from disk: every damage is a failed decode that leaves a chunk whose every
// entry reads inside its data, never an allocation sized by the file or a read past its end.
TEST(ChunkTest, DamagedGridFilesAreRejected)
{
    TestWorld world;
    LoadingChunk source(world);
    // Palette 0, 1, 2, 3, 4 at 3 bits an entry.
    forEachPosition([&](glm::ivec3 pos) { source->setBlockId(pos, Chunk::localIndex(pos) % 4 + 1); });
    source->monitorPositions.push_back({ 1, 2, 3 });
    const std::vector<uint8_t> valid = gridBytes(*source);
    // Offsets of the file's sections: the palette count and five ids end at 24, where the width
    // byte stands. The entries take 3 * 4096 / 8 = 1536 bytes.
    const size_t widthAt = 4 + 5 * 4;
    ASSERT_EQ(valid[widthAt], 3);
    const size_t countAt = widthAt + 1;
    const size_t entriesAt = countAt + 4;
    const size_t metaStart = entriesAt + 3 * 4096 / 8;
    const size_t monitorStart = metaStart + 4096;

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each case damages one thing in a valid file. 0xFF in the first entry byte makes a 3-bit
    // index of 7 with five ids in the palette. The monitor count 0x80000001 is negative when
    // signed, and times 12 it wraps in 32 bits to 12, the exact size of the one position present,
    // so a check on a wrapped size would let it through.
    const Case cases[] = {
        { "width above 32", [=](auto& bytes) { bytes[widthAt] = 33; } },
        { "entry count 4095", [=](auto& bytes) { putU32(bytes, countAt, 4095); } },
        { "entry count 2^31", [=](auto& bytes) { putU32(bytes, countAt, 0x80000000u); } },
        { "palette above 128",
            [=](auto& bytes) {
                std::vector<uint8_t> palette = { 129, 0, 0, 0 };
                palette.resize(4 + 129 * 4, 1);
                // Swaps the whole palette section, so the rest of the file stays well formed and
                // the count of 129 is the only reason to reject it.
                bytes.erase(bytes.begin(), bytes.begin() + widthAt);
                bytes.insert(bytes.begin(), palette.begin(), palette.end());
            } },
        { "huge palette count", [](auto& bytes) { putU32(bytes, 0, 0xFFFFFFF0u); } },
        { "index past the palette", [=](auto& bytes) { bytes[entriesAt] = 0xFF; } },
        { "short palette", [](auto& bytes) { bytes.resize(10); } },
        { "short header", [=](auto& bytes) { bytes.resize(widthAt + 3); } },
        { "short entries", [=](auto& bytes) { bytes.resize(entriesAt + 500); } },
        { "short meta", [=](auto& bytes) { bytes.resize(metaStart + 100); } },
        { "no monitor count", [=](auto& bytes) { bytes.resize(monitorStart + 2); } },
        { "short monitor list", [](auto& bytes) { bytes.pop_back(); } },
        { "negative monitor count", [=](auto& bytes) { putU32(bytes, monitorStart, 0x80000001u); } },
        { "wide entries cut short",
            [=](auto& bytes) {
                // A width of 32 is itself allowed, but 4096 such entries need 16384 bytes.
                bytes[widthAt] = 32;
                bytes.resize(4000);
            } },
    };
    for (const Case& testCase : cases) {
        std::vector<uint8_t> bytes = valid;
        testCase.damage(bytes);
        TestWorld target;
        LoadingChunk chunk(target);
        // Starts from a chunk with a palette and entries of its own, so a decode that fails half
        // way could leave old and new parts that do not match.
        chunk->setBlockId({ 0, 0, 0 }, 5);
        EXPECT_EQ(chunk->deserializeGrid(bytes), 0u) << testCase.name;
        const std::vector<uint32_t>& palette = chunk->getPalette();
        forEachPosition([&](glm::ivec3 pos) {
            const uint32_t entry = chunk->getBlockIdArray().get(Chunk::localIndex(pos));
            // Whatever the failed decode left behind, an index must stay inside the palette, or
            // getBlockId would read past its end.
            ASSERT_TRUE(palette.empty() || entry < palette.size()) << testCase.name;
            chunk->getBlockId(pos);
        });
    }
}

TEST(ChunkTest, ADamagedGridFileIsLoggedWithTheChunkPosition)
{
    TestWorld world;
    LoadingChunk chunk(world, { 32, -16, 0 });
    // An empty palette followed by a width of 40, which is above the limit of 32.
    const std::vector<uint8_t> bytes = { 0, 0, 0, 0, 40, 0, 0x10, 0, 0 };
    CaptureStdout capture;
    EXPECT_EQ(chunk->deserializeGrid(bytes), 0u);
    const std::string output = capture.finish();
    EXPECT_NE(output.find("(32, -16, 0)"), std::string::npos) << output;
}

TEST(ChunkTest, SavePlansTheGridFileAndNotesTheGeneration)
{
    TestWorld world;
    const ChunkHandle chunk = world.requestChunk({ 16, 0, -16 }, nullptr, 0.0f);
    chunk->setBlockId({ 0, 0, 0 }, 3);
    chunk->needsSaving = true;
    DataUpdatePlanner planner;
    // Unpacking once moves the planner on, so the save below belongs to generation 2, which the
    // chunk has to note.
    planner.unpack();
    chunk->save(planner);
    EXPECT_FALSE(chunk->needsSaving);
    EXPECT_EQ(chunk->savedGeneration, std::optional<uint64_t>(2));
    const auto files = planner.unpack();
    ASSERT_EQ(files.count("wgrid/lvl0/x16/y0/z-16/grid.dat"), 1u);
    EXPECT_EQ(files.at("wgrid/lvl0/x16/y0/z-16/grid.dat"), gridBytes(*chunk));
}

TEST(ChunkTest, WhenLoadedRunsEachFunctionOnceInOrder)
{
    TestWorld world;
    LoadingChunk chunk(world);
    std::vector<int> calls;
    chunk->whenLoaded([&](Chunk&) { calls.push_back(1); });
    chunk->whenLoaded([&](Chunk&) { calls.push_back(2); });
    EXPECT_TRUE(calls.empty());
    chunk->markLoadingComplete(world);
    EXPECT_EQ(calls, std::vector<int>({ 1, 2 }));
    // The load has already ended, so the function runs inside this call; the check right after it
    // does not wait for anything.
    chunk->whenLoaded([&](Chunk& loaded) {
        EXPECT_EQ(&loaded, &*chunk);
        calls.push_back(3);
    });
    EXPECT_EQ(calls, std::vector<int>({ 1, 2, 3 }));
}

TEST(ChunkTest, WhenLoadedRacingTheEndOfTheLoadRunsExactlyOnce)
{
    TestWorld world;
    world.loadChunksAtOnce = false;
    for (int round = 0; round < 500; ++round) {
        const ChunkHandle chunk = world.requestChunk({ round * 16, 0, 0 }, nullptr, 0.0f);
        std::atomic<int> runs { 0 };
        // The load may end before, between or after the two registrations. In each of these orders
        // both functions must run once: a lost one gives a count below 2, a doubled one a count
        // above it.
        std::thread loader([&] { chunk->markLoadingComplete(world); });
        chunk->whenLoaded([&](Chunk&) { runs.fetch_add(1); });
        chunk->whenLoaded([&](Chunk&) { runs.fetch_add(1); });
        // The thread uses the chunk and the world by reference, so it has to end before the
        // round's locals go.
        loader.join();
        ASSERT_EQ(runs.load(), 2) << round;
    }
}

TEST(ChunkTest, ALoadedChunkWhoseNodeIsGoneStaysReady)
{
    TestWorld world;
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->getNode()->purge();
    EXPECT_FALSE(chunk->getNode());
    EXPECT_TRUE(chunk->isReady());
    // Asked a second time, because a first call that changed the chunk's state would show only
    // now.
    EXPECT_TRUE(chunk->isReady());
}

} // namespace quarrytide
