#include "app/QuarrytideSession.h"

#include <filesystem>
#include <iostream>

#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/Server.h"
#include "net/ServerInit.h"

namespace quarrytide {

int QuarrytideServer::run()
{
    blockRegistry.loadBoxesOnServer();

    std::error_code error;
    std::filesystem::create_directories("server", error);
    if (error) {
        Log::error(formatString("Failed to create the directory 'server': $+", error.message()));
        return 1;
    }

    if (args.size() < 2)
        return startServer();
    if (args[1] == "--init") {
        serverInit();
        return 0;
    }
    std::cerr << args[0] << ": unknown command '" << args[1] << "'" << std::endl;
    return 1;
}

}  // namespace quarrytide
