// The machine table "machtab.dat": a whole record replaces the table, anything else leaves it.

#include <cstdlib>

#include "FuzzSupport.h"
#include "world/LocalWorldRecords.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    const std::vector<LocalWorldRecords::MachineTableEntry> table { { 12, { 1, 2, 3 } }, { 40, { -16, 0, 255 } },
        { 7, { INT32_MAX, INT32_MIN, 0 } } };
    Bytes valid;
    LocalWorldRecords::encodeMachineTable(valid, table);
    // The second seed starts with no bytes and the next line encodes an empty table into it, so it
    // is a record with zero entries, not an empty input.
    std::vector<Bytes> seeds { valid, {} };
    LocalWorldRecords::encodeMachineTable(seeds.back(), {});
    appendDamaged(seeds, valid, { 0, 3 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Holds one entry, so a decode that clears or alters the table and then returns 0 shows up as
    // a difference.
    const std::vector<LocalWorldRecords::MachineTableEntry> before { { 1, { 0, 0, 0 } } };
    std::vector<LocalWorldRecords::MachineTableEntry> table = before;
    const size_t used = LocalWorldRecords::decodeMachineTable(data, size, table);
    if (!used && table != before)
        std::abort();
    return 0;
}
