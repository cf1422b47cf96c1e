#pragma once
// Hostile files for tests: zlib streams far smaller than what they inflate to, and world files
// that hold them where a store keeps a file's data or a hash table, so that every reader can be
// shown to stop at its limit.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarrytide {

// A valid zlib stream of size zero bytes, about a thousandth of that long: a megabyte of zeros
// compressed by zlib and ended by a full flush (so that each such segment reads alone) is
// repeated, then the rest, the final block and the checksum of the whole follow.
std::vector<uint8_t> zeroStream(uint64_t size);

// Makes the file name of the store at path hold the stream as its stored data: a descriptor
// appended at the end of the file, with new copies of the tables on the way to it and a current
// index block that points at them; the previous descriptor and tables stay in the file, unclaimed.
// Fails the calling test when the store does not hold the name.
void replaceStoredData(const std::filesystem::path& path, const std::string& name, const std::vector<uint8_t>& stream);

// Makes the stream the root hash table of the store at path.
void replaceRootTable(const std::filesystem::path& path, const std::vector<uint8_t>& stream);

} // namespace quarrytide
