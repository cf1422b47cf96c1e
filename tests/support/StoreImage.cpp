#include "support/StoreImage.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/DevToolCommands.h"
#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "support/ResultText.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
int problemsFound(int (*test)(const std::string&, std::ostream&, std::ostream&), const std::string& path)
{
    std::ostringstream out;
    std::ostringstream err;
    const int problems = test(path, out, err);
    EXPECT_NE(out.str().find("Found 0 problems in this file."), std::string::npos) << out.str() << err.str();
    return problems;
}
} // namespace

int worldTestProblems(const std::string& path)
{
    // The world's index names its type, which the developer tool knows from its registries.
    if (!worldTypeRegistry.getByID("main:flat"))
        worldTypeRegistry.registerAllWorldTypes();
    return problemsFound(DevTool::testWorldFile, path);
}

int storeTestProblems(const std::string& path) { return problemsFound(DevTool::testStoreFile, path); }

StoreImage StoreImage::load(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    StoreImage image;
    image.bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return image;
}

void StoreImage::save(const std::filesystem::path& path) const
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

AtomicDataStore::IndexBlock StoreImage::slot(int index) const
{
    return Store::IndexBlock::decode(bytes.data() + Store::indexSlotOffset + index * Store::IndexBlock::encodedSize);
}

void StoreImage::setSlot(int index, Store::IndexBlock block, bool rehash)
{
    if (rehash)
        block.updateHash();
    std::vector<uint8_t> encoded;
    block.encode(encoded);
    std::copy(encoded.begin(), encoded.end(),
        bytes.begin() + static_cast<long>(Store::indexSlotOffset + index * Store::IndexBlock::encodedSize));
}

void StoreImage::wipeSlot(int index)
{
    std::fill_n(bytes.begin() + static_cast<long>(Store::indexSlotOffset + index * Store::IndexBlock::encodedSize),
        Store::IndexBlock::encodedSize, 0xFF);
}

int StoreImage::currentSlot() const
{
    const bool first = slot(0).isValid();
    const bool second = slot(1).isValid();
    EXPECT_NE(first, second) << "expected exactly one valid index slot";
    return first ? 0 : 1;
}

AtomicDataStore::HashTable StoreImage::table(uint64_t pos, uint64_t size) const
{
    Store::HashTable table;
    const std::vector<uint8_t> stored(
        bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + size));
    std::vector<uint8_t> inflated;
    EXPECT_TRUE(uncompressBytes(stored, inflated, Store::tableBytes));
    EXPECT_TRUE(table.decode(inflated));
    return table;
}

AtomicDataStore::HashTable StoreImage::rootTable() const
{
    const Store::IndexBlock block = current();
    return table(block.rootTablePos, block.rootTableSize);
}

uint64_t StoreImage::append(const std::vector<uint8_t>& data)
{
    const uint64_t pos = bytes.size();
    bytes.insert(bytes.end(), data.begin(), data.end());
    return pos;
}

AtomicDataStore::Region StoreImage::appendTable(const Store::HashTable& table)
{
    std::vector<uint8_t> compressed;
    compressBytes(table.encode(), compressed, 9);
    return { append(compressed), compressed.size() };
}

AtomicDataStore::Region StoreImage::appendSelfReferencingTable()
{
    // The table holds its own compressed size: repeat until the size it holds is the size it has.
    const uint64_t pos = bytes.size();
    uint64_t size = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        Store::HashTable table;
        for (Store::HashTableEntry& entry : table.entries) {
            entry.type = Store::HashTableEntry::typeSubTable;
            entry.pos = pos;
            entry.size = static_cast<uint32_t>(size);
        }
        std::vector<uint8_t> compressed;
        compressBytes(table.encode(), compressed, 9);
        if (compressed.size() == size) {
            append(compressed);
            return { pos, size };
        }
        size = compressed.size();
    }
    ADD_FAILURE() << "no self-referencing table found";
    return {};
}

void StoreImage::replaceRoot(const Store::HashTable& table)
{
    const int index = currentSlot();
    Store::IndexBlock block = slot(index);
    const Store::Region region = appendTable(table);
    block.rootTablePos = region.pos;
    block.rootTableSize = static_cast<uint32_t>(region.size);
    setSlot(index, block);
}

std::vector<AtomicDataStore::Region> StoreImage::freeRegionTable() const
{
    const Store::IndexBlock block = current();
    std::vector<Store::Region> regions;
    for (uint64_t i = 0; i < block.freeRegionCount; ++i)
        regions.push_back(
            Store::Region::decode(bytes.data() + block.freeRegionTablePos + i * Store::Region::encodedSize));
    return regions;
}

void StoreImage::replaceFreeRegionTable(const std::vector<Store::Region>& regions)
{
    std::vector<uint8_t> encoded;
    for (const Store::Region& region : regions)
        region.encode(encoded);
    const int index = currentSlot();
    Store::IndexBlock block = slot(index);
    block.freeRegionTablePos = append(encoded);
    block.freeRegionCount = regions.size();
    setSlot(index, block);
}

void StoreImage::resetFreeSpaceToTail()
{
    const uint64_t tail = bytes.size() + Store::Region::encodedSize;
    replaceFreeRegionTable({ { tail, uint64_t(0) - tail } });
}

