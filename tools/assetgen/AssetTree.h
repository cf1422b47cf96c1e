#pragma once
// The output of one generator run: writes files under a root directory, creating folders as it
// goes, and remembers every image it wrote so that the contact sheet can show them. The first
// failure is kept as error text and later writes are skipped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Bitmap.h"

namespace quarrytide {

class AssetTree {
public:
    explicit AssetTree(std::filesystem::path root)
        : root(std::move(root))
    {
    }

    void writePng(const std::string& relativePath, const Bitmap& image);
    // Baseline JPEG of the given quality (1 to 100); alpha is dropped.
    void writeJpeg(const std::string& relativePath, const Bitmap& image, int quality);
    void writeBytes(const std::string& relativePath, const std::vector<uint8_t>& bytes);
    void writeText(const std::string& relativePath, const std::string& text);

    // Records a failure found by a family itself; like a failed write, only the first is kept.
    void fail(const std::string& message);
    bool ok() const { return error.empty(); }
    const std::string& getError() const { return error; }
    const std::filesystem::path& getRoot() const { return root; }
    // Every image written, by its path relative to the root, in the order written.
    const std::vector<std::pair<std::string, Bitmap>>& getImages() const { return images; }

private:
    // The full path with its folder created, or empty after a failure.
    std::filesystem::path prepare(const std::string& relativePath);

    std::filesystem::path root;
    std::string error;
    std::vector<std::pair<std::string, Bitmap>> images;
};

} // namespace quarrytide
