// The developer tool's two commands that look into a world file without changing it: wdump prints
// the header, both index blocks, the tree of hash tables and the free region table; wtest maps
// every byte range that something claims, reads the world's records with the world's own readers
// and counts what is wrong.

#include "app/DevToolCommands.h"

#include <algorithm>
#include <iomanip>
#include <optional>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStore.h"
#include "storage/InflateRegion.h"
#include "storage/Serialization.h"
#include "world/LocalWorld.h"
#include "world/WorldFileKinds.h"
#include "world/WorldRecordCheck.h"

namespace quarrytide {

namespace {
using Store = AtomicDataStore;
using Entry = AtomicDataStore::HashTableEntry;
using DevTool::TableWalkGuard;

// Each column is 18 cells wide, which is what printRowStart fills: 16 hexadecimal digits and two
// blanks, then one blank and 17 cells of size text.
const char* const twoColumnTop = "┌──────────────────┬──────────────────┐";
const char* const twoColumnHeader = "│Base              │Size              │";
const char* const twoColumnSeparator = "├──────────────────┼──────────────────┤";
const char* const twoColumnBottom = "└──────────────────┴──────────────────┘";

// Repeats a string rather than a char because the frame characters take several bytes each in
// UTF-8, which std::string(count, char) cannot hold. A count of 0 or less gives an empty string.
std::string repeat(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// These strings are built at program start in the order they stand here, so dashes18 must stay
// above the frames that use it.
const std::string dashes18 = repeat("─", 18);
const std::string threeColumnTop = "┌" + dashes18 + "┬" + dashes18 + "┬" + repeat("─", 80) + "┐";
// "Base" and "Size" are four characters, so 14 blanks bring each up to the 18 cells of its column;
// the description column has 80.
const std::string threeColumnHeader
    = "│Base" + std::string(14, ' ') + "│Size" + std::string(14, ' ') + "│" + std::string(80, ' ') + "│";
const std::string threeColumnSeparator = "├" + dashes18 + "┼" + dashes18 + "┼" + repeat("─", 80) + "┤";
const std::string threeColumnBottom = "└" + dashes18 + "┴" + dashes18 + "┴" + repeat("─", 80) + "┘";

// ANSI sequences for bold yellow and for the return to normal. A highlighted text must be followed
// by the reset, or the colour runs on into the frame and the rows after it.
const char* const highlight = "\x1b[1;33m";
const char* const resetColour = "\x1b[0m";

// setw holds for one output only, but the base and the fill character stay set on the stream. Both
// are put back, or the sizes printed next would be padded with zeros and later counts would come
// out in hexadecimal.
void printHex16(std::ostream& out, uint64_t value)
{
    out << std::hex << std::setw(16) << std::setfill('0') << value << std::dec << std::setfill(' ');
}

// "│", the base in 16 hexadecimal digits, "  │ " and the size's text right-aligned in 17.
void printRowStart(std::ostream& out, uint64_t base, uint64_t size)
{
    out << "│";
    printHex16(out, base);
    out << "  │ " << std::setw(17) << formatDataSize(size);
}

// Prints a block whether or not its hash is valid, so that a damaged one can still be looked at.
// The validity is written as 1 or 0.
void printIndexBlock(std::ostream& out, char letter, const Store::IndexBlock& block)
{
    out << "Index block " << letter << ":\n";
    out << "  Root hash table pos:    ";
    printHex16(out, block.rootTablePos);
    out << "\n  Root hash table size:   " << formatDataSize(block.rootTableSize) << '\n';
    out << "  Free region table pos:  ";
    printHex16(out, block.freeRegionTablePos);
    out << "\n  Number of free regions: " << block.freeRegionCount << '\n';
    out << "  Generation:             " << block.generation << '\n';
    out << "  Hash:                   " << block.hash << '\n';
    out << "  Hash valid?:            " << (block.isValid() ? 1 : 0) << "\n\n";
}

// Reads one entry of a free region table. When the read fails, region keeps the value it had, so
// the caller must not use it.
bool readEntryRegion(FileIO& file, uint64_t pos, Store::Region& region)
{
    uint8_t bytes[Store::Region::encodedSize];
    if (!file.read(pos, bytes, sizeof(bytes)))
        return false;
    region = Store::Region::decode(bytes);
    return true;
}

// Picks the current index block as the store does: the one valid block, or of two valid ones the
// newer (a commit stopped before wiping the old one), which is then named. Fails with why there
// is none.
Result<int> pickCurrentSlot(const uint8_t* slots, std::ostream& out)
{
    // slots holds two encoded blocks back to back, A first. Slot 0 is therefore A and slot 1 is B
    // in what this function answers and prints.
    const Store::IndexBlock first = Store::IndexBlock::decode(slots);
    const Store::IndexBlock second = Store::IndexBlock::decode(slots + Store::IndexBlock::encodedSize);
    const auto current = Store::pickCurrentIndexBlock(slots);
    // A single valid block is picked whatever its generation, so no pick together with a valid
    // first block means that both are valid and their generations do not fit.
    if (!current)
        return Failure { first.isValid() ? "Both index blocks are valid, but their generations are not one apart."
                                         : "There are no valid index blocks in this file." };
    const int slot = static_cast<int>(current->second);
    if (first.isValid() && second.isValid())
        out << "Both index blocks are valid: a commit stopped before wiping the old one. Using block "
            << (slot == 0 ? 'A' : 'B') << ", the newer one (generation " << current->first.generation << ").\n";
    return slot;
}

// Reads both index slots.
Result<void> readIndexSlots(FileIO& file, uint8_t (&slots)[2 * Store::IndexBlock::encodedSize])
{
    // The parameter is a reference to the whole array, so sizeof counts both blocks; with a plain
    // pointer it would give the size of the pointer.
    if (!file.read(Store::indexSlotOffset, slots, sizeof(slots)))
        return Failure { "Failed to read the index blocks." };
    return {};
}

// Reads and inflates a file's data, counting the output through a fixed buffer of the inflater
// rather than keeping it, no further than the largest sound file of its kind. A region that an
// earlier entry shares was checked then.
TableWalkGuard::InflatedRegion checkFileData(FileIO& file, uint64_t dataPos, uint64_t size, const StoredFileKind& kind,
    const std::string& entryLabel, TableWalkGuard& guard)
{
    // The earlier record comes back unchanged, with the first entry's label in it. testFile
    // compares that label with its own to see that the data is shared. The size limits applied
    // were those of the first entry's kind.
    if (const TableWalkGuard::InflatedRegion* earlier = guard.findInflated(dataPos, size))
        return *earlier;
    // readable starts as true so that a refusal by stored size alone, which never reads the data,
    // is reported as the refusal and not as a failed read.
    TableWalkGuard::InflatedRegion record { entryLabel, true, false };
    // The stored size is a reason to refuse only when regionExists confirms the range. Otherwise
    // the region goes on to inflateRegion, and its result is what the map reports.
    if (size > kind.maxStoredSize() && Store::regionExists(file, dataPos, size)) {
        record.refusal = formatString("stored in more bytes than a $+ takes", kind.name);
    } else {
        const InflateResult result
            = inflateRegion(file, dataPos, size, kind.maxSize, [](const uint8_t*, size_t) { return true; });
        record.readable = result != InflateResult::ReadFailed;
        record.inflated = result == InflateResult::Ok;
        if (result == InflateResult::TooLarge)
            record.refusal = formatString("inflates past the $+ bytes of a $+", kind.maxSize, kind.name);
    }
    // Failures are noted as well as successes, so a damaged region that many entries share costs
    // one attempt.
    guard.noteInflated(dataPos, size, record);
    return record;
}

// Whether the name is one a world gives the copy of a damaged file: "<name>.damaged", or
// "<name>.damaged.<number>".
bool isKeptCopyName(const std::string& name)
{
    // For "a.damaged.2" the last dot is at 9 and the suffix has 8 characters, so the comparison
    // starts at 1 and matches. Something must stand before the suffix: ".damaged" and ".damaged.2"
    // alone are not kept copies.
    const std::string suffix = LocalWorld::damagedSuffix;
    if (name.size() > suffix.size() && name.ends_with(suffix))
        return true;
    const size_t dot = name.rfind('.');
    // A name ending in a dot is turned away here because all_of answers true for an empty range,
    // which would let "a.damaged." pass as numbered.
    if (dot == std::string::npos || dot + 1 == name.size())
        return false;
    const bool numbered = std::all_of(name.begin() + static_cast<long>(dot) + 1, name.end(),
        [](char character) { return character >= '0' && character <= '9'; });
    return numbered && dot > suffix.size() && name.compare(dot - suffix.size(), suffix.size(), suffix) == 0;
}

// The file region of a descriptor, checked by reading and inflating it.
DevTool::Region testFile(
    FileIO& file, const Entry& entry, const std::string& label, uint32_t slot, TableWalkGuard& guard)
{
    // The name and the data lie back to back, so one region covers both. It starts out as a
    // problem, and that is taken back only once the data has inflated; the early return below
    // relies on this.
    DevTool::Region region { entry.pos, uint64_t(entry.nameLength) + entry.size, {}, true };
    std::vector<uint8_t> nameBytes;
    if (!Store::readRegion(file, entry.pos, entry.nameLength, nameBytes)) {
        region.description = formatString("File $+ -> $+: cannot read name", label, slot);
        return region;
    }
    const std::string storedName(nameBytes.begin(), nameBytes.end());
    // Stored names are outside bytes: printed escaped, they cannot drive the terminal.
    const std::string name = escapeOutsideText(storedName);
    const uint64_t dataPos = entry.pos + entry.nameLength;
    const std::string entryLabel = formatString("$+ -> $+", label, slot);
    // On a damaged entry the sum can wrap past 64 bits: a position 4 below the top with a name of
    // 10 bytes gives 6. The data is then reported as unreadable instead of being looked for at an
    // unrelated place.
    const TableWalkGuard::InflatedRegion data = dataPos < entry.pos
        ? TableWalkGuard::InflatedRegion { entryLabel, false, false }
        : checkFileData(file, dataPos, entry.size, worldFileKindOf(storedName), entryLabel, guard);
    // Labels are paths of slots from the root and each table is entered once, so a different label
    // can only come from an earlier entry's record.
    const std::string shared = data.firstEntry == entryLabel ? "" : formatString(" (the data of $+)", data.firstEntry);
    // The order matters: a refused file also has inflated false, so the refusal must be asked for
    // before "cannot uncompress", or its reason would be lost.
    const std::string outcome = !data.readable ? "cannot read data"
        : !data.refusal.empty()                ? data.refusal
        : !data.inflated                       ? "cannot uncompress"
                                               : "OK";
    region.description = formatString("File $+ '$+': $+$+", entryLabel, name, outcome, shared);
    region.isProblem = !data.inflated;
    // The escaped name is what goes into the guard, so the list at the end of the test can print
    // it as it stands.
    if (isKeptCopyName(name))
        guard.noteKeptCopy(name);
    return region;
}

// Reads the world's records as its open does and prints one line for each; adds the records that
// would stop the open to problems and answers the number of those it would open without.
uint64_t printWorldRecords(AtomicDataStore& store, std::ostream& out, uint64_t& problems)
{
    // Only problems are added to the caller's count, which already holds those of the map.
    // Warnings are answered apart because they must not change the exit code.
    const std::vector<WorldRecordFinding> records = checkWorldRecords(store);
    if (!records.empty())
        out << "\nRecords read as the world opens them:\n";
    uint64_t warnings = 0;
    for (const WorldRecordFinding& record : records) {
        out << "  " << escapeOutsideText(record.name) << ": ";
        switch (record.severity) {
        case WorldRecordFinding::Severity::Ok:
            out << record.outcome << '\n';
            break;
        case WorldRecordFinding::Severity::Warning:
            ++warnings;
            out << "WARNING: " << record.outcome << '\n';
            break;
        case WorldRecordFinding::Severity::Problem:
            ++problems;
            out << highlight << "PROBLEM: " << record.outcome << resetColour << '\n';
            break;
        }
    }
    return warnings;
}

// The map of wtest: regions sorted by base, each compared with the next for overlaps and gaps.
std::vector<DevTool::Region> buildMap(std::vector<DevTool::Region> regions)
{
    // Sorting by base puts neighbours in the file next to each other, which is what lets one pass
    // over adjacent pairs find overlaps and gaps.
    std::sort(regions.begin(), regions.end(),
        [](const DevTool::Region& a, const DevTool::Region& b) { return a.base < b.base; });
    std::vector<DevTool::Region> map;
    // The bound is written as i + 1 < size because size - 1 would wrap for an empty list. The last
    // region has no successor and is added after the loop; space after it is not reported.
    for (size_t i = 0; i + 1 < regions.size(); ++i) {
        DevTool::Region& region = regions[i];
        DevTool::Region& next = regions[i + 1];
        // Compares the region's last byte with the next base. Base 100 and size 50 end at byte
        // 149: a next base of 150 is fine, 149 is an overlap. The - 1 also keeps a region that
        // ends at the very top of the 64-bit range from wrapping to 0.
        if (!(region.base + region.size - 1 < next.base)) {
            region.description += " [OVERLAPS BELOW]";
            next.description += " [OVERLAPS ABOVE]";
            region.isProblem = true;
            next.isProblem = true;
        }
        // Copied only now, when it carries the marks of both comparisons: ABOVE from the previous
        // pass, set through next, and BELOW from this one.
        map.push_back(region);
        const uint64_t end = region.base + region.size;
        // With an end of 150 and a next base of 200, this adds a row of base 150 and size 50. An
        // end of 0 marks no usable boundary, so no gap is made from it.
        if (end != 0 && end < next.base)
            map.push_back({ end, next.base - end, "[UNACCOUNTED]", true });
    }
    if (!regions.empty())
        map.push_back(regions.back());
    return map;
}
} // namespace

namespace DevTool {

// Walks the tree depth first, each sub-table's rows directly under the slot that names it. A table
// that cannot be shown leaves one message and ends only its own branch; the caller goes on with
// its next slot.
void printHashTable(FileIO& file, uint64_t position, uint64_t size, int depth, TableWalkGuard& guard, std::ostream& out)
{
    // Asked before anything is read, so a cycle ends without loading the table again, and the
    // depth limit bounds the recursion.
    switch (guard.enter(position, depth)) {
    case TableWalkGuard::Step::Enter:
        break;
    case TableWalkGuard::Step::Revisit:
        out << "# The hash table at " << position << " was reached a second time; it is not shown again.\n";
        return;
    case TableWalkGuard::Step::TooDeep:
        out << "# The hash tables nest too deeply; the table at " << position << " is not shown.\n";
        return;
    }

    std::vector<uint8_t> bytes;
    switch (Store::loadTableBytes(file, position, size, bytes)) {
    case Store::TableLoad::Ok:
        break;
    case Store::TableLoad::ReadFailed:
        out << "Failed to read the hash table.\n";
        return;
    case Store::TableLoad::UncompressFailed:
        out << "Failed to uncompress the hash table.\n";
        return;
    case Store::TableLoad::WrongSize:
        out << "The uncompressed hash table has the wrong size.\n";
        return;
    }
    // Only bytes that loadTableBytes accepted reach decode; each of the other outcomes has
    // returned above.
    Store::HashTable table;
    table.decode(bytes);
    for (uint32_t slot = 0; slot < Store::tableSlots; ++slot) {
        const Entry& entry = table.entries[slot];
        if (entry.type == Entry::typeEmpty)
            continue;
        // One bar per enclosing table. The bar with its blanks is six cells, as wide as "├[",
        // three digits and "]", so the "┐" of a sub-table stands right above the "├" of its
        // entries. Slot 7 at depth 1 begins "│     ├[  7]".
        for (int level = 0; level < depth; ++level)
            out << "│     ";
        out << "├[" << std::setw(3) << slot << "]";
        if (entry.type == Entry::typeSubTable) {
            out << "┐\n";
            printHashTable(file, entry.pos, entry.size, depth + 1, guard, out);
            continue;
        }
        if (entry.type != Entry::typeFile) {
            out << " # Unrecognised entry type " << static_cast<int>(entry.type) << '\n';
            continue;
        }
        std::vector<uint8_t> name;
        // An unreadable name does not end the table: zero bytes of the same length take its place
        // so that the row is completed and the later slots are still shown.
        if (!Store::readRegion(file, entry.pos, entry.nameLength, name)) {
            out << " # Failed to read the file name.";
            name.assign(entry.nameLength, 0);
        }
        out << " -> '" << escapeOutsideText(std::string(name.begin(), name.end())) << "'\n";
    }
}

// Adds exactly one region for the table itself, good or bad, and then, if it could be loaded,
// those of its files and sub-tables. After a problem nothing below the table is examined, so the
// ranges used there may appear as unaccounted in the map.
void testHashTable(FileIO& file, uint64_t position, uint64_t size, const std::string& label,
    std::vector<Region>& regions, int depth, TableWalkGuard& guard)
{
    // Answers void, which lets the switches below report and leave in one statement. A table
    // reached twice claims its range twice, so buildMap marks an overlap there too.
    auto problem = [&](const char* what) {
        regions.push_back({ position, size, formatString("Hash table at $+: $+", label, what), true });
    };
    switch (guard.enter(position, depth)) {
    case TableWalkGuard::Step::Enter:
        break;
    case TableWalkGuard::Step::Revisit:
        return problem("reached a second time (cycle)");
    case TableWalkGuard::Step::TooDeep:
        return problem("nested too deeply");
    }

    std::vector<uint8_t> bytes;
    switch (Store::loadTableBytes(file, position, size, bytes)) {
    case Store::TableLoad::Ok:
        break;
    case Store::TableLoad::ReadFailed:
        return problem("cannot be read");
    case Store::TableLoad::UncompressFailed:
        return problem("cannot uncompress");
    case Store::TableLoad::WrongSize:
        return problem("invalid size");
    }
    // This OK speaks of the table's own bytes. Damage further down gets rows of its own.
    regions.push_back({ position, size, formatString("Hash table at $+: OK", label), false });

    Store::HashTable table;
    table.decode(bytes);
    for (uint32_t slot = 0; slot < Store::tableSlots; ++slot) {
        const Entry& entry = table.entries[slot];
        switch (entry.type) {
        case Entry::typeEmpty:
            break;
        case Entry::typeSubTable:
            // The label grows by one slot per level: the table in slot 12 of the root is "ROOT ->
            // 12", and a file in its slot 3 is "ROOT -> 12 -> 3".
            testHashTable(
                file, entry.pos, entry.size, formatString("$+ -> $+", label, slot), regions, depth + 1, guard);
            break;
        case Entry::typeFile:
            // A damaged file is one problem: the entries after it are examined as any others.
            regions.push_back(testFile(file, entry, label, slot, guard));
            break;
        default:
            Log::warn(formatString("Unrecognised hash table entry type: $+", static_cast<int>(entry.type)));
            break;
        }
    }
}

// Reads through a plain FileIO, not through the store, so the index blocks can be printed even
// when neither is usable. Once a block is chosen the result is 0: damage in the tree or the free
// region table is shown in the output and does not change the exit code.
int dumpWorldFile(const std::string& path, std::ostream& out, std::ostream& err)
{
    FileIO file;
    if (!file.open(path)) {
        Log::error("Failed to open the world file.");
        return 1;
    }
    // Locked before the first read, so that another program that has the world open cannot change
    // it halfway through the dump.
    if (!file.lock()) {
        Log::error("This world is open in another program.");
        return 1;
    }
    uint8_t magicBytes[4];
    if (!file.read(0, magicBytes, sizeof(magicBytes))) {
        Log::error("Failed to read the main header.");
        return 1;
    }
    uint32_t magic = 0;
    IntSerialCodec<uint32_t>::decode(magicBytes, sizeof(magicBytes), magic);
    if (magic != Store::magic) {
        Log::error("This is not a Quarrytide world.");
        return 1;
    }
    uint8_t slots[2 * Store::IndexBlock::encodedSize];
    if (const Result<void> read = readIndexSlots(file, slots); !read) {
        Log::error(read.error());
        return 1;
    }
    const Store::IndexBlock blocks[2]
        = { Store::IndexBlock::decode(slots), Store::IndexBlock::decode(slots + Store::IndexBlock::encodedSize) };
    // Both blocks are printed before one is picked, so they are on view when the pick fails.
    printIndexBlock(out, 'A', blocks[0]);
    printIndexBlock(out, 'B', blocks[1]);
    const Result<int> slot = pickCurrentSlot(slots, out);
    if (!slot) {
        // Standard output and standard error may share a terminal; without the flush the error
        // could appear ahead of the blocks it refers to.
        out.flush();
        err << slot.error() << std::endl;
        return 1;
    }
    const Store::IndexBlock* block = &blocks[*slot];

    out << "Using index block: " << (*slot == 0 ? 'A' : 'B') << "\n\n";
    out << "Tree of hash tables:\n";
    TableWalkGuard guard;
    printHashTable(file, block->rootTablePos, block->rootTableSize, 0, guard, out);

    out << "\nFree region table (" << block->freeRegionCount << " entries):\n";
    out << twoColumnTop << '\n' << twoColumnHeader << '\n' << twoColumnSeparator << '\n';
    for (uint64_t i = 0; i < block->freeRegionCount; ++i) {
        Store::Region region;
        // Entries are fixed in size, so entry i lies i times that size into the table. If entry 7
        // of 10 cannot be read, the message counts 10 - 7 - 1 = 2 remaining.
        if (!readEntryRegion(file, block->freeRegionTablePos + i * Store::Region::encodedSize, region)) {
            out << "# Failed to read this entry.\n";
            // The file ends here: every later entry would fail the same way.
            if (i + 1 < block->freeRegionCount)
                out << "# The remaining " << block->freeRegionCount - i - 1
                    << " entries lie past the end of the file.\n";
            break;
        }
        printRowStart(out, region.pos, region.size);
        out << "│\n";
    }
    out << twoColumnBottom << std::endl;
    return 0;
}

namespace {
// Whether the test goes on from the store's ranges to the records of a world.
enum class Records { Read, Skipped };

// Gathers every claimed range, maps them, then adds the world's records to the count. A file that
// cannot be examined at all answers 1, the same as one problem. This must stay below
// testHashTable: declared earlier, it would hide the other testFile, which that function calls.
int testFile(const std::string& path, std::ostream& out, std::ostream& err, Records records)
{
    AtomicDataStore store;
    if (const Result<void> opened = store.open(path, false); !opened) {
        Log::error(opened.error());
        return 1;
    }
    FileIO& file = store.getFile();
    uint8_t slots[2 * Store::IndexBlock::encodedSize];
    if (const Result<void> read = readIndexSlots(file, slots); !read) {
        Log::error(read.error());
        return 1;
    }
    const Result<int> slot = pickCurrentSlot(slots, out);
    if (!slot) {
        out.flush();
        err << slot.error() << std::endl;
        return 1;
    }
    const Store::IndexBlock current = Store::IndexBlock::decode(slots + *slot * Store::IndexBlock::encodedSize);
    const Store::IndexBlock* block = &current;

    const Store::Region tableRegion { block->freeRegionTablePos, block->freeRegionCount * Store::Region::encodedSize };
    std::vector<Region> regions;
    // The free region table must be the first element, because its row is replaced through
    // regions.front() once the table has been checked.
    regions.push_back({ tableRegion.pos, tableRegion.size, "Free region table", false });
    regions.push_back({ 0, Store::dataAreaOffset, "Header and index blocks", false });
    std::vector<Store::Region> entries;
    for (uint64_t i = 0; i < block->freeRegionCount; ++i) {
        Store::Region entry;
        if (!readEntryRegion(file, block->freeRegionTablePos + i * Store::Region::encodedSize, entry)) {
            out << "# Failed to read free region table entry " << i << '\n';
            continue;
        }
        entries.push_back(entry);
        // An entry of position 0 and size 0 is passed over. One with a position but no size claims
        // nothing and is listed as redundant.
        if (entry.size != 0)
            regions.push_back({ entry.pos, entry.size, "Free region", false });
        else if (entry.pos != 0)
            regions.push_back({ entry.pos, 0, "Free region: redundant", true });
    }
    // The check a commit makes before it allocates: a table it refuses is a problem of its own.
    const Result<void> freeSpace = Store::checkFreeRegionTable(
        file, std::move(entries), { tableRegion, { block->rootTablePos, block->rootTableSize } });
    // The row is replaced, not added to: a second region for the same range would show up as an
    // overlap. It has to happen before buildMap sorts the list.
    if (!freeSpace)
        regions.front() = { tableRegion.pos, tableRegion.size, "Free region table: " + freeSpace.error(), true };
    TableWalkGuard guard;
    testHashTable(file, block->rootTablePos, block->rootTableSize, "ROOT", regions, 0, guard);

    const std::vector<Region> map = buildMap(std::move(regions));
    out << "\nMap of '" << path << "':\n";
    out << threeColumnTop << '\n' << threeColumnHeader << '\n' << threeColumnSeparator << '\n';
    uint64_t problems = 0;
    for (const Region& region : map) {
        printRowStart(out, region.base, region.size);
        // The blank and 79 cells fill the 80 of the column. The colour sequences stand outside
        // setw, so they do not use up its width; a longer description is not cut and pushes the
        // frame out.
        out << "│ " << (region.isProblem ? highlight : "") << std::setw(79) << region.description << resetColour
            << "│\n";
        if (region.isProblem)
            ++problems;
    }
    out << threeColumnBottom << '\n';
    // Has to run before the total is printed, since it adds the records' problems to it.
    const uint64_t warnings = records == Records::Read ? printWorldRecords(store, out, problems) : 0;
    out << "Found " << problems << " problems in this file." << std::endl;
    if (warnings != 0)
        out << "Found " << warnings << " warnings: the world would open without the records marked above." << std::endl;
    // Copies a world kept of damaged files are sound files themselves, but each is data that a
    // person may want back.
    std::vector<std::string> keptCopies = guard.getKeptCopies();
    if (!keptCopies.empty()) {
        // The walk met the names in slot order; sorted, the copies of one file stand together.
        std::sort(keptCopies.begin(), keptCopies.end());
        out << "It keeps " << keptCopies.size() << " copies of damaged files:\n";
        for (const std::string& name : keptCopies)
            out << "  '" << name << "'\n";
        out << std::flush;
    }
    // Warnings and kept copies do not count here, so a file with nothing else to report ends with
    // 0.
    return static_cast<int>(std::min<uint64_t>(problems, 255));
}
} // namespace

int testWorldFile(const std::string& path, std::ostream& out, std::ostream& err)
{
    return testFile(path, out, err, Records::Read);
}

int testStoreFile(const std::string& path, std::ostream& out, std::ostream& err)
{
    return testFile(path, out, err, Records::Skipped);
}

} // namespace DevTool

} // namespace quarrytide
