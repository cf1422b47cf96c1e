#pragma once
// What the fuzz targets share: the seeds each target offers, the game's kinds, a scratch
// directory and one real single-player world for the decoders that need a world around them.
//
// Every target is one source file holding LLVMFuzzerTestOneInput and its seeds(). Built with
// libFuzzer, the file is a fuzzer; built with FuzzReplay.cpp, it is a program that feeds its seeds
// and every saved input to that same function, which is how the saved inputs run as tests.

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

// A directory of this process, removed with its contents when the process ends normally.
const std::filesystem::path& scratchDirectory();

// A single-player world on a flat world file in the scratch directory, made at first use with
// the game's kinds. Targets that decode records of machines or entities build them in it.
SinglePlayerWorld& world();

} // namespace fuzz

}  // namespace quarrytide
