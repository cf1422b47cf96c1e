#pragma once
// A small store file for the store's fuzz targets: names spread over a root table and a few
// sub-tables, small and larger files, and the names that reads ask for.

#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace quarrytide::fuzz {

// The names that the sample store holds; reads ask for these and a few it does not hold.
const std::vector<std::string>& sampleStoreNames();

// The bytes of a store file committed twice, with the sample names.
const Bytes& sampleStoreFile();

// Rehashes each index slot of a store file whose hash is not wiped (all 0xFF), so that mutated
// positions and counts in an index block reach the code that follows them instead of failing the
// hash check.
void rehashSlots(Bytes& file);

// Writes the bytes as the file at the path, or stops the program.
void writeScratchFile(const std::string& path, const Bytes& bytes);

// Writes the bytes to a file of the scratch directory and reads every sample name from the store
// there (opened with or without checking the free regions): what a world or the user database
// does with a file it did not write.
void openAndReadStore(const Bytes& file, bool validateFreeRegions);

} // namespace quarrytide::fuzz
