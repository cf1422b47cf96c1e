/*
 * Runs the dedicated server: with no command word it starts serving with options built from the
 * settings, and with "--init" it runs serverInit() instead. Both paths first load the block boxes
 * and make sure the "server" directory exists. The options are read from the settings in run(),
 * which start() calls after it has loaded the settings file.
 */
#include "app/QuarrytideSession.h"

#include <chrono>
#include <filesystem>
#include <iostream>

#include "app/Settings.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/Server.h"
#include "net/ServerInit.h"

namespace quarrytide {

namespace {
ServerOptions serverOptionsFromSettings()
{
    ServerOptions options;
    options.port = settings.serverPort;
    // Reads the motto at each call, so one changed by the "set" chat command takes effect without
    // a restart.
    options.motto = [] { return settings.motto.get(); };
    options.registration.allowRegisterRequests = settings.allowRegisterRequests;
    options.registration.autoApproveRegisterRequests = settings.autoApproveRegisterRequests;
    // A distance no client would show could hold the world thread for good, or leave players
    // without ground.
    options.horizontalViewDistance
        = Settings::viewDistanceInRange("horizontalViewDistance", settings.horizontalViewDistance);
    options.verticalViewDistance = Settings::viewDistanceInRange("verticalViewDistance", settings.verticalViewDistance);
    options.greetingTimeLimit
        = std::chrono::seconds(Settings::decimalInRange("greetingTimeLimit", settings.greetingTimeLimit));
    return options;
}
} // namespace

bool QuarrytideServer::acceptArguments()
{
    if (args.size() < 2 || args[1] == "--init")
        return true;
    std::cerr << args[0] << ": unknown command '" << args[1] << "'" << std::endl;
    return false;
}

int QuarrytideServer::run()
{
    if (!acceptArguments())
        return 1;
    blockRegistry.loadBoxesOnServer();

    // A directory that already exists is not an error here, so later starts pass.
    std::error_code error;
    std::filesystem::create_directories("server", error);
    if (error) {
        Log::error(formatString("Failed to create the directory 'server': $+", error.message()));
        return 1;
    }

    if (args.size() < 2)
        return startServer(serverOptionsFromSettings());
    return serverInit() ? 0 : 1;
}

} // namespace quarrytide
