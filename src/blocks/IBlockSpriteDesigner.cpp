/*
 * Makes sprite designers through one replaceable function pointer, kept in an atomic so that
 * installing a factory and making designers on different threads is no data race.
 */
#include "blocks/IBlockSpriteDesigner.h"

#include <atomic>

#include "blocks/BlockSpriteDesigner.h"

namespace quarrytide {

namespace {
std::unique_ptr<IBlockSpriteDesigner> makeScriptDesigner(const std::string& pureName)
{
    return std::make_unique<BlockSpriteDesigner>(pureName);
}

std::atomic<BlockSpriteDesignerFactory> designerFactory { &makeScriptDesigner };
} // namespace

std::unique_ptr<IBlockSpriteDesigner> makeBlockSpriteDesigner(const std::string& pureName)
{
    return designerFactory.load()(pureName);
}

void setBlockSpriteDesignerFactory(BlockSpriteDesignerFactory factory)
{
    designerFactory.store(factory ? factory : &makeScriptDesigner);
}

} // namespace quarrytide
