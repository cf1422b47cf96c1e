#include "app/QuarrytideSession.h"

#include <csignal>

#include "app/ClientMainLoop.h"
#include "app/Settings.h"
#include "app/WorldDisplayBindings.h"
#include "audio/AudioManager.h"
#include "audio/OpenAlFunctions.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/ProcessEnd.h"
#include "foundation/Running.h"
#include "foundation/SdlFunctions.h"
#include "foundation/TaskGroup.h"
#include "net/ServerSession.h"
#include "screens/Display.h"
#include "screens/ServerSelection.h"
#include "screens/WorldOpening.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"

namespace quarrytide {

int QuarrytideClient::run()
{
    // SDL2 and OpenAL are opened here rather than when the process starts: a missing one is one
    // clear error before anything else happens.
    for (LazyLibrary* library : { &sdlLibrary, &openAlLibrary }) {
        if (const Result<void> loaded = library->load(); !loaded) {
            Log::error(loaded.error());
            return 1;
        }
    }
    if (sdl::SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
        Log::error(formatString("Failed to initialise SDL: $+", sdl::SDL_GetError()));
        return 1;
    }
    installClientSignalHandlers();
    AudioManager::init();
    initServerSessionTable();
    // A loop that ran ends the program itself, once every world it showed is saved
    // (ClientWindowRun::endProgram); this goes on only where it could not run.
    const bool ran = mainLoop();
    // The screens go first, and with them the worlds, which wait for their own tasks (the final
    // save among them); then whatever else is queued finishes before the process exits.
    while (!Display::navStack.empty())
        Display::navStack.pop();
    waitForAllAsyncTasks();
    AudioManager::shutdown();
    sdl::SDL_Quit();
    // SDL_Quit gives SIGINT and SIGTERM back their default action, which kills the process: a
    // signal sent while the rest of the program tears down would end an orderly exit as a crash.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    return ran ? 0 : 1;
}

bool QuarrytideClient::mainLoop() { return runClientMainLoop(); }

void QuarrytideClient::endProcess(int code) { endProcessNow(code); }

void QuarrytideClient::onPreloadingFinished() { handleClientCommandLine(args); }

WorldRenderSettings worldRenderSettings()
{
    WorldRenderSettings render;
    render.fov = settings.fov;
    render.framebufferResolution = settings.framebufferResolution;
    render.horizontalViewDistance = settings.horizontalViewDistance;
    render.verticalViewDistance = settings.verticalViewDistance;
    render.godRaySamples = settings.godRaySamples;
    render.ambientOcclusion = settings.ambientOcclusion;
    render.shadows = settings.shadows;
    render.fxaa = settings.fxaa;
    render.particleEffects = settings.particleEffects;
    return render;
}

namespace {
// Where "--connect <user>@<address>" splits: the last '@' ends the user name, so an address never
// holds one; npos when the argument has no user or no address.
size_t connectSplit(const std::vector<std::string>& args)
{
    const size_t at = args.size() > 2 ? args[2].rfind('@') : std::string::npos;
    if (at == std::string::npos || at == 0 || at + 1 == args[2].size())
        return std::string::npos;
    return at;
}

// Why the client cannot follow its command line; empty when it can (or there is none).
std::string refusalOfCommandLine(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return {};
    if (args[1] == "--connect")
        return connectSplit(args) == std::string::npos ? "--connect: Expected <user>@<address>." : "";
    if (args[1] != "--singleplayer")
        return formatString("Unrecognised command: '$+'", escapeOutsideText(args[1]));
    if (args.size() == 2)
        return "--singleplayer: No world specified.";
    return {};
}

// "--connect <user>@<address>": the server list, and over it the login with the session saved
// for that user and address, as a double click on the list's row makes it (the password form
// when none is saved).
void connectFromCommandLine(const std::vector<std::string>& args)
{
    const size_t at = connectSplit(args);
    Display::navPush<ServerSelection>();
    ServerSession session;
    session.userName = args[2].substr(0, at);
    session.address = args[2].substr(at + 1);
    ServerSelection::connectWith(session);
}
} // namespace

bool QuarrytideClient::acceptArguments()
{
    if (const std::string refusal = refusalOfCommandLine(args); !refusal.empty()) {
        Log::error(refusal);
        args.resize(1);
    }
    return true;
}

void handleClientCommandLine(const std::vector<std::string>& args)
{
    if (const std::string refusal = refusalOfCommandLine(args); !refusal.empty()) {
        Log::error(refusal);
        return;
    }
    if (args.size() < 2)
        return;
    if (args[1] == "--connect") {
        connectFromCommandLine(args);
        return;
    }
    WorldOpening::open(args[2], WorldOpening::Place::OverCurrent,
        [path = args[2]](std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent) {
            const std::string error = world->getFatalError();
            if (!error.empty()) {
                Log::error(formatString("Error loading '$+': $+", escapeOutsideText(path), error));
                // The opening screen goes, and the menu it stood over shows again.
                if (replaceCurrent)
                    Display::navPop();
                return;
            }
            showLocalWorld(std::move(world), replaceCurrent);
        });
}

} // namespace quarrytide
