// The developer tool's world-file commands: their command lines through the shipped launcher, and
// the exact reports of wdump and wtest.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "app/DevToolCommands.h"
#include "entities/Player.h"
#include "foundation/Utilities.h"
#include "machines/Machine.h"
#include "storage/AtomicDataStore.h"
#include "support/HostileFiles.h"
#include "support/LogLines.h"
#include "support/ResultText.h"
#include "support/RunProgram.h"
#include "support/StoreImage.h"
#include "support/TempDir.h"
#include "world/Chunk.h"
#include "world/LocalWorldRecords.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
using Store = AtomicDataStore;
using Bytes = std::vector<uint8_t>;

// Sixteen digits and the terminator fill the 17 characters. The cast is needed because uint64_t
// may be unsigned long, which %llx does not accept. For example, 148 becomes 0000000000000094.
std::string hex16(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The closing newline is part of the search, so a message that goes on after the expected text
// does not match. What stands before the level tag on the line is left open.
bool logHas(const ProgramResult& result, const std::string& level, const std::string& message)
{
    return result.output.find("[" + level + "] " + message + "\n") != std::string::npos;
}

// The check is an EXPECT because a fatal gtest assertion can only be used in a function that
// returns void. After a failure the path is still returned.
std::string newStore(const TempDir& dir, const std::string& name = "world.quarrytide")
{
    const std::string path = (dir / name).string();
    EXPECT_TRUE(Store::create(path));
    return path;
}

// Uses the store's own update, so the file gets a real commit and its generation goes up by one. A
// failed ASSERT leaves only this helper; the calling test goes on.
void commit(const std::string& path, const Store::FileMap& files)
{
    Store store;
    ASSERT_EQ(errorText(store.open(path, true)), "");
    ASSERT_EQ(errorText(store.update(files, 1)), "");
}

// The index of a new flat world of this build.
Bytes worldIndex()
{
    // Several tests call this function, but a static local is initialised once per process, so the
    // world types are registered a single time.
    static const bool registered = [] {
        worldTypeRegistry.registerAllWorldTypes();
        return true;
    }();
    (void)registered;
    WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
    index.setSettings("main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    Bytes bytes;
    index.serialize(bytes);
    return bytes;
}

// The two streams are kept apart so that a test can compare the report exactly and still see which
// refusals went to the error stream.
struct Report {
    int exitCode;
    std::string out;
    std::string err;
};

// Calls the command's function in this process, so the text carries no log prefixes and can be
// compared byte for byte. Tests that need the launcher's own handling use runDevTool instead.
Report dump(const std::string& path)
{
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = DevTool::dumpWorldFile(path, out, err);
    return { exitCode, out.str(), err.str() };
}

// The wtest counterpart of dump(). Its exit code is the number of problems found, up to 255, so
// tests compare it with the count they expect.
Report test(const std::string& path)
{
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = DevTool::testWorldFile(path, out, err);
    return { exitCode, out.str(), err.str() };
}

// Builds one line of the wtest map. Base, size and description fill 18, 18 and 80 columns with
// their spaces, matching mapTop. The colour codes are added after the padding, so they take no
// column, and the reset code is there even when no problem is marked.
std::string row(uint64_t base, const std::string& size, const std::string& description, bool problem)
{
    std::string padded = description;
    // A description longer than 79 characters is left whole. Without this condition the unsigned
    // subtraction would wrap round to a huge count.
    if (padded.size() < 79)
        padded.insert(0, 79 - padded.size(), ' ');
    std::string sizeText = size;
    // The size text must not exceed 17 characters, as the difference is unsigned. "148 B" gets 12
    // spaces in front.
    sizeText.insert(0, 17 - sizeText.size(), ' ');
    return "│" + hex16(base) + "  │ " + sizeText + "│ " + (problem ? "\x1b[1;33m" : "") + padded + "\x1b[0m│\n";
}

// The box-drawing characters take several bytes each in UTF-8, so the std::string constructor that
// repeats a single char cannot make these lines.
std::string repeat(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// The rules of 18, 18 and 80 columns must agree with the widths row() pads to; a change to one
// needs the same change in the other.
const std::string mapTop = "┌" + repeat("─", 18) + "┬" + repeat("─", 18) + "┬" + repeat("─", 80) + "┐\n"
    + "│Base              │Size              │" + std::string(80, ' ') + "│\n" + "├" + repeat("─", 18) + "┼"
    + repeat("─", 18) + "┼" + repeat("─", 80) + "┤\n";
const std::string mapBottom = "└" + repeat("─", 18) + "┴" + repeat("─", 18) + "┴" + repeat("─", 80) + "┘\n";
} // namespace

TEST(DevToolWorldFile, EveryCommandChecksItsArgumentCount)
{
    TempDir dir;
    // The arguments member is the exact count each command accepts, not counting the command's own
    // name. The usage texts are compared with their case, and some write SYNTAX in capitals.
    const struct {
        const char* command;
        int arguments;
        const char* usage;
    } commands[] = {
        { "wcreate", 1, "Syntax: wcreate <filename>" },
        { "wsetversion", 2, "SYNTAX: wsetversion <world-file> <version>" },
        { "wimportdir", 2, "Syntax: wimportdir <world-file> <directory>" },
        { "wunpack", 2, "SYNTAX: wunpack <world-file> <target-dir>" },
        { "wdump", 1, "SYNTAX: wdump <world-file>" },
        { "wtest", 1, "SYNTAX: wtest <world-file>" },
        { "terraindump", 2, "SYNTAX: terraindump <survival-world-file> <output-png>" },
    };
    for (const auto& command : commands) {
        // One argument too few and one too many: wcreate is run with none and with two, wunpack
        // with one and with three. The arguments name no existing file, so the count has to be
        // refused on its own.
        for (const int count : { command.arguments - 1, command.arguments + 1 }) {
            std::vector<std::string> arguments { command.command };
            for (int i = 0; i < count; ++i)
                arguments.push_back("argument" + std::to_string(i));
            const ProgramResult result = runDevTool(arguments, dir.path());
            EXPECT_EQ(result.exitCode, 1) << command.command;
            EXPECT_TRUE(logHas(result, "ERROR", command.usage)) << result.output;
        }
    }
}

TEST(DevToolWorldFile, CreateMakesAnEmptyStoreAndNeverOverwrites)
{
    TempDir dir;
    const ProgramResult created = runDevTool({ "wcreate", "new.quarrytide" }, dir.path());
    EXPECT_EQ(created.exitCode, 0);
    EXPECT_TRUE(logHas(created, "INFO", "Empty world file created successfully."));
    // A sound, empty store: the world is created in it when it is first opened.
    const Report tested = test((dir / "new.quarrytide").string());
    EXPECT_EQ(tested.exitCode, 0) << tested.out;
    EXPECT_EQ(countOccurrences(tested.out, "PROBLEM"), 0u) << tested.out;
    // The report must end here. A store with damaged optional records would have a line about
    // warnings after this one.
    EXPECT_TRUE(tested.out.ends_with("Found 0 problems in this file.\n")) << tested.out;

    // The file in the way is not a store at all, which shows that wcreate refuses because the path
    // exists and not because of what the file holds.
    writeWholeFile(dir / "taken", "keep me");
    const ProgramResult refused = runDevTool({ "wcreate", "taken" }, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(logHas(refused, "ERROR", "Failed to create the world file."));
    EXPECT_EQ(readWholeFile(dir / "taken"), "keep me");
}

TEST(DevToolWorldFile, DumpOfAnEmptyStore)
{
    TempDir dir;
    const std::string path = newStore(dir);
    const StoreImage image = StoreImage::load(path);
    const Store::IndexBlock block = image.slot(0);
    // The hash is streamed to get the same text form the dump prints, since its value depends on
    // the block's content.
    std::ostringstream hash;
    hash << block.hash;
    // The size of the compressed root table is read from the file instead of being fixed here.
    // Every position behind the table is derived from it, so the expected text holds whatever the
    // table compresses to.
    const uint64_t b = block.rootTableSize;

    // Block A puts the root table at 148 (0x94), the free region table at 148 + b and, 16 bytes
    // on, the free space. Block B has never been written and reads as all ones: its 32-bit size
    // shows as 3.99 GB, its 64-bit fields as 18446744073709551615, and its hash cannot be valid.
    const std::string expected = "Index block A:\n"
                                 "  Root hash table pos:    0000000000000094\n"
                                 "  Root hash table size:   "
        + std::to_string(b) + " B\n  Free region table pos:  " + hex16(148 + b)
        + "\n"
          "  Number of free regions: 1\n"
          "  Generation:             0\n"
          "  Hash:                   "
        + hash.str()
        + "\n"
          "  Hash valid?:            1\n"
          "\n"
          "Index block B:\n"
          "  Root hash table pos:    ffffffffffffffff\n"
          "  Root hash table size:   3.99 GB\n"
          "  Free region table pos:  ffffffffffffffff\n"
          "  Number of free regions: 18446744073709551615\n"
          "  Generation:             18446744073709551615\n"
          "  Hash:                   "
        + std::string(64, 'f')
        + "\n"
          "  Hash valid?:            0\n"
          "\n"
          "Using index block: A\n"
          "\n"
          "Tree of hash tables:\n"
          "\n"
          "Free region table (1 entries):\n"
          "┌──────────────────┬──────────────────┐\n"
          "│Base              │Size              │\n"
          "├──────────────────┼──────────────────┤\n"
          "│"
        + hex16(164 + b)
        + "  │          15.99 EB│\n"
          "└──────────────────┴──────────────────┘\n";
    const Report report = dump(path);
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.out, expected);
    EXPECT_EQ(report.err, "");
}

TEST(DevToolWorldFile, DumpShowsTheTreeOfTables)
{
    TempDir dir;
    const std::string path = newStore(dir);
    const std::string first = "players/p3.dat";
    std::string second;
    // Searches for a name that shares the root slot of the first but parts from it one level down.
    // That forces exactly one sub-table; a name that also shared the slot at depth 1 would need a
    // third level, which the expected tree does not have.
    for (int i = 0; second.empty(); ++i) {
        const std::string name = "players/q" + std::to_string(i);
        if (Store::slotAtDepth(name, 0) == Store::slotAtDepth(first, 0)
            && Store::slotAtDepth(name, 1) != Store::slotAtDepth(first, 1))
            second = name;
    }
    commit(path, { { first, Bytes { 1 } }, { "windex.dat", Bytes { 2 } } });
    // The colliding name comes in a commit of its own, so a file entry already stored in the root
    // has to give way to a sub-table holding both files.
    commit(path, { { second, Bytes { 3 } } });

    // Slots are right-aligned to three characters, so 7 is printed as two spaces and a 7, and the
    // brackets line up.
    auto slotText = [](uint32_t slot) {
        char text[8];
        std::snprintf(text, sizeof(text), "%3u", slot);
        return std::string(text);
    };
    const uint32_t rootSlot = Store::slotAtDepth(first, 0);
    // The dump walks a table in slot order, while the slots come from hashes of the names. Sorting
    // the pairs by slot gives the expected order without fixing any slot number here.
    std::vector<std::pair<uint32_t, std::string>> children { { Store::slotAtDepth(first, 1), first },
        { Store::slotAtDepth(second, 1), second } };
    std::sort(children.begin(), children.end());
    // The root has two entries: the sub-table and windex.dat. Which comes first depends on their
    // slots, so these lines are sorted as well.
    std::vector<std::pair<uint32_t, std::string>> rootLines {
        { rootSlot, "├[" + slotText(rootSlot) + "]┐\n" },
        { Store::slotAtDepth("windex.dat", 0),
            "├[" + slotText(Store::slotAtDepth("windex.dat", 0)) + "] -> 'windex.dat'\n" },
    };
    std::sort(rootLines.begin(), rootLines.end());
    std::string tree;
    // The lines of the sub-table belong directly below the root entry that leads to it, before any
    // later root entry.
    for (const auto& [slot, line] : rootLines) {
        tree += line;
        if (slot != rootSlot)
            continue;
        for (const auto& [childSlot, name] : children)
            tree += "│     ├[" + slotText(childSlot) + "] -> '" + name + "'\n";
    }
    const Report report = dump(path);
    // The headings before and after are part of the search, so an extra or missing line in the
    // tree makes it fail.
    EXPECT_NE(report.out.find("Tree of hash tables:\n" + tree + "\nFree region table ("), std::string::npos)
        << report.out;
}

// A sound store that holds no world: its map is clean, and the missing index is its one problem.
TEST(DevToolWorldFile, TestOfAnEmptyStore)
{
    TempDir dir;
    const std::string path = newStore(dir);
    // A store without a single file counts as sound, even though it has no windex.dat. Once it
    // holds any file, a missing index is counted as a problem.
    const uint64_t b = StoreImage::load(path).slot(0).rootTableSize;
    const Report report = test(path);
    EXPECT_EQ(report.exitCode, 0);
    // Each base is the one before plus its size: 0, 148, 148 + b and 164 + b. The rows therefore
    // cover the file without a gap, and the last region runs on to the end of the 64-bit range.
    EXPECT_EQ(report.out,
        "\nMap of '" + path + "':\n" + mapTop + row(0, "148 B", "Header and index blocks", false)
            + row(148, std::to_string(b) + " B", "Hash table at ROOT: OK", false)
            + row(148 + b, "16 B", "Free region table", false) + row(164 + b, "15.99 EB", "Free region", false)
            + mapBottom + "Found 0 problems in this file.\n");
}

// The world's records are read as its open reads them. An index the open refuses (as the server
// and the world list do) is a problem and a failed exit, whatever the damage.
TEST(DevToolWorldFile, TestCountsAnIndexTheWorldRefusesAsAProblem)
{
    const Bytes index = worldIndex();
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(137);
    Bytes noise(4096);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    Bytes flipped = index;
    // Spreads the flips evenly over the index: for 160 bytes they fall on 0, 10, 20 and so on to
    // 150. The first always hits byte 0, which is why this case is refused as no world and not as
    // a corrupted one.
    for (size_t flip = 0; flip < 16; ++flip)
        flipped[flip * index.size() / 16] ^= 0xFF;
    // Half of the index keeps its beginning, so it is recognised and then found corrupted. Noise
    // and flipped bytes lose the beginning, so the refusal is the one for a file that is no world.
    const struct {
        const char* damage;
        // An empty optional means that windex.dat is not stored at all, which differs from storing
        // it with no bytes.
        std::optional<Bytes> stored;
        std::string refusal;
    } cases[] = {
        { "4 KiB of random bytes", noise, "This is not a Quarrytide world." },
        { "half of it", Bytes(index.begin(), index.begin() + static_cast<long>(index.size() / 2)),
            "The windex.dat file is corrupted." },
        { "16 flipped bytes", flipped, "This is not a Quarrytide world." },
        { "missing", std::nullopt, "missing: This is not a Quarrytide world." },
    };
    TempDir dir;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.damage);
        // Every case starts from a new store, so an index from the case before cannot stay behind
        // and hide the damage.
        std::filesystem::remove(dir / "world.quarrytide");
        const std::string path = newStore(dir);
        // This file keeps the store from being empty in the case without an index. An empty store
        // lacking windex.dat would pass with no problem.
        Store::FileMap files { { "other.dat", Bytes { 1 } } };
        if (test.stored)
            files["windex.dat"] = *test.stored;
        commit(path, files);
        const ProgramResult result = runDevTool({ "wtest", "world.quarrytide" }, dir.path());
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(
            result.output.find("  windex.dat: \x1b[1;33mPROBLEM: " + test.refusal + "\x1b[0m\n"), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("Found 1 problems in this file.\n"), std::string::npos) << result.output;
    }

    // The same world with its index whole has none.
    commit((dir / "world.quarrytide").string(), { { "windex.dat", index } });
    // The store is the one from the last case, which had no index. Adding a whole one must be
    // enough to bring the count to zero, so the problem came from the index alone.
    const ProgramResult sound = runDevTool({ "wtest", "world.quarrytide" }, dir.path());
    EXPECT_EQ(sound.exitCode, 0) << sound.output;
    EXPECT_NE(sound.output.find("  windex.dat: OK\nFound 0 problems in this file.\n"), std::string::npos)
        << sound.output;
}

