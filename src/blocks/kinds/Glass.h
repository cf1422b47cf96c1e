#pragma once
// Glass kinds (clear, mirror, tempered, dyed): one texture on a full cube, diggable by hand, and
// never fully opaque, so that neighbours behind them stay drawn and bricks do not join them.

#include <string>

#include "blocks/BasicBlock.h"

namespace quarrytide {

class Glass : public BasicBlock {
public:
    static constexpr float defaultHardness = 15.0f;

    Glass(std::string name, std::string displayName, const std::string& texture, float hardness = defaultHardness);
    ~Glass() override;

    bool isFullyOpaque() override;
    // Without a design script of their own, glass kinds are drawn by the shared "glass.lua".
    void onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine& engine) override;
};

} // namespace quarrytide
