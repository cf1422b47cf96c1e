#pragma once
// One kind of file that a store holds, as the reader of its format knows it: how a refusal names
// it and the most bytes a sound file of the kind inflates to. A read inflates no further, so a
// small stream that would inflate to gigabytes is refused after a bounded amount of work and
// memory. Each format defines its kind beside its reader, with where its figure comes from.

#include <cstdint>
#include <string>

namespace quarrytide {

struct StoredFileKind {
    // "windex.dat file", "player file": the text after "The" in a refusal.
    const char* name;
    // The largest sound file of the kind, with a margin.
    uint64_t maxSize;

    // The most bytes a level-9 zlib stream of maxSize bytes takes (incompressible data costs a few
    // bytes per 64 KiB block, plus the header and the checksum), with room to spare. A file stored
    // in more bytes cannot be a sound one, and is refused before its bytes are read.
    constexpr uint64_t maxStoredSize() const { return maxSize + maxSize / 8 + 64; }

    // "The <name> is corrupted: it inflates to more than <maxSize> bytes."
    std::string tooLargeText() const;
    // "The <name> is corrupted: its <size> stored bytes are more than a sound one takes."
    std::string storedTooLargeText(uint64_t storedSize) const;
};

} // namespace quarrytide