// The records a world opens without, keeping a damaged copy aside, are warnings: they change
// neither the count of problems nor the exit.
TEST(DevToolWorldFile, TestWarnsOfRecordsTheWorldWouldOpenWithout)
{
    const glm::ivec3 sound { 1, 2, 3 };
    const glm::ivec3 damaged { 17, -2, 3 };
    Bytes table;
    // Both machines are listed in a table that is itself sound, so wtest looks for both state
    // files. Only the second file is cut short, and its warning must not spill over to the table
    // or to the other machine.
    LocalWorldRecords::encodeMachineTable(table, { { 5, sound }, { 5, damaged } });
    Player::SavedState state;
    state.slots.resize(Player::numSlots);
    Bytes player;
    // The fields must be written in the order the decoder reads them. The ASSERT below checks this
    // by requiring that decoding uses up every byte; otherwise the record meant to be sound would
    // be reported as damaged too.
    serializeInto(player, state.position, state.velocity, state.pitch, state.yaw, state.slots, state.name, state.avatar,
        state.progress, state.crouching, state.mapPins);
    Player::SavedState decoded;
    ASSERT_EQ(Player::decodeSavedState(player.data(), player.size(), decoded), player.size()) << "a sound record";

    TempDir dir;
    const std::string path = newStore(dir);
    // Four records are too short for what they should hold, and the single player's one lacks only
    // its last byte. Together with machtab.dat and Alice's record, which are sound, this checks
    // that each record is judged by itself.
    commit(path,
        { { "windex.dat", worldIndex() }, { "machtab.dat", table }, { Machine::makeFilePath(sound), Bytes(4, 0) },
            { Machine::makeFilePath(damaged), Bytes { 5 } }, { "dynamic.dat", Bytes { 1, 2, 3 } },
            { "belts.dat", Bytes { 9, 9 } }, { "players/alice.dat", player }, { "players/bob.dat", Bytes { 1, 2 } },
            { "singleplayer.dat", Bytes(player.begin(), player.end() - 1) } });
    const Report report = test(path);
    EXPECT_EQ(report.exitCode, 0) << report.out;
    // The records come in a fixed order, not that of the file map. Five of them carry a warning:
    // dynamic.dat, belts.dat, one machine, bob.dat and singleplayer.dat. The exit code stays 0 all
    // the same.
    const std::string records = "\nRecords read as the world opens them:\n"
                                "  windex.dat: OK\n"
                                "  dynamic.dat: WARNING: damaged; the world would keep the signals read before the "
                                "damage\n"
                                "  belts.dat: WARNING: damaged; the world would load no belt\n"
                                "  machtab.dat: OK\n"
                                "  "
        + Machine::makeFilePath(sound) + ": OK\n  " + Machine::makeFilePath(damaged)
        + ": WARNING: damaged; the machine would keep what could be read\n"
          "  players/alice.dat: OK\n"
          "  players/bob.dat: WARNING: damaged; the player would keep what could be read\n"
          "  singleplayer.dat: WARNING: damaged; the player would keep what could be read\n"
          "Found 0 problems in this file.\n"
          "Found 5 warnings: the world would open without the records marked above.\n";
    EXPECT_NE(report.out.find(records), std::string::npos) << report.out;
}

