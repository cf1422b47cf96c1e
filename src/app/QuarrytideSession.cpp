#include "app/QuarrytideSession.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/Settings.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "controllers/ControllerRegistry.h"
#include "entities/EntityRegistry.h"
#include "entities/MilestoneRegistry.h"
#include "entities/PlayerTriggerRegistry.h"
#include "foundation/Async.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/OwnedThreads.h"
#include "foundation/ProcessEnd.h"
#include "foundation/Utilities.h"
#include "foundation/Version.h"
#include "items/FuelRuleRegistry.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "machines/MChemicalReactor.h"
#include "world/WorldComponentRegistry.h"
#include "world/commands/ChatCommands.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

std::unique_ptr<QuarrytideSession> quarrytide;

namespace {
// The order is fixed: block kinds look up fluids, items look up blocks, recipes and rules look
// up both, and recipe ids are registration indices shared with peers.
void fillRegistries()
{
    fluidRegistry.registerAllFluids();
    blockRegistry.registerAllBlocks();
    itemRegistry.registerAllItems();
    entityRegistry.registerAllEntities();
    controllerRegistry.registerAllControllers();
    itemRecipeRegistry.registerAllRecipies();
    fuelRuleRegistry.registerAllRules();
    smeltingRuleRegistry.registerAllRules();
    MChemicalReactor::initRecipies();
    maceratorRuleRegistry.registerAllRules();
    worldTypeRegistry.registerAllWorldTypes();
    worldComponentRegistry.registerAllComponents();
    milestoneRegistry.registerAllMilestones();
    playerTriggerRegistry.registerAllTriggers();
}

// The assets directory and the terrain-noise dumps may be changed from the environment. A
// "dumps" directory that cannot be created is reported and leaves the dumps off.
void readEnvironment()
{
    if (const char* assetsDir = std::getenv("QUARRYTIDE_ASSETS_DIR"))
        envVars.assetsDir = assetsDir;
    if (std::getenv("QUARRYTIDE_DUMP_TERRAIN_NOISE")) {
        std::error_code error;
        std::filesystem::create_directories("dumps", error);
        if (error)
            Log::error(formatString("Failed to create the directory 'dumps': $+", error.message()));
        else
            envVars.dumpTerrainNoise = true;
    }
    Log::info(formatString("Assets directory: $+", escapeOutsideText(envVars.assetsDir)));
}

// Writes out what the process has printed and logged, and ends it with the code.
[[noreturn]] void endWithProcess(int code)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    Log::flush();
    endProcessNow(code);
}

void shutDownRules()
{
    itemRecipeRegistry.shutdown();
    maceratorRuleRegistry.shutdown();
    smeltingRuleRegistry.shutdown();
    fuelRuleRegistry.shutdown();
    MChemicalReactor::shutdownRecipies();
}
} // namespace

int QuarrytideSession::start(int argc, char** argv)
{
    startTime = std::chrono::steady_clock::now();
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    std::signal(SIGPIPE, SIG_IGN);
    Log::init(formatString("quarrytide-$+.log", getSessionTypeName()));
    if (const char* debug = std::getenv("QUARRYTIDE_LOG_DEBUG"); debug && *debug && std::string(debug) != "0")
        Log::setDebugLines(true);
    // Before anything is loaded: a refused argument is the first thing the operator reads.
    if (!acceptArguments()) {
        if (endsProcessWithSession())
            endWithProcess(1);
        Log::flush();
        return 1;
    }
    Log::info(formatString("Build version: $+", Version::ofThisBuild));
    readEnvironment();
    settings.init();
    // The "set" chat command changes this session's settings and rewrites its file; keys
    // this session type does not know are refused rather than stored. The command runs on the
    // thread that ticks the world (the window's, in single-player), which never waits for the
    // disk: the file is written in the background.
    installSettingsWriter([](const std::string& key, const std::string& value) {
        const Result<void> stored = settings.setTyped(key, value);
        settings.saveInBackground();
        // The chat command's hook below the application takes the refusal as text.
        return stored ? std::string() : stored.error();
    });
    if (!initAsync(chooseAsyncThreadCount(settings.numAsyncThreads, availableHardwareThreads()), getWorkerPriority())) {
        Log::flush();
        return 1;
    }

    const bool registered = usesRegisteredKinds();
    if (registered)
        fillRegistries();
    const int result = run();
    // Every thread of the session is joined before what it uses goes: the threads that end on
    // their own (told to stop their waits; the settings writer among them, after it has written
    // the last values handed to it), then the workers, unless the process ends here and takes
    // the idle workers with it.
    backgroundThreads().stopAll();
    if (endsProcessWithSession())
        endWithProcess(result);
    stopAsync();
    if (registered)
        shutDownRules();
    Log::flush();
    return result;
}

} // namespace quarrytide
