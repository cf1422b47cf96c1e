/*
 * Holds one view id from construction to destruction; the retain box is set under that id.
 */
#include "World/WorldView.h"

#include "World/World.h"

WorldView::WorldView(World& world)
    : world(world)
    , viewId(world.allocView())
{
}

WorldView::~WorldView() { world.deallocView(viewId); }

void WorldView::setRetainBox(const BoundingBox<int>& box) { world.setRetainBox(viewId, box); }
