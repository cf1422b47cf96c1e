#include "blocks/IBlockSpriteDesigner.h"

#include <atomic>

#include "blocks/BlockSprite.h"

namespace quarrytide {

namespace {
// A designer without scripts: blocks take their art from sprite directories and face textures.
class ScriptlessDesigner : public IBlockSpriteDesigner {
public:
    void useFallbackScript(const std::string&) override { }
    IScriptEngine& getScriptEngine() override { return engine; }
    void execute() override { }
    std::shared_ptr<BlockSprite> tryGetSprite(const std::string&) override { return nullptr; }

private:
    IScriptEngine engine;
};

std::unique_ptr<IBlockSpriteDesigner> makeScriptlessDesigner(const std::string&)
{
    return std::make_unique<ScriptlessDesigner>();
}

std::atomic<BlockSpriteDesignerFactory> designerFactory { &makeScriptlessDesigner };
} // namespace

std::unique_ptr<IBlockSpriteDesigner> makeBlockSpriteDesigner(const std::string& pureName)
{
    return designerFactory.load()(pureName);
}

void setBlockSpriteDesignerFactory(BlockSpriteDesignerFactory factory)
{
    designerFactory.store(factory ? factory : &makeScriptlessDesigner);
}

} // namespace quarrytide
