// A whole store file, as a world file or the user database is opened and read. The valid index
// slots of the input are rehashed first, so that mutated positions and counts in an index block
// reach the code that follows them instead of failing the hash check.

#include "FuzzSupport.h"
#include "StoreFiles.h"
#include "storage/AtomicDataStore.h"

using namespace quarrytide;

using Store = AtomicDataStore;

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
    fuzz::rehashSlots(file);
    fuzz::openAndReadStore(file, true);
    fuzz::openAndReadStore(file, false);
    return 0;
}
