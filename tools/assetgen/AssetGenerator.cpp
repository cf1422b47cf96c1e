#include <filesystem>
#include <string>
#include <system_error>

#include "AssetFamilies.h"

namespace quarrytide {

std::string generateAssets(const std::filesystem::path& root, std::vector<std::pair<std::string, Bitmap>>* images)
{
    // Start from an empty folder so no file of an older run survives beside the new ones.
    std::error_code code;
    std::filesystem::remove_all(root, code);
    if (code)
        return "cannot empty the folder '" + root.string() + "': " + code.message();
    AssetTree tree(root);
    generateSounds(tree);
    generateMaterials(tree);
    generateFont(tree);
    generateSkiesAndAnimations(tree);
    generateSprites(tree);
    generateBlockTextures(tree);
    if (images)
        *images = tree.getImages();
    return tree.getError();
}

}  // namespace quarrytide
