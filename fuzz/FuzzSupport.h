#pragma once
// What the fuzz targets share: the seeds each target offers, the game's kinds, a scratch
// directory and one real single-player world for the decoders that need a world around them.
//
// Every target is one source file holding LLVMFuzzerTestOneInput and its seeds(). Built with
// libFuzzer, the file is a fuzzer; built with FuzzReplay.cpp, it is a program that feeds its seeds
// and every saved input to that same function, which is how the saved inputs run as tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace quarrytide {

class SinglePlayerWorld;

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// Valid inputs made by the project's own encoders, and a few damaged copies of them.
std::vector<Bytes> seeds();

// Registers the game's fluids, blocks, items, entities, world types and world components, once.
void registerGameKinds();

// Appends damaged copies of a valid input: cut to half, cut by its last byte, and with the byte
// at each given offset set to 0xFF (where a count or a length usually sits). The input is taken
// by value, so it may be an element of out.
void appendDamaged(std::vector<Bytes>& out, Bytes valid, const std::vector<size_t>& offsets = {});

// Appends value as a little-endian u32.
void appendU32(Bytes& out, uint32_t value);

// The read end of a local stream socket that holds the bytes and then ends, the way a peer's
// bytes arrive; the caller closes it. A fuzz input fits the socket's buffer whole.
int socketWithStream(const uint8_t* data, size_t size);

// A socket whose peer reads and drops everything written to it, on a thread of its own until the
// process ends: the connection of a peer that keeps up, for a messenger to write to.
int drainedSocket();

// Splits an input into records, each a selector byte, a u16 little-endian length and that many
// bytes (cut short at the end of the input), and calls take(selector, bytes, size) for each: the
// shape of the targets that feed a decoder a series of messages.
template <typename Take> void forEachRecord(const uint8_t* data, size_t size, const Take& take)
{
    while (size >= 3) {
        const uint8_t selector = data[0];
        const size_t length = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
        take(selector, data + 3, length);
        data += 3 + length;
        size -= 3 + length;
    }
}

// Appends one record of forEachRecord's shape.
void appendRecord(Bytes& out, uint8_t selector, const Bytes& bytes);

// Creates a world file of the flat world type at the path.
void createFlatWorldFile(const std::string& path);

// A directory of this process, removed with its contents when the process ends normally.
const std::filesystem::path& scratchDirectory();

// A single-player world on a flat world file in the scratch directory, made at first use with
// the game's kinds. Targets that decode records of machines or entities build them in it.
SinglePlayerWorld& world();

} // namespace fuzz

} // namespace quarrytide
