#include "net/ServerSession.h"

#include <fstream>

#include "foundation/Log.h"

namespace quarrytide {

void initServerSessionTable()
{
    std::ifstream file("servers.dat", std::ios::binary);
    if (!file) {
        Log::info("Failed to open `servers.dat`, assuming server list empty.");
        return;
    }
    // The session records and their reader come with the networking subsystem; until then the
    // list stays empty.
}

}  // namespace quarrytide
