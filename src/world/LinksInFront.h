#pragma once
// One machine's links in front of its six faces for one wiring kind, kept from tick to tick.
// Machines ask for their links every tick, and a look-up through the root's component and its
// index of ports costs a few type casts, a hash probe and a reference count; the kept links are
// looked up again only when the kind's links were rebuilt since (or the root holds another
// component). The world's thread only.

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include "foundation/Side.h"

namespace quarrytide {

class LocalWorld;
class WorldComponent;

template <typename Kind, typename Link> class LinksInFront {
public:
    // The link in front of face side of the block at pos, as getLinkInFront answers it. The root's
    // component keeps it alive until its links are rebuilt, which happens in the world's node
    // updates and at the first look-up, never while a machine works with a link it was given.
    Link& get(LocalWorld& world, glm::ivec3 pos, Side side);

private:
    // Forgets the kept links, which belonged to the component before current.
    void keepFor(const WorldComponent* current);

    // The root's component of the kind when the links were kept, and its stamp then.
    const WorldComponent* component = nullptr;
    const Kind* kind = nullptr;
    uint64_t stamp = 0;
    // By side; null until looked up.
    std::array<Link*, 6> links {};
};

} // namespace quarrytide
