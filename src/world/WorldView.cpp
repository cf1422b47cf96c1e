/*
 * Takes a view slot from the world and passes on its retain box, testing the world's lifetime
 * token before each later call.
 */
#include "world/WorldView.h"

#include "world/World.h"

namespace quarrytide {

WorldView::WorldView(World& world)
    : world(world)
    , worldLifetime(world.getLifetime())
    , viewId(world.allocView())
{
}

WorldView::~WorldView()
{
    if (!worldLifetime.expired())
        world.deallocView(viewId);
}

void WorldView::setRetainBox(const BoundingBox<int>& box)
{
    if (!worldLifetime.expired())
        world.setRetainBox(viewId, box);
}

} // namespace quarrytide
