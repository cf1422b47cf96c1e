// Every reader of a file from outside the program, given a FIFO that no one writes (or a folder)
// where its file should be: each refuses it at once, without waiting for a writer, and says which
// file it refused; the player's own data (the settings, the server list) is moved aside and told
// where the player looks. A reader that waited would be let go by the guard, which fails the case.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "audio/SoundPlayback.h"
#include "blocks/ScriptEngine.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "net/ServerSession.h"
#include "net/UserDB.h"
#include "render/Font.h"
#include "screens/LocalWorlds.h"
#include "storage/AtomicDataStore.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"
#include "support/ResultText.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
enum class Special { Fifo, Folder };

void makeSpecial(const std::filesystem::path& path, Special kind)
{
    std::filesystem::create_directories(path.parent_path());
    if (kind == Special::Fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    else
        std::filesystem::create_directories(path);
}

// Runs the read on a thread of its own; a read still waiting after the guard fails the case and
// is let go by a writer that opens the FIFO and closes it at once.
std::string readGuarded(const std::filesystem::path& path, const std::function<std::string()>& read)
{
    std::packaged_task<std::string()> task(read);
    std::future<std::string> said = task.get_future();
    std::thread reader(std::move(task));
    const bool ended = said.wait_for(hangGuard) == std::future_status::ready;
    if (!ended) {
        ADD_FAILURE() << "the read of " << path << " waited for a writer";
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    reader.join();
    return said.get();
}

class SpecialFiles : public ::testing::Test {
protected:
    TempDir dir;
    ScopedWorkingDirectory inDir { dir.path() };
};
} // namespace

TEST_F(SpecialFiles, EveryReaderRefusesAFifoOrAFolderAtOnceAndNamesIt)
{
    const std::string notRegular = notRegularFileText;
    struct Reader {
        const char* what;
        std::string path;
        // What the reader says of the file: its log, its error or its result.
        std::function<std::string()> read;
        std::string said;
        // The player's own data: told on its screen as well as in the log.
        bool told = false;
    };
    const std::vector<Reader> readers {
        { "the file reader", "any.dat",
            [] {
                std::vector<uint8_t> bytes;
                return readFileWithin("any.dat", 1024, bytes) == FileReadResult::NotRegular ? "refused" : "read";
            },
            "refused" },
        { "the settings", "quarrytide-client.conf",
            [] {
                CaptureStdout log;
                Settings values;
                values.init("client");
                return log.finish() + "notice: " + values.getFileNotice();
            },
            "The settings file quarrytide-client.conf " + notRegular
                + "; it was not read, it was kept as 'quarrytide-client.conf.damaged', and the settings keep their "
                  "values.",
            true },
        { "the server list", "servers.dat",
            [] {
                CaptureStdout log;
                initServerSessionTable();
                return log.finish() + "notice: " + getServerListNotice();
            },
            "The server list 'servers.dat' " + notRegular
                + "; it was kept as 'servers.dat.damaged', and the list starts empty.",
            true },
        { "a world", "worlds/w.quarrytide",
            [] {
                AtomicDataStore store;
                return errorText(store.open("worlds/w.quarrytide", true));
            },
            notRegularWorldFileText },
        { "the user database", "server/users.db",
            [] {
                UserDB users("server/users.db");
                return errorText(users.open());
            },
            "Failed to open the user database: 'server/users.db' " + notRegular + "." },
        { "an image", "assets/textures/a.png",
            [] {
                CaptureStdout log;
                const bool read = Bitmap::fromFile("assets/textures/a.png").has_value();
                return log.finish() + (read ? "read" : "refused");
            },
            "The image 'assets/textures/a.png' is not used: it " + notRegular + "." },
        { "a design script", "assets/scripts/a.lua",
            [] {
                ScriptEngine engine;
                if (engine.execFromFile("assets/scripts/a.lua"))
                    return std::string("ran");
                return engine.pop<std::string>();
            },
            "cannot read assets/scripts/a.lua: it " + notRegular },
        { "a voxel sprite", "assets/sprites/a.vsp",
            [] {
                VoxelSprite sprite;
                return std::string(sprite.loadFromVSP("assets/sprites/a.vsp") ? "read" : "refused");
            },
            "refused" },
        { "a clone's world", "worlds/source.quarrytide",
            [] { return copyWorldFile("worlds/source.quarrytide", "worlds/copy.quarrytide").message(); },
            std::make_error_code(std::errc::invalid_argument).message() },
        { "a sound", "assets/sounds/a.wav",
            [] {
                return runInChildExpectingCrash([] {
                    envVars.assetsDir = "assets";
                    Sound sound("a");
                    loadSound(sound);
                }).log;
            },
            "The sound file 'assets/sounds/a.wav' " + notRegular },
        { "a font's definition", "assets/fonts/a.def",
            [] {
                const uint8_t pixels[16] = {};
                Bitmap({ 2, 2 }, pixels).writeToPNG("assets/fonts/a.png");
                return runInChildExpectingCrash([] {
                    envVars.assetsDir = "assets";
                    Font font;
                    font.readFiles("a");
                }).log;
            },
            "The font definition file 'assets/fonts/a.def' " + notRegular },
    };
    for (const Special kind : { Special::Fifo, Special::Folder }) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.what) + (kind == Special::Fifo ? " as a FIFO" : " as a folder"));
            // A folder cannot be a clone's source: a world may be one.
            if (kind == Special::Folder && std::string(reader.what) == "a clone's world")
                continue;
            std::filesystem::remove_all(dir / reader.path);
            std::filesystem::remove_all(dir / (reader.path + ".damaged"));
            makeSpecial(dir / reader.path, kind);
            const std::string said = readGuarded(dir / reader.path, reader.read);
            EXPECT_EQ(countOccurrences(said, reader.said), reader.told ? 2u : 1u) << said;
        }
    }
}

} // namespace quarrytide