// Fails the wipe of the old index slot, as a crash right after writing the new one would leave it.
class WipeRefuser : public IStoreFileObserver {
public:
    // Returning false makes the write fail. Only writes of one index block's size below the data
    // area are counted, because && stops before the increment for any other write. The first such
    // write stores the new block and passes; the second is the wipe and is refused.
    bool beforeWrite(uint64_t offset, const uint8_t*, uint64_t size) override
    {
        return !(offset < Store::dataAreaOffset && size == Store::IndexBlock::encodedSize && ++indexWrites == 2);
    }
    bool beforeSync() override { return true; }

private:
    int indexWrites = 0;
};

TEST(DevToolWorldFile, BothCommandsUseTheNewerOfTwoValidIndexBlocksAsTheStoreDoes)
{
    TempDir dir;
    const std::string path = newStore(dir);
    commit(path, { { "a", Bytes { 1 } }, { "windex.dat", worldIndex() } });
    {
        // The scope ends the store before the file is read again as a raw image.
        Store store;
        EXPECT_EQ(errorText(store.open(path, true)), "");
        WipeRefuser refuser;
        store.setFileObserver(&refuser);
        // The update reports a failure, yet the new block and its data are already in the file.
        // This is the state the commands have to read below, with 'b' present.
        EXPECT_EQ(errorText(store.update({ { "b", Bytes { 2 } } }, 2)),
            "Failed to wipe the old index of the world file: Input/output error");
    }
    StoreImage image = StoreImage::load(path);
    ASSERT_TRUE(image.slot(0).isValid());
    ASSERT_TRUE(image.slot(1).isValid());
    // The new store has generation 0 in slot 0. The first commit wrote generation 1 to slot 1, so
    // the second went back to slot 0 with generation 2.
    ASSERT_EQ(image.slot(0).generation, 2u);
    const std::string note
        = "Both index blocks are valid: a commit stopped before wiping the old one. Using block A, the newer one "
          "(generation 2).\n";

    const Report dumped = dump(path);
    EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_NE(dumped.out.find(note + "Using index block: A\n"), std::string::npos) << dumped.out;
    EXPECT_NE(dumped.out.find("] -> 'b'"), std::string::npos) << dumped.out;
    const Report tested = test(path);
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    // Position 0 means that wtest prints the note before its map, while the dump has it just above
    // the line naming the block in use.
    EXPECT_EQ(tested.out.find(note), 0u) << tested.out;
    EXPECT_NE(tested.out.find("'b': OK"), std::string::npos) << tested.out;

    // Two valid blocks that are not one generation apart leave no current one.
    Store::IndexBlock other = image.slot(1);
    // Generations 2 and 7 cannot come from one interrupted commit, so neither block can be taken
    // as the newer. The changed block must still count as valid, or the command would simply use
    // the other one.
    other.generation = 7;
    image.setSlot(1, other);
    image.save(path);
    const Report refused = dump(path);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Both index blocks are valid, but their generations are not one apart.\n");
    EXPECT_EQ(test(path).exitCode, 1); // the store itself refuses to open

    // With both slots wiped no block can be chosen at all, which must give a message of its own
    // and not the one about generations.
    image.wipeSlot(0);
    image.wipeSlot(1);
    image.save(path);
    const Report none = dump(path);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "There are no valid index blocks in this file.\n");
    EXPECT_EQ(test(path).exitCode, 1);
}

