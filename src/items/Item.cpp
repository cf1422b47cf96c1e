/*
 * Supplies the behaviour item kinds inherit, in three layers: neutral answers for any kind, an
 * empty state for stateless kinds, and drawing from a single material. A kind overrides only where
 * it differs.
 */
#include "items/Item.h"

#include "entities/PlayerTriggerRegistry.h"
#include "foundation/Format.h"
#include "items/IItemPainter.h"
#include "items/ItemStack.h"

namespace quarrytide {

Item::Item(std::string id)
    : id(std::move(id))
{
}

void Item::onUse(LocalWorld&, IWorldActor&, ItemStack&, glm::ivec3, Side) { }

void Item::getExtraToolTipLines(ItemStack&, ToolTip&) { }

// Comparing pointers is enough because a kind is one shared object. State is ignored, so a kind
// whose stacks differ by state must override this.
bool Item::canMerge(ItemStack& a, ItemStack& b) { return a.item == b.item; }

ItemStack Item::getGrindingOutput(ItemStack&) { return ItemStack(); }

glm::vec3 Item::getGlowColor(ItemStack&) { return glm::vec3(0.0f); }

void Item::onCollectedBy(Player& player, ItemStack&)
{
    playerTriggerRegistry.raise(player, formatString("main:ItemCollected::$+", id));
}

StatelessItem::StatelessItem(std::string id, std::string displayName)
    : Item(std::move(id))
    , displayName(std::move(displayName))
{
}

void StatelessItem::serializeState(std::vector<uint8_t>& out, const ItemStack&) { out.push_back(0); }

// Counts the byte serializeState wrote, though its value is ignored; 0 would mean failure.
size_t StatelessItem::deserializeState(const uint8_t*, size_t, ItemStack&) { return 1; }

void StatelessItem::copyState(ItemStack&, const ItemStack&) { }

void StatelessItem::destroyState(void*) { }

bool StatelessItem::isStateEqual(ItemStack&, ItemStack&) { return true; }

std::string StatelessItem::getDisplayName(ItemStack&) { return displayName; }

// Only a reference is kept, so the material must outlive the kind.
BasicItem::BasicItem(std::string id, std::string displayName, Material& material)
    : StatelessItem(std::move(id), std::move(displayName))
    , material(material)
{
}

void BasicItem::draw(IItemPainter& painter, int x, int y, ItemStack&)
{
    // The tint persists between draws, so white is set to stop an earlier colour from staining the
    // icon.
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(material, x, y);
}

void BasicItem::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack&)
{
    painter.drawMeshedIcon(material, position);
}

void BasicItem::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack&)
{
    painter.drawMeshedIconFlat(material, model);
}

} // namespace quarrytide