std::string StoreImage::nameOf(const Store::HashTableEntry& entry) const
{
    return std::string(
        bytes.begin() + static_cast<long>(entry.pos), bytes.begin() + static_cast<long>(entry.pos + entry.nameLength));
}

namespace {
void collect(const StoreImage& image, const AtomicDataStore::HashTable& table,
    std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    for (const auto& entry : table.entries) {
        if (entry.type == AtomicDataStore::HashTableEntry::typeSubTable) {
            collect(image, image.table(entry.pos, entry.size), files);
        } else if (entry.type == AtomicDataStore::HashTableEntry::typeFile) {
            const auto dataStart = image.bytes.begin() + static_cast<long>(entry.pos + entry.nameLength);
            std::vector<uint8_t> inflated;
            EXPECT_TRUE(uncompressBytes(
                std::vector<uint8_t>(dataStart, dataStart + entry.size), inflated, AtomicDataStore::maxFileSize));
            files.emplace_back(image.nameOf(entry), inflated);
        }
    }
}
} // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> listStoreFiles(const StoreImage& image)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    collect(image, image.rootTable(), files);
    return files;
}

namespace {
using StoredFiles = std::map<std::string, std::vector<uint8_t>>;

// Reads every file below the table through the store; the first problem ends the walk.
void readBackTable(
    AtomicDataStore& store, uint64_t pos, uint64_t size, int depth, StoredFiles& files, std::string& problem)
{
    using Entry = AtomicDataStore::HashTableEntry;
    if (depth >= AtomicDataStore::maxTableDepth) {
        problem = "the tables nest too deeply";
        return;
    }
    std::vector<uint8_t> bytes;
    const auto load = AtomicDataStore::loadTableBytes(store.getFile(), pos, size, bytes);
    if (load != AtomicDataStore::TableLoad::Ok) {
        problem = formatString("the table at $+: $+", pos, AtomicDataStore::tableLoadText(load));
        return;
    }
    AtomicDataStore::HashTable table;
    table.decode(bytes);
    for (uint32_t slot = 0; slot < AtomicDataStore::tableSlots && problem.empty(); ++slot) {
        const Entry& entry = table.entries[slot];
        if (entry.type == Entry::typeEmpty)
            continue;
        if (entry.type == Entry::typeSubTable) {
            readBackTable(store, entry.pos, entry.size, depth + 1, files, problem);
            continue;
        }
        if (entry.type != Entry::typeFile) {
            problem = formatString("slot $+ of the table at $+ has the unknown type $+", slot, pos, int(entry.type));
            continue;
        }
        std::vector<uint8_t> nameBytes;
        if (!AtomicDataStore::readRegion(store.getFile(), entry.pos, entry.nameLength, nameBytes)) {
            problem = formatString("the name in slot $+ of the table at $+ cannot be read", slot, pos);
            continue;
        }
        const std::string name(nameBytes.begin(), nameBytes.end());
        std::vector<uint8_t> content;
        std::string error;
        if (!foundOrError(store.read(name, content), error))
            problem = formatString("'$+' does not read back: $+", name, error.empty() ? "absent" : error);
        else if (!files.emplace(name, content).second)
            problem = formatString("'$+' is stored twice", name);
    }
}
} // namespace

std::string storeContentMismatch(const std::filesystem::path& path, const StoredFiles& expected)
{
    AtomicDataStore store;
    if (const Result<void> opened = store.open(path.string(), true); !opened)
        return opened.error();
    StoredFiles stored;
    std::string problem;
    readBackTable(store, store.getRootTablePos(), store.getRootTableSize(), 0, stored, problem);
    if (!problem.empty())
        return problem;
    for (const auto& [name, content] : expected) {
        const auto found = stored.find(name);
        if (found == stored.end())
            return formatString("'$+' is missing", name);
        if (found->second != content)
            return formatString("'$+' holds other bytes", name);
    }
    for (const auto& [name, content] : stored) {
        if (!expected.contains(name))
            return formatString("'$+' is stored but not expected", name);
    }
    return {};
}

AtomicDataStore::HashTableEntry StoreImage::entryOf(const std::string& name) const
{
    Store::HashTable current = rootTable();
    for (int depth = 0; depth < Store::maxTableDepth; ++depth) {
        const Store::HashTableEntry entry = current.entries[Store::slotAtDepth(name, depth)];
        if (entry.type != Store::HashTableEntry::typeSubTable)
            return entry;
        current = table(entry.pos, entry.size);
    }
    return {};
}

std::vector<uint8_t> StoreImage::damageStream(const std::string& name)
{
    const Store::HashTableEntry entry = entryOf(name);
    EXPECT_EQ(entry.type, Store::HashTableEntry::typeFile) << name;
    EXPECT_GT(entry.size, 8u) << name;
    if (entry.type != Store::HashTableEntry::typeFile || entry.size <= 8)
        return {};
    const uint64_t data = entry.pos + entry.nameLength;
    for (uint64_t offset = entry.size / 2; offset < entry.size / 2 + 4; ++offset)
        bytes[data + offset] ^= 0xa5;
    return { bytes.begin() + static_cast<long>(data), bytes.begin() + static_cast<long>(data + entry.size) };
}

} // namespace quarrytide
