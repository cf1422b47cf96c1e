// The commit path of a store on a file it did not write: a damaged world file that opens (with and
// without checking its free regions) and then takes commits, which read its free-region table to
// place the new data, check the space the commit needs and rewrite the tables. The valid index
// slots of the input are rehashed first, as for the store's reads. Every commit either succeeds,
// after which the committed files read back whole, or says why it failed.

#include <cstdlib>

#include "FuzzSupport.h"
#include "StoreFiles.h"
#include "storage/AtomicDataStore.h"

using namespace quarrytide;

namespace {
using Store = AtomicDataStore;

void commitAndReadBack(const fuzz::Bytes& file, bool validateFreeRegions)
{
    const std::string path = (fuzz::scratchDirectory() / "commit.store").string();
    fuzz::writeScratchFile(path, file);
    Store store;
    if (!store.open(path, validateFreeRegions))
        return;
    const std::vector<std::string>& names = fuzz::sampleStoreNames();
    Store::FileMap first;
    first[names[0]] = fuzz::Bytes(5000, 1);
    first[names[1]] = fuzz::Bytes(10, 2);
    first["added/by/commit"] = fuzz::Bytes(300, 3);
    Store::FileMap second;
    second[names[2]] = fuzz::Bytes(70000, 4);
    second["added/by/commit"] = fuzz::Bytes(1, 5);
    uint64_t generation = store.getLastFinishedGeneration();
    for (const Store::FileMap* files : { &first, &second }) {
        if (!store.update(*files, ++generation))
            return;
        fuzz::Bytes out;
        for (const auto& [name, bytes] : *files) {
            // A commit that succeeded is durable and reads back as written.
            const Result<bool> found = store.read(name, out);
            if (!found || !*found || out != bytes)
                std::abort();
        }
    }
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    const Bytes& valid = sampleStoreFile();
    std::vector<Bytes> seeds { valid };
    // Damage: the first slot's free region table position and count, the second slot's, and a
    // byte of the data area.
    appendDamaged(seeds, valid,
        { Store::indexSlotOffset + 16 + 7, Store::indexSlotOffset + 24 + 7,
            Store::indexSlotOffset + Store::IndexBlock::encodedSize + 16 + 7,
            Store::indexSlotOffset + Store::IndexBlock::encodedSize + 24 + 7, Store::dataAreaOffset + 20 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes file(data, data + size);
    fuzz::rehashSlots(file);
    commitAndReadBack(file, true);
    commitAndReadBack(file, false);
    return 0;
}
