#include "app/QuarrytideSession.h"

#include <SDL2/SDL.h>

#include "app/AudioManager.h"
#include "app/ClientMainLoop.h"
#include "app/Running.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/ServerSession.h"

std::atomic<bool> running { true };

void endGame() { running = false; }

int QuarrytideClient::run()
{
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
        Log::error(formatString("Failed to initialise SDL: $+", SDL_GetError()));
        return 1;
    }
    AudioManager::init();
    initServerSessionTable();
    mainLoop();
    AudioManager::shutdown();
    SDL_Quit();
    return 0;
}

void QuarrytideClient::mainLoop() { runClientMainLoop(); }

void QuarrytideClient::onPreloadingFinished() { handleClientCommandLine(args); }

void handleClientCommandLine(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return;
    if (args[1] != "--singleplayer") {
        Log::error(formatString("Unrecognised command: '$+'", args[1]));
        return;
    }
    if (args.size() == 2) {
        Log::error("--singleplayer: No world specified.");
        return;
    }
    // Single-player worlds come with the world model; until then the world cannot be opened and
    // the client stays at the main menu.
    Log::error(
        formatString("Error loading '$+': $+", args[2], "single-player worlds cannot be opened by this build yet"));
}
