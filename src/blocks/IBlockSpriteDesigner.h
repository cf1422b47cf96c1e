#pragma once
// The design-script side of loading a sprite block, as block kinds see it: the client's sprite
// designer implements these, and kinds prepare it in SpriteBlock::onDesignerInitializing before
// the block's design script runs. The server loads no design scripts.

#include <string>

namespace quarrytide {

// The script engine of one design run; the typed bindings that kinds set arrive with block art.
class IScriptEngine {
public:
    virtual ~IScriptEngine() = default;
};

class IBlockSpriteDesigner {
public:
    virtual ~IBlockSpriteDesigner() = default;

    // Makes the named script of the assets' sprite generator folder the design script, for a
    // block that has no design script of its own.
    virtual void useFallbackScript(const std::string& name) = 0;
};

}  // namespace quarrytide
