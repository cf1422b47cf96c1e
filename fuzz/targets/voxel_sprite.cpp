// A ".vsp" voxel sprite file, read from disk the way the client loads its sprites; what loads
// must write and load back to the same sprite.

#include <cstdlib>
#include <fstream>

#include "FuzzSupport.h"
#include "entities/VoxelSprite.h"

using namespace quarrytide;

namespace {
std::string writeInput(const uint8_t* data, size_t size)
{
    const std::string path = (fuzz::scratchDirectory() / "input.vsp").string();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    std::vector<Bytes> seeds;
    for (const glm::ivec3 size : { glm::ivec3(0, 0, 0), glm::ivec3(1, 1, 1), glm::ivec3(3, 2, 4) }) {
        VoxelSprite sprite(size);
        if (sprite.getVolume() > 0) {
            sprite.fill({ 10, 20, 30, 255 });
            sprite.at(0, 0, 0) = { 1, 2, 3, 0 };
        }
        seeds.emplace_back();
        serializeInto(seeds.back(), sprite);
    }
    // A size above the limit on the x axis, a size whose voxels the bytes cannot hold.
    appendDamaged(seeds, seeds.back(), { 5, 7, 9 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeInput(data, size);
    VoxelSprite sprite;
    const bool loaded = sprite.loadFromVSP(path);
    VoxelSprite decoded;
    const size_t used = deserialize(data, size, decoded);
    if (!loaded && !used)
        return 0;
    if (used && !(decoded == sprite))
        std::abort();
    const std::string copyPath = (fuzz::scratchDirectory() / "copy.vsp").string();
    sprite.writeToVSP(copyPath);
    VoxelSprite again;
    if (!again.loadFromVSP(copyPath) || !(again == sprite))
        std::abort();
    return 0;
}
