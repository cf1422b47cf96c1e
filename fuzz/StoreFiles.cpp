/*
 * Makes a small valid store file in memory and runs store files, whole or altered, through the
 * real open and read code. The sample is built once by two commits and then shared as bytes. The
 * list of names ties both halves together: the sample is filled from it, and reading asks for the
 * same names, so an altered sample still meets lookups that can succeed.
 */
#include "StoreFiles.h"

#include <algorithm>
#include <fstream>

#include "foundation/Log.h"
#include "storage/AtomicDataStore.h"

namespace quarrytide::fuzz {

const std::vector<std::string>& sampleStoreNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list { "windex.dat", "dynamic.dat", "machtab.dat", "belts.dat" };
        // The last number steps by 16, from z0 to z368.
        for (int i = 0; i < 24; ++i)
            list.push_back("wgrid/lvl0/x0/y0/z" + std::to_string(16 * i) + "/chunk.dat");
        return list;
    }();
    return names;
}

namespace {
void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        crash("Failed to write " + path);
}

// A file that cannot be opened comes back as empty bytes.
Bytes readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
} // namespace

const Bytes& sampleStoreFile()
{
    static const Bytes bytes = [] {
        const std::string path = (scratchDirectory() / "sample.store").string();
        if (!AtomicDataStore::create(path))
            crash("Failed to create the sample store");
        AtomicDataStore store;
        (void)store.open(path, true);
        const std::vector<std::string>& names = sampleStoreNames();
        AtomicDataStore::FileMap files;
        // Size and fill follow the position in the list: entry 0 is one byte of 0, entry 1 is 38
        // bytes of 1, entry 27 is 1000 bytes of 27.
        for (size_t i = 0; i < names.size(); ++i)
            files[names[i]] = Bytes(1 + 37 * i, static_cast<uint8_t>(i));
        if (!store.update(files, 1))
            crash("Failed to commit the sample store");
        // The second commit replaces an existing entry with a larger one and adds a name outside
        // the list, so the file holds the result of an update as well as of a first write.
        AtomicDataStore::FileMap changed;
        changed[names[0]] = Bytes(3000, 7);
        changed["extra"] = Bytes { 1, 2, 3 };
        if (!store.update(changed, 2))
            crash("Failed to commit the sample store");
        return readFile(path);
    }();
    return bytes;
}

// Recomputes the hash of both index slots in place, so that changed index fields are not turned
// down for their hash alone. A file too short for a slot ends the work there.
void rehashSlots(Bytes& file)
{
    using Store = AtomicDataStore;
    for (uint64_t slot = 0; slot < 2; ++slot) {
        const uint64_t offset = Store::indexSlotOffset + slot * Store::IndexBlock::encodedSize;
        if (file.size() < offset + Store::IndexBlock::encodedSize)
            return;
        uint8_t* const bytes = file.data() + offset;
        // A slot whose bytes past the hashed part are all 0xFF is left alone, which lets an input
        // keep a hash that was not recomputed.
        if (std::all_of(bytes + Store::IndexBlock::hashedSize, bytes + Store::IndexBlock::encodedSize,
                [](uint8_t byte) { return byte == 0xFF; }))
            continue;
        Store::IndexBlock block = Store::IndexBlock::decode(bytes);
        block.updateHash();
        Bytes encoded;
        block.encode(encoded);
        std::copy(encoded.begin(), encoded.end(), bytes);
    }
}

void writeScratchFile(const std::string& path, const Bytes& bytes) { writeFile(path, bytes); }

// Each call overwrites the same scratch file, so calls must not overlap. A store that refuses to
// open is an accepted outcome, and read results are dropped.
void openAndReadStore(const Bytes& file, bool validateFreeRegions)
{
    const std::string path = (scratchDirectory() / "input.store").string();
    writeFile(path, file);
    AtomicDataStore store;
    if (!store.open(path, validateFreeRegions))
        return;
    Bytes out;
    for (const std::string& name : sampleStoreNames())
        (void)store.read(name, out);
    (void)store.read("extra", out);
    (void)store.read("absent", out);
}

} // namespace quarrytide::fuzz
