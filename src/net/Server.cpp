#include "net/Server.h"

#include "foundation/Log.h"

namespace quarrytide {

int startServer()
{
    Log::error("Serving is not available in this build yet: the networking subsystem has not been built.");
    return 1;
}

}  // namespace quarrytide
