#pragma once
// Running the shipped server program in a test: its environment without the developer's asset
// and dump settings, a flat world for it, a settings file for a test server, the port it bound,
// and all of it together for a server with one account.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "foundation/Format.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/ResultText.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide::test {

inline const LaunchedProgram::Environment serverEnvironment { { "QUARRYTIDE_ASSETS_DIR", std::nullopt },
    { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt } };

// A small view distance (unless another is given) and registration with auto-approval, on the
// given port (0: a free one).
inline void writeServerSettings(const TempDir& dir, int port, int viewDistance = 1)
{
    std::ofstream(dir / "quarrytide-server.conf")
        << "serverPort=" << port << "\nhorizontalViewDistance=" << viewDistance << "\n"
        << "verticalViewDistance=" << viewDistance << "\nallowRegisterRequests=yes\n"
        << "autoApproveRegisterRequests=yes\n";
}

// A grassland flat world as the server's world file, so that chunks come at once.
inline void createFlatServerWorld(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(AtomicDataStore::create(path.string()));
    AtomicDataStore store;
    EXPECT_EQ(errorText(store.open(path.string(), true)), "");
    WorldIndex index = WorldIndex::create(true, WorldAvatar::Quarrytide);
    index.setSettings("main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    errorText(store.update(files, 1));
}

// The port named by the start-up line, once the server has opened its world; 0 when it does not.
inline int waitForServerPort(LaunchedProgram& server)
{
    const std::string marker = "Successfully opened server socket on port ";
    if (!server.waitForOutput("World initialization complete.", hangGuard))
        return 0;
    const std::string& output = server.getOutput();
    const size_t found = output.find(marker);
    return found == std::string::npos ? 0 : std::stoi(output.substr(found + marker.size()));
}

// Starts the server program in dir over the world file already at "server/world.quarrytide":
// its initializer makes alice (password "alicepass"), the settings are a test server's on a free
// port (with the view distance given) and the extra lines after them. The running program, which stops when it goes,
// and its address ("127.0.0.1:<port>") in address; an empty address, with a test failure, when it did not start.
inline std::unique_ptr<LaunchedProgram> startServerWithAlice(
    const TempDir& dir, std::string& address, const std::string& extraSettings = "", int viewDistance = 1)
{
    address.clear();
    const ProgramResult init = runProgram(
        QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), serverEnvironment, "alice\nalicepass\nalicepass\n");
    EXPECT_EQ(init.exitCode, 0) << init.output;
    if (init.exitCode != 0)
        return nullptr;
    writeServerSettings(dir, 0, viewDistance);
    std::ofstream(dir / "quarrytide-server.conf", std::ios::app) << extraSettings;
    auto server = std::make_unique<LaunchedProgram>(
        QUARRYTIDE_SERVER_PATH, std::vector<std::string> {}, dir.path(), serverEnvironment);
    const int port = waitForServerPort(*server);
    EXPECT_GT(port, 0) << server->getOutput();
    if (port > 0)
        address = formatString("127.0.0.1:$+", port);
    return server;
}

// Runs the initializer (alice, password "alicepass") and then the server over the world file
// already at "server/world.quarrytide", for a start that ends by itself: the server's result. An
// initializer that fails is a test failure, with an empty result.
inline ProgramResult runServerAfterInit(const TempDir& dir)
{
    const ProgramResult init = runProgram(
        QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), serverEnvironment, "alice\nalicepass\nalicepass\n");
    EXPECT_EQ(init.exitCode, 0) << init.output;
    if (init.exitCode != 0)
        return {};
    writeServerSettings(dir, 0);
    return runProgram(QUARRYTIDE_SERVER_PATH, {}, dir.path(), serverEnvironment);
}

} // namespace quarrytide::test
