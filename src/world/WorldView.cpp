#include "world/WorldView.h"

#include "world/World.h"

namespace quarrytide {

WorldView::WorldView(World& world)
    : world(world)
    , viewId(world.allocView())
{
}

WorldView::~WorldView() { world.deallocView(viewId); }

void WorldView::setRetainBox(const BoundingBox<int>& box) { world.setRetainBox(viewId, box); }

}  // namespace quarrytide