TEST(DevToolWorldFile, TestMarksRedundantEntriesOverlapsGapsAndDamagedFiles)
{
    TempDir dir;
    const std::string path = newStore(dir);
    commit(path, { { "a.dat", Bytes(100, 1) }, { "b.dat", Bytes(100, 2) }, { "c.dat", Bytes(100, 3) } });
    // Both parts below work on copies of this image, so the damage of one does not reach the
    // other.
    const StoreImage sound = StoreImage::load(path);
    // Its one problem: the store holds no world index.
    ASSERT_EQ(test(path).exitCode, 1);

    // A new free region table at the end with a redundant entry: the entry is a highlighted problem
    // of size 0, the old table is claimed by nothing, and the tail now overlaps the entry at 4096.
    {
        StoreImage image = sound;
        std::vector<Store::Region> regions;
        // Keeps the regions between stored data. Empty entries and the old tail, recognised by its
        // size of at least 2^63, are dropped because the tail has to start further back once the
        // new table is appended.
        for (const Store::Region& region : image.freeRegionTable()) {
            if (region.size != 0 && region.size < (uint64_t(1) << 63))
                regions.push_back(region);
        }
        regions.push_back({ 4096, 0 });
        // The new table goes to the end of the file, and the free tail starts right behind it. The
        // 2 stands for the tail entry and the zero entry still to be added: with only the entry at
        // 4096 in the list so far, the table takes 3 * 16 = 48 bytes.
        const uint64_t tail = image.bytes.size() + Store::Region::encodedSize * (regions.size() + 2);
        // Unsigned arithmetic wraps here, giving 2^64 - tail, so the region reaches exactly to the
        // end of the address range.
        regions.push_back({ tail, uint64_t(0) - tail });
        regions.push_back({ 0, 0 });
        image.replaceFreeRegionTable(regions);
        image.save(path);
        const Report report = test(path);
        EXPECT_NE(report.out.find("│" + hex16(4096) + "  │               0 B│ \x1b[1;33m"), std::string::npos)
            << report.out;
        // The closing { 0, 0 } entry also has size 0, but it must not be reported; only the entry
        // at 4096 counts as redundant.
        EXPECT_EQ(countOccurrences(report.out, "Free region: redundant [OVERLAPS ABOVE]"), 1u);
        EXPECT_EQ(countOccurrences(report.out, "Free region [OVERLAPS BELOW]"), 1u);
        EXPECT_EQ(countOccurrences(report.out, "[UNACCOUNTED]"), 1u);
        // The fourth: the store holds no world index.
        EXPECT_EQ(report.exitCode, 4);
        EXPECT_NE(report.out.find("Found 4 problems in this file.\n"), std::string::npos);
    }

    // A damaged file is one problem: every other file of its table is examined and listed, so
    // nothing is left unaccounted; wunpack reports it and unpacks the others.
    {
        StoreImage image = sound;
        const Store::HashTable root = image.rootTable();
        std::vector<Store::HashTableEntry> files;
        for (const auto& entry : root.entries) {
            if (entry.type == Store::HashTableEntry::typeFile)
                files.push_back(entry);
        }
        // All three files have to sit directly in the root table. The expected text below names
        // the place as ROOT with a slot at depth 0, which would be wrong for a file in a
        // sub-table.
        ASSERT_EQ(files.size(), 3u);
        for (const Store::HashTableEntry& damaged : files) {
            StoreImage copy = image;
            // An entry's region holds the name first and the data behind it, and size counts the
            // data alone. The flip therefore hits the last data byte and leaves the name readable.
            const uint64_t dataPos = damaged.pos + damaged.nameLength;
            copy.bytes[dataPos + damaged.size - 1] ^= 0xFF;
            copy.save(path);
            const std::string name = copy.nameOf(damaged);

            const Report report = test(path);
            EXPECT_NE(report.out.find("File ROOT -> " + std::to_string(Store::slotAtDepth(name, 0)) + " '" + name
                          + "': cannot uncompress\x1b[0m│"),
                std::string::npos)
                << report.out;
            // The quote before the colon limits the count to rows of the map, as the list of
            // records prints names without quotes.
            EXPECT_EQ(countOccurrences(report.out, "': OK"), 2u) << name << "\n" << report.out;
            EXPECT_EQ(countOccurrences(report.out, "[UNACCOUNTED]"), 0u) << report.out;
            // With the missing world index.
            EXPECT_EQ(report.exitCode, 2) << report.out;

            // Files left from the round before would make the check for the missing file fail and
            // could pass for newly unpacked ones.
            std::filesystem::remove_all(dir / "out");
            const ProgramResult unpacked = runDevTool({ "wunpack", "world.quarrytide", "out" }, dir.path());
            EXPECT_EQ(unpacked.exitCode, 1) << unpacked.output;
            std::ostringstream position;
            // The message gives the position of the data, not of the name before it, in
            // hexadecimal without leading zeros.
            position << std::hex << dataPos;
            EXPECT_TRUE(logHas(unpacked, "ERROR", "Failed to uncompress file data at 0x" + position.str() + "."))
                << unpacked.output;
            EXPECT_TRUE(logHas(unpacked, "ERROR", "1 damaged files were not unpacked.")) << unpacked.output;
            EXPECT_TRUE(logHas(unpacked, "INFO", "Unpacking complete.")) << unpacked.output;
            for (const char* other : { "a.dat", "b.dat", "c.dat" }) {
                if (other == name)
                    EXPECT_FALSE(std::filesystem::exists(dir / "out" / other));
                else
                    EXPECT_EQ(readWholeFile(dir / "out" / other).size(), 100u) << other << " beside " << name;
            }
        }
    }
}

TEST(DevToolWorldFile, TestExitCodeIsCappedSoManyProblemsNeverReadAsSuccess)
{
    TempDir dir;
    const std::string path = newStore(dir);
    StoreImage image = StoreImage::load(path);
    std::vector<Store::Region> regions;
    // Each entry has size 0 and a position of its own, so each is reported separately: 300
    // problems at the least, more than an exit code can carry.
    for (uint64_t i = 0; i < 300; ++i)
        regions.push_back({ 5000 + i, 0 });
    // The 301 entries are the 300 empty ones and the tail itself, at 16 bytes each.
    const uint64_t tail = image.bytes.size() + 16 * 301;
    regions.insert(regions.begin(), Store::Region { tail, uint64_t(0) - tail });
    image.replaceFreeRegionTable(regions);
    image.save(path);
    const ProgramResult result = runDevTool({ "wtest", "world.quarrytide" }, dir.path());
    // A process hands back only the low 8 bits of its exit code. Without the cap, 256 problems
    // would arrive as 0 and look like success, and 300 would arrive as 44.
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_GE(countOccurrences(result.output, "Free region: redundant"), 300u);
}

TEST(DevToolWorldFile, SetVersionRewritesTheThreeVersionBytes)
{
    TempDir dir;
    const std::string path = newStore(dir);
    // Five bytes come before the three version bytes at offsets 5 to 7. The two nines behind them
    // stand for the rest of the index, which has to survive the rewrite.
    const Bytes index { 'Q', 'T', 'I', 'D', 'W', 0, 0, 14, 9, 9 };
    commit(path, { { "windex.dat", index }, { "other", Bytes { 1 } } });

    const Bytes before = readWholeBinaryFile(path);
    // A version needs three parts. With two, the command must stop before it writes, so the whole
    // file is compared and not just the index.
    const ProgramResult invalid = runDevTool({ "wsetversion", "world.quarrytide", "1.2" }, dir.path());
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_TRUE(logHas(invalid, "ERROR", "Invalid version string: 1.2"));
    EXPECT_EQ(readWholeBinaryFile(path), before);

    const ProgramResult changed = runDevTool({ "wsetversion", "world.quarrytide", "1.2.3" }, dir.path());
    EXPECT_EQ(changed.exitCode, 0);
    EXPECT_TRUE(logHas(changed, "INFO", "Version updated successfully."));
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    Bytes out;
    std::string error;
    ASSERT_TRUE(foundOrError(store.read("windex.dat", out), error));
    EXPECT_EQ(out, (Bytes { 'Q', 'T', 'I', 'D', 'W', 1, 2, 3, 9, 9 }));
    // The rewrite is a commit of windex.dat alone; the store's other files have to stay readable
    // after it.
    ASSERT_TRUE(foundOrError(store.read("other", out), error));
}

