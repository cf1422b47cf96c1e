#pragma once
// The design-script side of loading a sprite block, as block kinds see it: a designer is made per
// block kind from its pure name, kinds prepare it in SpriteBlock::onDesignerInitializing, then it
// runs the kind's design script and hands out the sprites the script exported by state name. The
// designer in use comes from one factory, the Lua sprite designer unless a test installs its own.
// A client and a server both run design scripts.

#include <memory>
#include <string>

namespace quarrytide {

class BlockSprite;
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
    virtual IScriptEngine& getScriptEngine() = 0;
    // Runs the block's design script when it has one; a failing script stops the program.
    virtual void execute() = 0;
    // The sprite the script exported under the state name, or null.
    virtual std::shared_ptr<BlockSprite> tryGetSprite(const std::string& stateName) = 0;
};

using BlockSpriteDesignerFactory = std::unique_ptr<IBlockSpriteDesigner> (*)(const std::string& pureName);

// A new designer for the block of that pure name, from the installed factory.
std::unique_ptr<IBlockSpriteDesigner> makeBlockSpriteDesigner(const std::string& pureName);
// Installs the factory that makeBlockSpriteDesigner uses; null restores the Lua sprite designer.
// Called before any block loads its sprites.
void setBlockSpriteDesignerFactory(BlockSpriteDesignerFactory factory);

} // namespace quarrytide
