#pragma once
// The file writes a world plans between two commits of its store. World code plans named files
// here and reads through the planner so that it sees its own pending writes; the world hands the
// whole plan to AtomicDataStore::update as one commit. Each plan carries a generation number, so
// the world can tell when the writes of a given moment have reached the file. Used from the
// world's thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/AtomicDataStore.h"

namespace quarrytide {

class DataUpdatePlanner {
public:
    // The plan for name becomes a copy of the bytes.
    void write(const std::string& name, const uint8_t* data, size_t length);
    void write(const std::string& name, const std::vector<uint8_t>& data);

    // Plans name with empty content and returns its vector to fill in place, valid until the next
    // operation on the plan.
    std::vector<uint8_t>& newFile(const std::string& name);

    // Plans name with empty content: a store cannot delete a name, only keep it empty.
    void clear(const std::string& name);

    uint64_t getCurrentGeneration() const { return currentGeneration; }

    // Hands out the whole plan, leaves it empty, and moves on to the next generation.
    AtomicDataStore::FileMap unpack();

    // The planned bytes when the plan holds name (true); otherwise the store's answer for a file of
    // the kind: found, absent or why the store cannot be read.
    Result<bool> read(
        const std::string& name, AtomicDataStore& store, std::vector<uint8_t>& out, const StoredFileKind& kind) const;
    // read for a file of no known kind (tests): up to the store's largest file.
    Result<bool> read(const std::string& name, AtomicDataStore& store, std::vector<uint8_t>& out) const;
    // Whether the plan or the store holds name, without reading the stored bytes.
    Result<bool> contains(const std::string& name, AtomicDataStore& store) const;

private:
    AtomicDataStore::FileMap plan;
    uint64_t currentGeneration = 1;
};

} // namespace quarrytide
