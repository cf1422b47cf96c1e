// The world's "dynamic.dat": the tick counter, the time of day and the scheduled signals.

#include "FuzzSupport.h"
#include "world/LocalWorldRecords.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    LocalWorldRecords::SignalMap signals;
    signals[5] = { { { 1, 2, 3 }, 7 }, { { -1, 0, 9 }, LocalWorldRecords::neighborSignalBase + 2 } };
    signals[900] = { { { 0, 0, 0 }, 1 } };
    Bytes valid;
    LocalWorldRecords::encodeDynamicState(valid, 123456, 6000, signals);
    std::vector<Bytes> seeds { valid, {} };
    LocalWorldRecords::encodeDynamicState(seeds.back(), 0, 0, {});
    // The map's count, and the first tick's list count.
    appendDamaged(seeds, valid, { 12 + 3, 12 + 4 + 8 + 3 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t gameTicks = 0;
    int32_t timeOfDay = 0;
    LocalWorldRecords::SignalMap signals;
    LocalWorldRecords::decodeDynamicState(data, size, gameTicks, timeOfDay, signals);
    return 0;
}
