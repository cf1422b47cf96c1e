#pragma once
// The design-script side of loading a sprite block, as block kinds see it: the sprite designer
// implements these, and kinds prepare it in SpriteBlock::onDesignerInitializing before the
// block's design script runs. A client and a server both run design scripts.

#include <memory>
#include <string>

namespace quarrytide {

class VoxelSprite;

// The script engine of one design run, as far as a kind's hook publishes values in it.
class IScriptEngine {
public:
    virtual ~IScriptEngine() = default;

    // Pushes one Lua integer, the value sign-extended.
    virtual void push(int value) = 0;
    // Pushes the text as a Lua string, up to its first NUL byte.
    virtual void push(const std::string& text) = 0;
    // Pops the value on top of the stack into the global of that name.
    virtual void setGlobal(const std::string& name) = 0;
};

class IBlockSpriteDesigner {
public:
    virtual ~IBlockSpriteDesigner() = default;

    // Makes the named script of the assets' sprite generator folder the design script, for a
    // block that has no design script of its own.
    virtual void useFallbackScript(const std::string& name) = 0;
    // Stores the sprite (shared, not copied) under the next sprite id and returns that id.
    virtual int addSprite(std::shared_ptr<VoxelSprite> sprite) = 0;
};

}  // namespace quarrytide
