#pragma once
// Running the shipped server program in a test: its environment without the developer's asset
// and dump settings, a flat world for it, a settings file for a test server, and the port it bound.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/LaunchedProgram.h"
#include "storage/AtomicDataStore.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide::test {

inline const LaunchedProgram::Environment serverEnvironment { { "QUARRYTIDE_ASSETS_DIR", std::nullopt },
    { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt } };

// A small view distance and registration with auto-approval, on the given port (0: a free one).
inline void writeServerSettings(const TempDir& dir, int port)
{
    std::ofstream(dir / "quarrytide-server.conf") << "serverPort=" << port << "\nhorizontalViewDistance=1\n"
                                                  << "verticalViewDistance=1\nallowRegisterRequests=yes\n"
                                                  << "autoApproveRegisterRequests=yes\n";
}

// A grassland flat world as the server's world file, so that chunks come at once.
inline void createFlatServerWorld(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    AtomicDataStore::create(path.string());
    AtomicDataStore store(path.string(), true);
    WorldIndex index = WorldIndex::create(true, WorldAvatar::Quarrytide);
    index.setSettings("main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    store.update(files, 1);
}

// The port named by the start-up line, once the server has opened its world; 0 when it does not.
inline int waitForServerPort(LaunchedProgram& server)
{
    const std::string marker = "Successfully opened server socket on port ";
    if (!server.waitForOutput("World initialization complete.", std::chrono::seconds(60)))
        return 0;
    const std::string& output = server.getOutput();
    const size_t found = output.find(marker);
    return found == std::string::npos ? 0 : std::stoi(output.substr(found + marker.size()));
}

} // namespace quarrytide::test
