/*
 * Each write asks prepare() for its target first. An empty path means an earlier failure or a
 * folder that could not be made, and the write returns without touching the disk. Since prepare()
 * tests ok() and every failure goes through fail(), one error ends the output of the whole run. An
 * image joins the list only once its file has been written.
 */
#include "AssetTree.h"

#include <fstream>
#include <system_error>

#include <stb/stb_image_write.h>

namespace quarrytide {

std::filesystem::path AssetTree::prepare(const std::string& relativePath)
{
    if (!ok())
        return {};
    const std::filesystem::path path = root / relativePath;
    // With an error_code the call reports failure instead of throwing; a folder that exists
    // already is no error.
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (code) {
        fail("cannot create the folder '" + path.parent_path().string() + "': " + code.message());
        return {};
    }
    return path;
}

void AssetTree::fail(const std::string& message)
{
    if (error.empty())
        error = message;
}

void AssetTree::writePng(const std::string& relativePath, const Bitmap& image)
{
    const std::filesystem::path path = prepare(relativePath);
    if (path.empty())
        return;
    if (image.writeToPNG(path.string()) == 0) {
        fail("cannot write the image '" + path.string() + "'");
        return;
    }
    // The list holds its own copy, so the caller may change or drop the image afterwards.
    images.emplace_back(relativePath, image);
}

void AssetTree::writeJpeg(const std::string& relativePath, const Bitmap& image, int quality)
{
    const std::filesystem::path path = prepare(relativePath);
    if (path.empty())
        return;
    const glm::uvec2 size = image.getSize();
    if (stbi_write_jpg(
            path.string().c_str(), static_cast<int>(size.x), static_cast<int>(size.y), 4, image.data(), quality)
        == 0) {
        fail("cannot write the image '" + path.string() + "'");
        return;
    }
    images.emplace_back(relativePath, image);
}

void AssetTree::writeBytes(const std::string& relativePath, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = prepare(relativePath);
    if (path.empty())
        return;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened leaves the stream failed, so this test catches that too.
    if (!file)
        fail("cannot write the file '" + path.string() + "'");
}

void AssetTree::writeText(const std::string& relativePath, const std::string& text)
{
    writeBytes(relativePath, std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace quarrytide
