/*
 * Builds a complete miniature assets tree from generated content, so that tests need no real art
 * or sound. Images go through writeSolidImage, text and sounds through writeWholeFile, and sprites
 * through one shared voxel; the names of materials, sprites and sounds come from the program's own
 * lists, so a new entry there gets its file here. TestAssets writes the tree first and only then
 * points the global envVars.assetsDir at it.
 */
#include "support/TestAssets.h"

#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"

namespace quarrytide {

void writeSolidImage(const std::filesystem::path& path, glm::uvec2 size, uint32_t rgba)
{
    std::filesystem::create_directories(path.parent_path());
    Bitmap image(size, nullptr);
    // The colour is packed with red in the top byte: 0x3080C0FF gives red 0x30, green 0x80, blue
    // 0xC0 and alpha 0xFF.
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x)
            image.setColor({ x, y }, static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba));
    image.writeToPNG(path.string());
}

namespace {
// A mono 16-bit WAV of two silent samples.
std::string silentWav()
{
    std::string bytes;
    const auto tag = [&bytes](const char* text) { bytes.append(text, 4); };
    // Appends the lowest byte first, as RIFF requires: 40 in 4 bytes becomes 28 00 00 00.
    const auto number = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    tag("RIFF");
    // The bytes after this field: 4 for WAVE, 8 + 16 for the format chunk and 8 + 4 for the data
    // chunk make 40.
    number(40, 4);
    tag("WAVE");
    tag("fmt ");
    number(16, 4);
    number(1, 2);
    number(1, 2);
    number(8000, 4);
    // Bytes per second: 8000 frames of 2 bytes each.
    number(16000, 4);
    number(2, 2);
    number(16, 2);
    tag("data");
    number(4, 4);
    // One 4-byte zero stands for both 16-bit samples.
    number(0, 4);
    return bytes;
}
} // namespace

void writeTestAssets(const std::filesystem::path& directory)
{
    writeSolidImage(directory / "logo.png", { 64, 64 }, 0x3080C0FF);
    // Animation frames are named relative to the images folder, so it must exist.
    std::filesystem::create_directories(directory / "images");
    for (const Material* material : Material::catalogue())
        writeSolidImage(directory / "images" / (std::string(material->name) + ".png"), { 2, 2 }, 0x808080FF);
    for (const char* cubemap : { "sky", "sunmap" })
        for (const char* face : { "right.jpg", "left.jpg", "top.jpg", "bottom.jpg", "front.jpg", "back.jpg" })
            writeSolidImage(directory / "cubemaps" / cubemap / face, { 2, 2 }, 0x4060A0FF);
    for (const char* frame : { "logo/1.png", "logo/2.png", "pinging/1.png" })
        writeSolidImage(directory / "animations" / frame, { 2, 2 }, 0xFFFFFFFF);
    // A white sheet: every glyph is a solid block, so drawn text shows its tint and its boxes.
    writeSolidImage(directory / "fonts" / "generic.png", { 64, 16 }, 0xFFFFFFFF);
    writeWholeFile(directory / "fonts" / "generic.def",
        "# test font\nglyphHeight 7\nrange 41..46 at 0,0 width=5\nrange FFFD..FFFD at 30,0 width=5\n"
        "range 25CF..25CF at 40,0 width=3\n");
    // The built-in models' sprites: one grey voxel each.
    std::filesystem::create_directories(directory / "sprites");
    VoxelSprite voxel(glm::ivec3(1, 1, 1));
    voxel.fill(RGBABytes { 128, 128, 128, 255 });
// The macro turns each identifier of the list into a file name, so sprite files are named exactly
// like their identifiers.
#define QUARRYTIDE_WRITE_SPRITE(identifier) voxel.writeToVSP((directory / "sprites" / #identifier ".vsp").string());
    QUARRYTIDE_BUILT_IN_SPRITES(QUARRYTIDE_WRITE_SPRITE)
#undef QUARRYTIDE_WRITE_SPRITE
    std::filesystem::create_directories(directory / "sounds");
    const std::string silence = silentWav();
    for (const Sound* sound : Sound::namedSounds)
        writeWholeFile(directory / "sounds" / (sound->name + ".wav"), silence);
}

TestAssets::TestAssets()
    : savedAssetsDir(envVars.assetsDir)
{
    writeTestAssets(directory.path());
    envVars.assetsDir = directory.path().string();
}

// The body runs before the members are destroyed, so the setting stops naming the tree before
// TempDir deletes it. Nested objects must end in reverse order to restore the right value.
TestAssets::~TestAssets() { envVars.assetsDir = savedAssetsDir; }

} // namespace quarrytide
