#pragma once
// The machines that one link reaches, kept so that building a link costs the same however many
// machines it reaches: the link holds its port's connections (one shared buffer) and a table,
// shared by every link of one rebuild, of the machine that answers for each port of the root's
// list. Endpoints added one by one follow them.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Side.h"
#include "world/Wiring.h"

namespace quarrytide {

class Machine;

// One machine that a link reaches, entered through its own face.
template <typename Component> struct LinkEndpoint {
    // A removed machine makes its endpoint expire; expired endpoints are skipped.
    std::weak_ptr<Machine> machine;
    // The machine's own face that leads into the network.
    Side side = Side::West;
    // The machine's component of the link's kind, owned by the machine and valid while it lives;
    // in a table, null for a port that reaches no machine of the kind.
    Component* component = nullptr;
};

template <typename Component> class LinkEndpointSet {
public:
    using Endpoint = LinkEndpoint<Component>;
    // Per port of the root's list, the endpoint that a connection to it reaches.
    using Table = std::vector<Endpoint>;

    // The endpoints of connections, in their order: the table's entries with a component, skipping
    // connections past the table.
    void reach(Wiring::ConnectionList connections, std::shared_ptr<const Table> table)
    {
        reached = std::move(connections);
        targets = std::move(table);
    }
    void add(Endpoint endpoint) { added.push_back(std::move(endpoint)); }

    // Calls visit(endpoint) on each endpoint in order until it answers true; answers whether it
    // did.
    template <typename Visit> bool visit(Visit&& visit) const
    {
        if (targets) {
            const Endpoint* const table = targets->data();
            const uint64_t size = targets->size();
            const bool stopped = reached.forEach([&](const Wiring::Connection& connection) {
                const uint64_t far = connection.portIndex;
                return far < size && table[far].component && visit(table[far]);
            });
            if (stopped)
                return true;
        }
        for (const Endpoint& endpoint : added) {
            if (visit(endpoint))
                return true;
        }
        return false;
    }

    // Every endpoint, in order.
    std::vector<Endpoint> list() const
    {
        std::vector<Endpoint> out;
        visit([&out](const Endpoint& endpoint) {
            out.push_back(endpoint);
            return false;
        });
        return out;
    }

private:
    Wiring::ConnectionList reached;
    std::shared_ptr<const Table> targets;
    std::vector<Endpoint> added;
};

} // namespace quarrytide
