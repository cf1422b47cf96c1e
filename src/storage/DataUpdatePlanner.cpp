/*
 * Holds one planned content per name, so a later write to a name replaces the earlier one, and
 * reads look in the plan before they ask the store. Taking the plan out empties it and raises the
 * generation by one, so writes planned under generation 1 leave with the first unpack.
 */
#include "storage/DataUpdatePlanner.h"

#include <utility>

namespace quarrytide {

void DataUpdatePlanner::write(const std::string& name, const uint8_t* data, size_t length)
{
    plan[name].assign(data, data + length);
}

void DataUpdatePlanner::write(const std::string& name, const std::vector<uint8_t>& data) { plan[name] = data; }

std::vector<uint8_t>& DataUpdatePlanner::newFile(const std::string& name)
{
    std::vector<uint8_t>& content = plan[name];
    content.clear();
    return content;
}

void DataUpdatePlanner::clear(const std::string& name) { newFile(name); }

AtomicDataStore::FileMap DataUpdatePlanner::unpack()
{
    // The exchange leaves a fresh empty map, which a plain move would not promise.
    AtomicDataStore::FileMap unpacked = std::exchange(plan, {});
    ++currentGeneration;
    return unpacked;
}

Result<bool> DataUpdatePlanner::read(
    const std::string& name, AtomicDataStore& store, std::vector<uint8_t>& out, const StoredFileKind& kind) const
{
    // A name planned empty still counts as found, hiding the store's older bytes.
    if (const auto planned = plan.find(name); planned != plan.end()) {
        out = planned->second;
        return true;
    }
    return store.read(name, out, kind);
}

Result<bool> DataUpdatePlanner::read(const std::string& name, AtomicDataStore& store, std::vector<uint8_t>& out) const
{
    return read(name, store, out, AtomicDataStore::anyStoredFile);
}

Result<bool> DataUpdatePlanner::contains(const std::string& name, AtomicDataStore& store) const
{
    if (plan.contains(name))
        return true;
    return store.contains(name);
}

} // namespace quarrytide
