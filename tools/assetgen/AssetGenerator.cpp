#include <filesystem>
#include <string>
#include <system_error>

#include "AssetFamilies.h"

namespace quarrytide {

namespace {
// Marks a folder as a generated tree, which the next run may empty.
constexpr const char* treeMarker = ".quarrytide-assets";
} // namespace

std::string generateAssets(const std::filesystem::path& root, std::vector<std::pair<std::string, Bitmap>>* images)
{
    // Start from an empty folder so no file of an older run survives beside the new ones; but
    // empty only a folder that an earlier run wrote, never one a mistyped path points at.
    std::error_code code;
    const bool exists = std::filesystem::exists(root, code);
    if (exists && !std::filesystem::is_empty(root, code) && !std::filesystem::exists(root / treeMarker, code))
        return "the folder '" + root.string() + "' holds files of something else; give an empty or new folder";
    std::filesystem::remove_all(root, code);
    if (code)
        return "cannot empty the folder '" + root.string() + "': " + code.message();
    AssetTree tree(root);
    tree.writeText(treeMarker, "Written by quarrytide-assetgen; the whole folder is replaced on every run.\n");
    generateSounds(tree);
    generateMaterials(tree);
    generateFont(tree);
    generateSkiesAndAnimations(tree);
    generateSprites(tree);
    generateBlockTextures(tree);
    generateBlockBiasMaps(tree);
    generateDesignScripts(tree);
    if (images)
        *images = tree.getImages();
    return tree.getError();
}

} // namespace quarrytide
