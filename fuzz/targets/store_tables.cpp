// A store's root hash table, uncompressed: the sample store gets the input (cut or padded with
// zeros to a table's size) compressed as its new root, with a valid index block pointing at it,
// and every sample name is read through it. Entries may point anywhere in the sample file,
// including at its real sub-tables and files.

#include <algorithm>

#include "FuzzSupport.h"
#include "StoreFiles.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStore.h"
#include "storage/FileIO.h"

using namespace quarrytide;

namespace {
using Store = AtomicDataStore;

fuzz::Bytes withRootTable(const fuzz::Bytes& table)
{
    fuzz::Bytes file = fuzz::sampleStoreFile();
    const auto current = Store::pickCurrentIndexBlock(file.data() + Store::indexSlotOffset);
    if (!current)
        crash("The sample store has no current index block");
    fuzz::Bytes compressed;
    compressBytes(table, compressed, 1);
    Store::IndexBlock block = current->first;
    block.rootTablePos = file.size();
    block.rootTableSize = static_cast<uint32_t>(compressed.size());
    block.updateHash();
    file.insert(file.end(), compressed.begin(), compressed.end());
    fuzz::Bytes encoded;
    block.encode(encoded);
    std::copy(encoded.begin(), encoded.end(),
        file.begin()
            + static_cast<std::ptrdiff_t>(Store::indexSlotOffset + current->second * Store::IndexBlock::encodedSize));
    return file;
}

// The sample store's root table, inflated.
fuzz::Bytes sampleRootTable()
{
    const std::string path = (fuzz::scratchDirectory() / "root.store").string();
    const fuzz::Bytes& sample = fuzz::sampleStoreFile();
    FileIO file;
    if (!file.create(path) || !file.write(0, sample.data(), sample.size()))
        crash("Failed to write the sample store");
    Store::IndexBlock block = Store::pickCurrentIndexBlock(sample.data() + Store::indexSlotOffset)->first;
    fuzz::Bytes table;
    if (Store::loadTableBytes(file, block.rootTablePos, block.rootTableSize, table) != Store::TableLoad::Ok)
        crash("Failed to read the sample store's root table");
    return table;
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    const Bytes valid = sampleRootTable();
    std::vector<Bytes> seeds { valid };
    appendDamaged(seeds, valid);
    // An entry of every type pointing at the start of the data area, with a name longer than the file.
    for (uint8_t type = 0; type < 4; ++type) {
        Bytes table(Store::tableBytes, 0);
        table[0] = type;
        table[2] = 0xFF;
        table[4] = 0x10;
        table[8] = static_cast<uint8_t>(Store::dataAreaOffset);
        seeds.push_back(std::move(table));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes table(data, data + std::min<size_t>(size, Store::tableBytes));
    table.resize(Store::tableBytes, 0);
    fuzz::openAndReadStore(withRootTable(table), false);
    return 0;
}