TEST(DevToolWorldFile, SetVersionNeedsASignature)
{
    TempDir dir;
    const std::string path = newStore(dir);
    const ProgramResult missing = runDevTool({ "wsetversion", "world.quarrytide", "0.0.1" }, dir.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(logHas(missing, "ERROR", "Failed to read the windex.dat file!"));

    // Seven bytes are one short of the five leading bytes and three version bytes.
    commit(path, { { "windex.dat", Bytes(7, 1) } });
    const ProgramResult small = runDevTool({ "wsetversion", "world.quarrytide", "0.0.1" }, dir.path());
    EXPECT_EQ(small.exitCode, 1);
    EXPECT_TRUE(logHas(small, "ERROR", "windex.dat file too small to have a signature!"));

    // Eight bytes are the smallest index accepted. The five leading ones are not compared with the
    // real signature, so an index of nothing but ones is changed too: bytes 5 to 7 become 4, 5 and
    // 6.
    commit(path, { { "windex.dat", Bytes(8, 1) } });
    EXPECT_EQ(runDevTool({ "wsetversion", "world.quarrytide", "4.5.6" }, dir.path()).exitCode, 0);
    Store store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    Bytes out;
    std::string error;
    ASSERT_TRUE(foundOrError(store.read("windex.dat", out), error));
    EXPECT_EQ(out, (Bytes { 1, 1, 1, 1, 1, 4, 5, 6 }));

    const ProgramResult notAWorld = runDevTool({ "wsetversion", "nothing", "0.0.1" }, dir.path());
    EXPECT_EQ(notAWorld.exitCode, 1);
    EXPECT_TRUE(logHas(notAWorld, "ERROR", "Failed to open the world file."));
}

TEST(DevToolWorldFile, ImportPutsADirectoryTreeIntoOneCommit)
{
    TempDir dir;
    const std::string path = newStore(dir);
    std::filesystem::create_directories(dir / "in/players/deep");
    std::filesystem::create_directories(dir / "elsewhere");
    writeWholeFile(dir / "in/windex.dat", "index");
    writeWholeFile(dir / "in/players/bob.dat", "bob");
    // An empty file must be stored as a file without bytes and not be left out.
    writeWholeFile(dir / "in/players/deep/x", "");
    writeWholeFile(dir / "elsewhere/linked.dat", "linked");
    writeWholeFile(dir / "elsewhere/hidden.dat", "hidden");
    // A link to a file is followed and its content stored under the link's name. The link to a
    // directory below is not entered, so hidden.dat must not turn up in the store.
    std::filesystem::create_symlink(dir / "elsewhere/linked.dat", dir / "in/link.dat");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "in/linkdir");

    // The slash at the end of the directory must not change the stored names, which are relative
    // to it.
    const ProgramResult result = runDevTool({ "wimportdir", "world.quarrytide", "in/" }, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The four are windex.dat, players/bob.dat, players/deep/x and link.dat. Directories and the
    // link to one are not counted.
    EXPECT_TRUE(logHas(result, "INFO", "Importing 4 files..."));
    EXPECT_EQ(result.output.find("players/bob.dat"), std::string::npos) << "no line per file";
    EXPECT_TRUE(logHas(result, "INFO", "Committing the plan..."));
    EXPECT_TRUE(logHas(result, "INFO", "Import completed."));

    std::map<std::string, std::string> stored;
    // Reads the files from the raw image and compares the whole map, so a file too many fails the
    // test as well as one missing.
    for (const auto& [name, content] : listStoreFiles(StoreImage::load(path)))
        stored[name] = std::string(content.begin(), content.end());
    EXPECT_EQ(stored,
        (std::map<std::string, std::string> { { "windex.dat", "index" }, { "players/bob.dat", "bob" },
            { "players/deep/x", "" }, { "link.dat", "linked" } }));
}

TEST(DevToolWorldFile, ImportOfAnEmptyDirectoryWritesNothing)
{
    TempDir dir;
    const std::string path = newStore(dir);
    std::filesystem::create_directory(dir / "empty");
    // The whole file is compared, as even a commit without files would change the index blocks.
    const Bytes before = readWholeBinaryFile(path);
    const ProgramResult result = runDevTool({ "wimportdir", "world.quarrytide", "empty" }, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(logHas(result, "INFO", "Committing the plan..."));
    EXPECT_TRUE(logHas(result, "INFO", "Import completed."));
    EXPECT_EQ(readWholeBinaryFile(path), before);

    // A missing directory is told apart from an empty one: it has to fail before the commit step
    // is announced.
    const ProgramResult missing = runDevTool({ "wimportdir", "world.quarrytide", "missing" }, dir.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(logHas(missing, "INFO", "Committing the plan..."));
    EXPECT_EQ(readWholeBinaryFile(path), before);
}

TEST(DevToolWorldFile, ImportStopsAtAnUnreadableFile)
{
    // Permission bits do not hold root back, so the file would be read and the expected error
    // would never come.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const std::string path = newStore(dir);
    std::filesystem::create_directory(dir / "in");
    writeWholeFile(dir / "in/secret", "x");
    chmod((dir / "in/secret").c_str(), 0);
    const Bytes before = readWholeBinaryFile(path);
    const ProgramResult result = runDevTool({ "wimportdir", "world.quarrytide", "in" }, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    // The name is given relative to the imported directory, the form in which it would have been
    // stored.
    EXPECT_TRUE(logHas(result, "ERROR", "Error while reading secret"));
    // Files are gathered before the single commit, so one that cannot be read leaves the store
    // without any part of the import.
    EXPECT_EQ(readWholeBinaryFile(path), before);
}

TEST(DevToolWorldFile, UnpackWritesEveryFileBelowTheTarget)
{
    TempDir dir;
    const std::string path = newStore(dir);
    // The stored names use slashes, so unpacking bob.dat has to create the directory players. The
    // entry without bytes must still give a regular file.
    commit(path, { { "players/bob.dat", Bytes { 'b' } }, { "windex.dat", Bytes { 'w' } }, { "empty", {} } });
    const ProgramResult result = runDevTool({ "wunpack", "world.quarrytide", "out" }, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(logHas(result, "INFO", "Unpacking players/bob.dat..."));
    EXPECT_TRUE(logHas(result, "INFO", "Unpacking complete."));
    EXPECT_EQ(readWholeFile(dir / "out/players/bob.dat"), "b");
    EXPECT_EQ(readWholeFile(dir / "out/windex.dat"), "w");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out/empty"));
}

// wunpack says why it leaves out each name it cannot write below the target: one that would leave
// it, one that names no file, a damaged one (a 0 byte); wtest and wunpack print the bytes of a
// damaged name that are no part of well-formed UTF-8 escaped.
TEST(DevToolWorldFile, UnpackSaysWhyItLeavesOutANameAndDamagedNamesPrintEscaped)
{
    TempDir dir;
    const std::string path = newStore(dir);
    std::filesystem::create_directories(dir / "outside");
    const std::string absolute = (dir / "outside/absolute").string();
    const std::string outside = "a stored name must be a relative path inside the target directory";
    const std::string emptyPart = "the stored name has an empty part between its slashes or at its end";
    // Holds the name as stored, the form printed and the reason given. The name with a 0 byte is
    // built with an explicit length of 8, since a plain literal would end after "nul".
    const struct {
        std::string name;
        std::string shown;
        std::string reason;
    } refused[] = {
        { "../outside/up", "../outside/up", "the name climbs out through '..', and " + outside },
        { absolute, absolute, "the name is absolute, and " + outside },
        { "a/./b", "a/./b", "the stored name has a '.' part" },
        { "a//b", "a//b", emptyPart },
        { "trailing/", "trailing/", emptyPart },
        { "", "", "the stored name is empty" },
        { std::string("nul\0name", 8), "nul\\x00name",
            "the stored name holds a 0 byte, which no file name can: the name is damaged" },
    };
    // The literal is split because a hex escape takes every hex digit that follows, and the a of
    // "aged" is one. Neither \xc3 before a letter nor \x9b by itself is well-formed UTF-8.
    const std::string damaged = "dam\xc3"
                                "aged\x9b[2J";
    const std::string damagedShown = "dam\\xc3aged\\x9b[2J";
    // These two names can be written, so the run has to go on past the refused ones. A damaged
    // name is no reason to skip a file as long as the file system can hold it.
    Store::FileMap files { { "fine/ok", Bytes { 9 } }, { damaged, Bytes { 8 } } };
    for (const auto& entry : refused)
        files[entry.name] = Bytes { 1 };
    commit(path, files);

    const ProgramResult result = runDevTool({ "wunpack", "world.quarrytide", "out" }, dir.path());
    EXPECT_EQ(result.exitCode, 1) << result.output;
    for (const auto& entry : refused)
        EXPECT_TRUE(logHas(result, "ERROR", "Skipping '" + entry.shown + "': " + entry.reason + "."))
            << entry.shown << "\n"
            << result.output;
    EXPECT_TRUE(logHas(result, "INFO", "Unpacking " + damagedShown + "...")) << result.output;
    // The raw bytes must not reach the output in any line, not even in those that name the file in
    // some other message.
    EXPECT_EQ(result.output.find(damaged), std::string::npos) << result.output;
    EXPECT_TRUE(logHas(result, "INFO", "Unpacking complete."));
    // The bytes 9 and 8 read back as a tab and a backspace.
    EXPECT_EQ(readWholeFile(dir / "out/fine/ok"), "\t");
    // Escaping is for printing only: the file on disk carries the name with its raw bytes.
    EXPECT_EQ(readWholeFile(dir / "out" / damaged), "\b");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    EXPECT_TRUE(DevTool::isSafeRelativeName("players/bob.dat"));
    // Only a part that is exactly "." or ".." is refused, so three dots are an ordinary name.
    // "a/../b" is refused although it would end up inside the target.
    EXPECT_TRUE(DevTool::isSafeRelativeName("..."));
    EXPECT_FALSE(DevTool::isSafeRelativeName("a/../b"));

    const Report report = test(path);
    EXPECT_NE(report.out.find("'" + damagedShown + "': OK"), std::string::npos) << report.out;
    EXPECT_EQ(report.out.find(damaged), std::string::npos) << report.out;
}

TEST(DevToolWorldFile, UnpackNeverFollowsALinkOutOfTheTarget)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directories(dir / "out");
    // The two links test different steps: this one stands where a parent directory is needed and
    // must stop the write, while the next stands where the file itself goes and may be replaced.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "out/escape");
    std::filesystem::create_symlink(dir / "outside/target", dir / "out/file-link");
    const std::string path = newStore(dir);
    commit(path, { { "escape/through-link", Bytes { 1 } }, { "file-link", Bytes { 2 } } });
    const ProgramResult result = runDevTool({ "wunpack", path, "out" }, dir.path());
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // The search ends before the system's reason, as that text depends on how the directory is
    // opened.
    EXPECT_NE(result.output.find(
                  "[ERROR] Failed to write the file 'escape/through-link': the directory 'escape' cannot be opened: "),
        std::string::npos)
        << result.output;
    // A link in the place of a file is replaced, not followed.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    // The file is now a regular one holding the stored byte, and the link's target was never
    // created, as the empty directory above shows.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/file-link"));
    EXPECT_EQ(readWholeFile(dir / "out/file-link"), "\x02");
}

TEST(DevToolWorldFile, UnpackReplacesWhatStandsAtATargetPathWithoutOpeningIt)
{
    TempDir dir;
    const std::string path = newStore(dir);
    commit(path, { { "linked.dat", Bytes { 'n', 'e', 'w' } }, { "fifo.dat", Bytes { 'f' } } });
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "outside");
    writeWholeFile(dir / "outside/original", "keep");
    // A hard link shares its data with the original, so writing into the existing file would
    // change the one outside. Only a new file put in its place keeps "keep" there.
    std::filesystem::create_hard_link(dir / "outside/original", dir / "out/linked.dat");
    ASSERT_EQ(mkfifo((dir / "out/fifo.dat").c_str(), 0600), 0);
    // A reader keeps a writer that opens the FIFO from blocking, so the test cannot hang.
    const int reader = ::open((dir / "out/fifo.dat").c_str(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK a FIFO opens for reading at once, even though nobody has it open for writing
    // yet.
    ASSERT_GE(reader, 0);

    const ProgramResult result = runDevTool({ "wunpack", "world.quarrytide", "out" }, dir.path());
    ::close(reader);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readWholeFile(dir / "outside/original"), "keep");
    EXPECT_EQ(readWholeFile(dir / "out/linked.dat"), "new");
    // Reading a FIFO that is still there would block.
    ASSERT_TRUE(std::filesystem::is_regular_file(dir / "out/fifo.dat"));
    EXPECT_EQ(readWholeFile(dir / "out/fifo.dat"), "f");
    // No name containing .wunpack may be left beside the finished files.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
        EXPECT_EQ(entry.path().filename().string().find(".wunpack"), std::string::npos) << entry.path();
}

TEST(DevToolWorldFile, UnpackNamesAnUnwritableEntryAndWritesTheOthers)
{
    TempDir dir;
    const std::string path = newStore(dir);
    Store::FileMap files { { "blocked.dat", Bytes { 1 } } };
    // Twenty more files, each with a letter of its own, show that the failed one stops none of the
    // others and that no contents are mixed up.
    for (int i = 0; i < 20; ++i)
        files["file" + std::to_string(i)] = Bytes { static_cast<uint8_t>('a' + i) };
    commit(path, files);
    // A directory that is not empty stands where the file should go: it cannot be replaced.
    std::filesystem::create_directories(dir / "out/blocked.dat/inside");

    const ProgramResult result = runDevTool({ "wunpack", "world.quarrytide", "out" }, dir.path());
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // The reason is the system's text for EISDIR, taken from strerror so that the test does not
    // depend on its wording.
    EXPECT_TRUE(
        logHas(result, "ERROR", "Failed to write the file 'blocked.dat': " + std::string(std::strerror(EISDIR))))
        << result.output;
    // Write failures are counted by themselves, apart from the damaged files that other tests
    // expect a line about.
    EXPECT_TRUE(logHas(result, "ERROR", "1 files could not be written.")) << result.output;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(readWholeFile(dir / ("out/file" + std::to_string(i))), std::string(1, static_cast<char>('a' + i)));
    // The content of the directory in the way must survive the attempt.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/blocked.dat/inside"));
}

// A stored file of a few hundred kilobytes whose stream inflates to 64 MiB.
constexpr size_t largeInflatedSize = size_t(64) << 20;

TEST(DevToolWorldFile, TestAndUnpackInflateLargeStreamsWithoutHoldingThem)
{
    TempDir dir;
    const std::string small = newStore(dir, "small.quarrytide");
    // The two stores differ only in the size of big.dat. Subtracting the peaks then cancels what
    // the program itself takes and leaves what depends on the inflated size.
    commit(small, { { "big.dat", Bytes(1000, 0) }, { "windex.dat", worldIndex() } });
    const std::string large = newStore(dir, "large.quarrytide");
    commit(large, { { "big.dat", Bytes(largeInflatedSize, 0) }, { "windex.dat", worldIndex() } });
    // Zeros compress well: the store must stay below 1 MiB, so memory that grows later comes from
    // inflating and not from reading the file.
    ASSERT_LT(std::filesystem::file_size(large), size_t(1) << 20);

    const ProgramResult testedSmall = runDevTool({ "wtest", "small.quarrytide" }, dir.path());
    const ProgramResult testedLarge = runDevTool({ "wtest", "large.quarrytide" }, dir.path());
    EXPECT_EQ(testedLarge.exitCode, 0) << testedLarge.output;
    EXPECT_NE(testedLarge.output.find("'big.dat': OK"), std::string::npos);
    // Memory grows by a fixed buffer, not by the inflated size.
    EXPECT_LT(testedLarge.peakMemoryKiB - testedSmall.peakMemoryKiB, 16 * 1024)
        << testedSmall.peakMemoryKiB << " KiB, then " << testedLarge.peakMemoryKiB << " KiB";

    const ProgramResult unpackedSmall = runDevTool({ "wunpack", "small.quarrytide", "small" }, dir.path());
    const ProgramResult unpackedLarge = runDevTool({ "wunpack", "large.quarrytide", "large" }, dir.path());
    EXPECT_EQ(unpackedLarge.exitCode, 0) << unpackedLarge.output;
    EXPECT_EQ(std::filesystem::file_size(dir / "large/big.dat"), largeInflatedSize);
    // The limit of 16 MiB is a quarter of the inflated 64 MiB, so holding the whole file in memory
    // would break it.
    EXPECT_LT(unpackedLarge.peakMemoryKiB - unpackedSmall.peakMemoryKiB, 16 * 1024)
        << unpackedSmall.peakMemoryKiB << " KiB, then " << unpackedLarge.peakMemoryKiB << " KiB";
}

// Files whose streams inflate far past their kind's limit: wtest marks each and goes on, wunpack
// skips each with its kind's refusal and unpacks the rest, and neither takes more than 256 MiB
// beyond what it takes over the sound world.
TEST(DevToolWorldFile, StreamsInflatingPastTheirKindsLimitAreMarkedAndSkipped)
{
    const std::string grid = "wgrid/lvl0/x0/y0/z0/grid.dat";
    const std::string player = "players/alice.dat";
    // All contents are small here, and their bytes need not decode into anything: the limit is
    // chosen by the kind that belongs to the name. notes.txt belongs to none of the three kinds
    // checked below.
    const Store::FileMap files { { "windex.dat", worldIndex() }, { grid, Bytes(100, 2) }, { player, Bytes(100, 3) },
        { "notes.txt", Bytes(100, 4) } };
    TempDir dir;
    commit(newStore(dir, "sound.quarrytide"), files);
    const std::string path = newStore(dir, "hostile.quarrytide");
    commit(path, files);
    // The stream expands to 2^30 zero bytes and is used twice, for the index and for the player.
    const std::vector<uint8_t> gigabyte = zeroStream(uint64_t(1) << 30);
    ASSERT_NO_FATAL_FAILURE(replaceStoredData(path, "windex.dat", gigabyte));
    ASSERT_NO_FATAL_FAILURE(replaceStoredData(path, player, gigabyte));
    // A grid's stream that is read (a longer one is refused unread), inflating to a thousand grids.
    ASSERT_NO_FATAL_FAILURE(replaceStoredData(path, grid, zeroStream(Chunk::gridFileKind.maxSize * 1000)));
    // Pairs each name with the kind whose limit and wording the messages must use, so the test
    // follows a changed limit by itself.
    const struct {
        std::string name;
        const StoredFileKind* kind;
    } hostile[] = { { "windex.dat", &WorldIndex::fileKind }, { grid, &Chunk::gridFileKind },
        { player, &Player::stateFileKind } };

    const ProgramResult soundTest = runDevTool({ "wtest", "sound.quarrytide" }, dir.path());
    // An ASSERT, since this run is also the base for the memory comparison; a failed run would
    // make the difference meaningless.
    ASSERT_EQ(soundTest.exitCode, 0) << soundTest.output;
    const ProgramResult tested = runDevTool({ "wtest", "hostile.quarrytide" }, dir.path());
    for (const auto& [name, kind] : hostile)
        EXPECT_NE(tested.output.find("'" + name + "': inflates past the " + std::to_string(kind->maxSize)
                      + " bytes of a " + kind->name + "\x1b[0m"),
            std::string::npos)
            << name << "\n"
            << tested.output;
    // Only notes.txt may pass: each of the three replaced streams has to be marked, and none may
    // stop the walk before the others are reached.
    EXPECT_EQ(countOccurrences(tested.output, "': OK"), 1u) << "notes.txt";
    // 256 MiB is a quarter of one inflated gigabyte, so even a single stream held whole would go
    // past it.
    EXPECT_LT(tested.peakMemoryKiB - soundTest.peakMemoryKiB, 256 * 1024)
        << soundTest.peakMemoryKiB << " KiB, then " << tested.peakMemoryKiB << " KiB";

    const ProgramResult soundUnpack = runDevTool({ "wunpack", "sound.quarrytide", "sound" }, dir.path());
    ASSERT_EQ(soundUnpack.exitCode, 0) << soundUnpack.output;
    const ProgramResult unpacked = runDevTool({ "wunpack", "hostile.quarrytide", "out" }, dir.path());
    EXPECT_EQ(unpacked.exitCode, 1) << unpacked.output;
    for (const auto& [name, kind] : hostile) {
        EXPECT_TRUE(logHas(unpacked, "ERROR", "Skipping '" + name + "': " + kind->tooLargeText())) << unpacked.output;
        // A file cut off at the limit would be worse than none, so nothing may exist under the
        // refused name.
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / name)) << name;
    }
    EXPECT_TRUE(logHas(unpacked, "ERROR", "3 damaged files were not unpacked.")) << unpacked.output;
    EXPECT_EQ(readWholeFile(dir / "out/notes.txt"), std::string(100, 4));
    EXPECT_LT(unpacked.peakMemoryKiB - soundUnpack.peakMemoryKiB, 256 * 1024)
        << soundUnpack.peakMemoryKiB << " KiB, then " << unpacked.peakMemoryKiB << " KiB";
    // Nothing but the one sound file was written, not even in part.
    size_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out"))
        written += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, 1u);

    // A root table whose stream inflates to a gigabyte, and one of a few kilobytes that inflates to
    // megabytes: each is one problem of the wrong size, and wunpack writes nothing and fails.
    for (const uint64_t inflated : { uint64_t(1) << 30, uint64_t(8) << 20 }) {
        const std::string rooted = newStore(dir, "rooted.quarrytide");
        commit(rooted, files);
        ASSERT_NO_FATAL_FAILURE(replaceRootTable(rooted, zeroStream(inflated)));
        const ProgramResult rootTested = runDevTool({ "wtest", "rooted.quarrytide" }, dir.path());
        EXPECT_NE(rootTested.output.find("Hash table at ROOT: invalid size"), std::string::npos) << rootTested.output;
        EXPECT_GE(rootTested.exitCode, 1) << rootTested.output;
        EXPECT_LT(rootTested.peakMemoryKiB - soundTest.peakMemoryKiB, 256 * 1024)
            << soundTest.peakMemoryKiB << " KiB, then " << rootTested.peakMemoryKiB << " KiB";
        // Removes the result of the first round before the second one starts.
        std::filesystem::remove_all(dir / "rootOut");
        const ProgramResult rootUnpacked = runDevTool({ "wunpack", "rooted.quarrytide", "rootOut" }, dir.path());
        EXPECT_EQ(rootUnpacked.exitCode, 1) << rootUnpacked.output;
        EXPECT_NE(rootUnpacked.output.find("The uncompressed hash table has the wrong size."), std::string::npos)
            << rootUnpacked.output;
        EXPECT_LT(rootUnpacked.peakMemoryKiB - soundUnpack.peakMemoryKiB, 256 * 1024)
            << soundUnpack.peakMemoryKiB << " KiB, then " << rootUnpacked.peakMemoryKiB << " KiB";
        // The next round creates a store under the same name.
        std::filesystem::remove(rooted);
    }
}

TEST(DevToolWorldFile, ARegionSharedBySeveralEntriesIsInflatedOnce)
{
    TempDir dir;
    const std::string path = newStore(dir);
    // A single file of 4 MiB makes it easy to tell whether shared data is written once or many
    // times.
    commit(path, { { "big.dat", Bytes(size_t(4) << 20, 0) } });
    StoreImage image = StoreImage::load(path);
    Store::HashTable root = image.rootTable();
    const uint32_t ownSlot = Store::slotAtDepth("big.dat", 0);
    const Store::HashTableEntry shared = root.entries[ownSlot];
    int sharers = 0;
    // Copies the entry into the first 63 slots other than its own. With the original, 64 entries
    // then point at one region, wherever the name's own slot lies.
    for (uint32_t slot = 0; slot < Store::tableSlots && sharers < 63; ++slot) {
        if (slot == ownSlot)
            continue;
        root.entries[slot] = shared;
        ++sharers;
    }
    image.replaceRoot(root);
    // The root has been replaced, so the old list of free regions no longer fits the file and has
    // to be rebuilt from its end.
    image.resetFreeSpaceToTail();
    image.save(path);

    const Report tested = test(path);
    EXPECT_EQ(countOccurrences(tested.out, "'big.dat': OK"), 64u) << tested.out;
    // Slot 0 is in use in any case, as a copy or as the original, so it is the first to be met.
    // The other 63 refer to it instead of being inflated and reported as overlaps.
    EXPECT_EQ(countOccurrences(tested.out, "'big.dat': OK (the data of ROOT -> 0)"), 63u) << tested.out;

    const ProgramResult unpacked = runDevTool({ "wunpack", "world.quarrytide", "out" }, dir.path());
    EXPECT_EQ(unpacked.exitCode, 1) << unpacked.output;
    EXPECT_EQ(countOccurrences(unpacked.output, "Unpacking big.dat..."), 1u);
    // The data is written for the first entry and each later one is named as skipped, which also
    // turns the exit code into a failure.
    EXPECT_EQ(countOccurrences(unpacked.output, "Skipping 'big.dat': its data is that of 'big.dat', met before."), 63u);
    EXPECT_EQ(std::filesystem::file_size(dir / "out/big.dat"), size_t(4) << 20);
}

TEST(DevToolWorldFile, UnpackOfAnUnreadableRootWritesNothingAndFails)
{
    TempDir dir;
    const std::string path = newStore(dir);
    commit(path, { { "a", Bytes { 1 } } });
    StoreImage image = StoreImage::load(path);
    // Changes one byte inside the compressed root table, while the index block that leads to it
    // stays valid. The failure thus comes from reading the table and not from choosing a block.
    image.bytes[image.current().rootTablePos + 3] ^= 0x55;
    image.save(path);
    const ProgramResult result = runDevTool({ "wunpack", "world.quarrytide", "out" }, dir.path());
    EXPECT_NE(result.output.find("Failed to uncompress the hash table.\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/a"));
}

TEST(DevToolWorldFile, CyclesAreReportedByEveryWalker)
{
    TempDir dir;
    const std::string path = newStore(dir);
    StoreImage image = StoreImage::load(path);
    // Every entry of the appended table leads back to that table, so a walker that did not
    // remember where it had been would never end.
    const Store::Region cycle = image.appendSelfReferencingTable();
    auto block = image.current();
    block.rootTablePos = cycle.pos;
    block.rootTableSize = static_cast<uint32_t>(cycle.size);
    // Makes the table the root, so the very first step of each walk runs into the cycle.
    image.setSlot(image.currentSlot(), block);
    image.resetFreeSpaceToTail();
    image.save(path);

    const Report dumped = dump(path);
    EXPECT_EQ(dumped.exitCode, 0);
    // The table is shown once, and each of its 512 slots then reports the second visit. The dump
    // only describes the file, so its exit code is still 0.
    EXPECT_EQ(countOccurrences(dumped.out, "was reached a second time; it is not shown again."), 512u);

    const Report tested = test(path);
    EXPECT_EQ(countOccurrences(tested.out, "reached a second time (cycle)"), 512u);
    // The 512 problems are more than the cap allows.
    EXPECT_EQ(tested.exitCode, 255);

    const ProgramResult unpacked = runDevTool({ "wunpack", "world.quarrytide", "out" }, dir.path());
    EXPECT_EQ(unpacked.exitCode, 1);
    EXPECT_NE(unpacked.output.find("was reached a second time; it is skipped."), std::string::npos);

    Store store;

    EXPECT_EQ(errorText(store.open(path, true)), "");
    Bytes out;
    std::string error;
    // Looking up one name follows a single path and not the whole tree, so the store needs its own
    // guard against going round for ever. It must answer with an error and not with "not found".
    EXPECT_FALSE(foundOrError(store.read("anything", out), error));
    EXPECT_EQ(error, "The hash tables of this world file nest too deeply or form a cycle.");
}

TEST(DevToolWorldFile, DamagedAndHostileFilesStopNoCommand)
{
    TempDir dir;
    const std::string path = newStore(dir);
    Store::FileMap files;
    // The sizes run from 200 to 239 bytes, so no two files have the same length or content.
    for (int i = 0; i < 40; ++i)
        files["players/p" + std::to_string(i)] = Bytes(200 + i, static_cast<uint8_t>(i));
    commit(path, files);
    const StoreImage sound = StoreImage::load(path);
    const Store::IndexBlock block = sound.current();
    const Store::HashTable root = sound.rootTable();
    Store::HashTableEntry someFile;
    // Takes the last file entry of the root. Entries for sub-tables are passed over, as the flips
    // below need the position of a name and its data.
    for (const auto& entry : root.entries) {
        if (entry.type == Store::HashTableEntry::typeFile)
            someFile = entry;
    }

    // Each damage is a function applied to a fresh copy of the sound image, with a description for
    // the failure messages. The lambdas capture by value, as the loop variables are gone by the
    // time they run.
    std::vector<std::pair<std::string, std::function<void(StoreImage&)>>> damages;
    // The cuts go from an empty file through the header and index blocks, which take the first 148
    // bytes, and just past them, to the middle of the root table, the middle of a free region
    // entry and the very last byte.
    for (const size_t length : { size_t(0), size_t(2), size_t(80), size_t(150), block.rootTablePos + 10,
             block.freeRegionTablePos + 8, sound.bytes.size() - 1 })
        damages.push_back(
            { "truncated to " + std::to_string(length), [length](StoreImage& image) { image.bytes.resize(length); } });
    // One flip for each kind of content: the index blocks, the root table, a file's name, its
    // data, and both halves of the first 16-byte entry of the free region table.
    for (const uint64_t offset : { uint64_t(20), uint64_t(100), block.rootTablePos + 7, someFile.pos + 2,
             someFile.pos + someFile.nameLength + 3, block.freeRegionTablePos + 3, block.freeRegionTablePos + 12 })
        damages.push_back({ "flipped byte at " + std::to_string(offset),
            [offset](StoreImage& image) { image.bytes[offset] ^= 0x5A; } });
    damages.push_back({ "huge free region count", [](StoreImage& image) {
                           auto current = image.current();
                           // At 16 bytes an entry, 2^59 regions would need 2^63 bytes, so a
                           // command that reserved memory by this count before comparing it with
                           // the file would fail.
                           current.freeRegionCount = uint64_t(1) << 59;
                           image.setSlot(image.currentSlot(), current);
                       } });
    damages.push_back({ "huge sizes in every entry", [](StoreImage& image) {
                           Store::HashTable table = image.rootTable();
                           for (auto& entry : table.entries) {
                               // Empty slots stay empty; only entries that lead somewhere get the
                               // largest size and name length their fields can hold, reaching far
                               // past the end of the file.
                               if (entry.type != Store::HashTableEntry::typeEmpty) {
                                   entry.size = UINT32_MAX;
                                   entry.nameLength = UINT16_MAX;
                               }
                           }
                           image.replaceRoot(table);
                       } });
    damages.push_back({ "every entry a sub-table of the root", [](StoreImage& image) {
                           const Store::Region cycle = image.appendSelfReferencingTable();
                           auto current = image.current();
                           current.rootTablePos = cycle.pos;
                           current.rootTableSize = static_cast<uint32_t>(cycle.size);
                           image.setSlot(image.currentSlot(), current);
                       } });

    std::filesystem::create_directory(dir / "import");
    writeWholeFile(dir / "import/new.dat", "new");
    for (const auto& [what, damage] : damages) {
        for (const std::vector<std::string>& command :
            { std::vector<std::string> { "wdump", "damaged" }, { "wtest", "damaged" }, { "wunpack", "damaged", "out" },
                { "wsetversion", "damaged", "0.0.14" }, { "wimportdir", "damaged", "import" } }) {
            // The image is damaged anew for every command, since wsetversion and wimportdir may
            // write to the file and would pass a changed one on to the next.
            StoreImage image = sound;
            damage(image);
            image.save(dir / "damaged");
            const ProgramResult result = runDevTool(command, dir.path());
            // A signal means that the process crashed or was killed. The exit code is left open,
            // because some of the damage may be refused and some passed over.
            EXPECT_EQ(result.signal, 0) << what << ": " << command[0] << "\n" << result.output;
            EXPECT_GE(result.exitCode, 0) << what << ": " << command[0];
            // A sanitizer build reports its findings in the output and exits with a code of its own.
            EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << what << ": " << command[0];
            EXPECT_EQ(result.output.find("runtime error"), std::string::npos) << what << ": " << command[0];
        }
    }
}

TEST(DevToolWorldFile, StoredNamesArePrintedWithTheirControlCharactersEscaped)
{
    TempDir dir;
    const std::string path = newStore(dir);
    // The first name holds a terminal's code for clearing the screen and a carriage return. The
    // second holds a newline, which printed as it is would make the rest of the name look like a
    // line of its own.
    commit(path, { { "evil\x1b[2Jname\rX", Bytes { 1 } }, { "forged\n[Quarrytide] line", Bytes { 2 } } });

    for (const Report& report : { dump(path), test(path) }) {
        EXPECT_NE(report.out.find("evil\\x1b[2Jname\\x0dX"), std::string::npos) << report.out;
        EXPECT_NE(report.out.find("forged\\x0a[Quarrytide] line"), std::string::npos) << report.out;
        // Looks for the whole sequence and not for a bare escape character, since wtest uses that
        // one for its own colours.
        EXPECT_EQ(report.out.find("\x1b[2J"), std::string::npos);
        EXPECT_EQ(report.out.find('\r'), std::string::npos);
    }
}

} // namespace quarrytide
