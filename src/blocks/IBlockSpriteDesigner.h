#pragma once
// The design-script side of loading a sprite block, as block kinds see it: a designer is made per
// block kind from its pure name, kinds prepare it in SpriteBlock::onDesignerInitializing, then it
// runs the kind's design script and hands out the sprites the script exported by state name. The
// designer in use comes from one factory; until a script engine installs its own, blocks get a
// designer that finds no script and exports nothing.

#include <memory>
#include <string>

namespace quarrytide {

class BlockSprite;

// The script engine of one design run; the typed bindings that kinds set arrive with the scripts.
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
    virtual IScriptEngine& getScriptEngine() = 0;
    // Runs the block's design script when it has one; a failing script stops the program.
    virtual void execute() = 0;
    // The sprite the script exported under the state name, or null.
    virtual std::shared_ptr<BlockSprite> tryGetSprite(const std::string& stateName) = 0;
};

using BlockSpriteDesignerFactory = std::unique_ptr<IBlockSpriteDesigner> (*)(const std::string& pureName);

// A new designer for the block of that pure name, from the installed factory.
std::unique_ptr<IBlockSpriteDesigner> makeBlockSpriteDesigner(const std::string& pureName);
// Installs the factory that makeBlockSpriteDesigner uses; null restores the designer that finds
// no script. Called at start-up, before any block loads its sprites.
void setBlockSpriteDesignerFactory(BlockSpriteDesignerFactory factory);

} // namespace quarrytide
