// The asset generator: writes the game's whole assets tree into the folder named on the command
// line, or with --sheet a contact sheet of every image into one PNG file.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "AssetFamilies.h"

namespace {
int usage()
{
    std::fputs("usage: quarrytide-assetgen <output folder>\n"
               "       quarrytide-assetgen --sheet <output.png>\n",
        stderr);
    return 2;
}

int writeSheet(const std::string& path)
{
    // The images are drawn into a scratch tree beside the sheet, then removed again.
    const std::filesystem::path scratch = std::filesystem::path(path).concat(".tree");
    std::vector<std::pair<std::string, quarrytide::Bitmap>> images;
    std::string error = quarrytide::generateAssets(scratch, &images);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (error.empty() && quarrytide::drawContactSheet(images).writeToPNG(path) == 0)
        error = "cannot write the sheet '" + path + "'";
    if (!error.empty()) {
        std::fprintf(stderr, "quarrytide-assetgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--sheet")
        return writeSheet(argv[2]);
    if (argc != 2 || std::string_view(argv[1]).starts_with("-"))
        return usage();
    const std::string error = quarrytide::generateAssets(argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "quarrytide-assetgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
