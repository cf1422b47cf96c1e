#include "blocks/BlockSprite.h"

namespace quarrytide {

namespace {
constexpr glm::ivec3 frameSize { 8, 8, 8 };
constexpr RGBABytes defaultRefraction { 0, 26, 0, 0 };

bool isOpaqueOnSurface(const VoxelSprite& colormap)
{
    for (int z = 0; z < 8; ++z) {
        const bool wholeLayer = z == 0 || z == 7;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool onRing = x == 0 || x == 7 || y == 0 || y == 7;
                if ((wholeLayer || onRing) && colormap.at(x, y, z).a != 255)
                    return false;
            }
        }
    }
    return true;
}
} // namespace

BlockSprite::Frame::Frame()
    : colormap(frameSize)
    , lightspecmap(frameSize)
    , biasmap(frameSize)
    , refractmap(frameSize)
{
    refractmap.fill(defaultRefraction);
}

VoxelSprite* BlockSprite::addFrame()
{
    frames.emplace_back();
    return &frames.back().colormap;
}

bool BlockSprite::isFullyOpaque() const
{
    for (const Frame& frame : frames) {
        if (!isOpaqueOnSurface(frame.colormap))
            return false;
    }
    return true;
}

}  // namespace quarrytide
