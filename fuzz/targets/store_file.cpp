// A whole store file, as a world file or the user database is opened and read. The valid index
// slots of the input are rehashed first, so that mutated positions and counts in an index block
// reach the code that follows them instead of failing the hash check.

#include <algorithm>

#include "FuzzSupport.h"
#include "StoreFiles.h"
#include "storage/AtomicDataStore.h"

using namespace quarrytide;

namespace {
using Store = AtomicDataStore;

// Rehashes each index slot whose hash is not wiped (all 0xFF).
void rehashSlots(fuzz::Bytes& file)
{
    for (uint64_t slot = 0; slot < 2; ++slot) {
        const uint64_t offset = Store::indexSlotOffset + slot * Store::IndexBlock::encodedSize;
        if (file.size() < offset + Store::IndexBlock::encodedSize)
            return;
        uint8_t* const bytes = file.data() + offset;
        if (std::all_of(bytes + Store::IndexBlock::hashedSize, bytes + Store::IndexBlock::encodedSize,
                [](uint8_t byte) { return byte == 0xFF; }))
            continue;
        Store::IndexBlock block = Store::IndexBlock::decode(bytes);
        block.updateHash();
        fuzz::Bytes encoded;
        block.encode(encoded);
        std::copy(encoded.begin(), encoded.end(), bytes);
    }
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    const Bytes& valid = sampleStoreFile();
    std::vector<Bytes> seeds { valid };
    // Damage: the first slot's root position, its free region count, and a byte of the data area.
    appendDamaged(seeds, valid, { 4 + 7, 4 + 24 + 7, Store::dataAreaOffset + 20 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes file(data, data + size);
    rehashSlots(file);
    fuzz::openAndReadStore(file, true);
    fuzz::openAndReadStore(file, false);
    return 0;
}
