#pragma once
// What the machine panels share: binding the machine named by the connect arguments and keeping
// it under its own class, and the small widgets their layouts repeat. Included by the panels'
// sources only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "controllers/InventoryController.h"
#include "controllers/MachineControllers.h"
#include "render/IGuiPainter.h"
#include "ui/Containers.h"
#include "ui/Label.h"

namespace quarrytide {

namespace machinePanel {

// Binds the machine at the connect arguments' position to the panel (its slots are mirrored and
// the close check watches it) and returns it as an M; null when no machine stands there or it is
// of another class, so the panel then never pushes state.
template <typename M> std::shared_ptr<M> connect(InventoryController& panel, const uint8_t* arguments, size_t length)
{
    glm::ivec3 pos(0);
    std::shared_ptr<Machine> found = findConnectedMachine(panel.getPlayer(), arguments, length, pos);
    if (!found)
        return nullptr;
    panel.bindMachine(found);
    return std::dynamic_pointer_cast<M>(found);
}

// The stack's item kind as an I; null for an empty stack or another kind.
template <typename I> I* itemAs(const ItemStack& stack)
{
    return stack.isEmpty() ? nullptr : dynamic_cast<I*>(stack.item);
}

// A panel title: white text.
inline Widget* title(const std::string& text) { return new Label(text, IGuiPainter::opaqueWhite); }

} // namespace machinePanel

} // namespace quarrytide
