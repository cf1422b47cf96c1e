#include "net/ServerInit.h"

#include <cstdlib>

#include "foundation/Log.h"

namespace quarrytide {

void serverInit()
{
    Log::error("The server initializer is not available in this build yet: the networking subsystem has not been "
               "built.");
    Log::flush();
    std::_Exit(1);
}

}  // namespace quarrytide
