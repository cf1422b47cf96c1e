// The saved-login table with its file, and server pings against scripted servers on loopback.
#include "net/ServerSession.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/Format.h"
#include "net/ScriptedServer.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/ResidentMemory.h"
#include "support/TempDir.h"
#include "support/TimedLatch.h"

namespace quarrytide {

using namespace std::chrono_literals;
using test::idOf;
using test::ScriptedServer;

namespace {

std::vector<uint8_t> fileBytes(std::initializer_list<ServerSession> entries)
{
    std::vector<uint8_t> bytes;
    serializeInto(bytes, std::vector<ServerSession>(entries));
    return bytes;
}

std::vector<std::string> labels()
{
    std::vector<std::string> result;
    for (const ServerSession& session : getServerSessions())
        result.push_back(session.getLabel());
    return result;
}

// Every test starts in an empty working directory of its own, where "servers.dat" lives.
struct ServerSessionTest : ::testing::Test {
    TempDir dir;
    ScopedWorkingDirectory inDir { dir.path() };

    void writeFile(const std::vector<uint8_t>& bytes)
    {
        writeWholeFile(dir / "servers.dat", std::string(bytes.begin(), bytes.end()));
    }
    // Loads the file and returns what was logged.
    std::string load()
    {
        CaptureStdout capture;
        initServerSessionTable();
        return capture.finish();
    }
};

} // namespace

TEST_F(ServerSessionTest, AMissingFileIsLoggedAndADamagedOneIsKeptAsideAndSaid)
{
    writeFile(fileBytes({ { "old", "kept", idOf(1) } }));
    load();
    ASSERT_EQ(getServerSessions().size(), 1u);
    std::filesystem::remove(dir / "servers.dat");
    EXPECT_NE(load().find("Failed to open `servers.dat`, assuming server list empty."), std::string::npos);
    EXPECT_TRUE(getServerSessions().empty());

    // An empty list is what a run leaves whose entries the file cannot hold: not damage.
    writeFile(fileBytes({}));
    EXPECT_EQ(load(), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "servers.dat"));

    std::vector<uint8_t> cutId = fileBytes({ { "a", "b", idOf(2) } });
    cutId.pop_back();
    std::vector<uint8_t> noZeroByte { 1, 0, 0, 0, 'h', 'o', 's', 't' };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* keptAs;
    };
    // Each damaged file goes to the first free name: an earlier copy is never overwritten.
    const Case cases[] = {
        { "a count with bit 31", { 0, 0, 0, 0x80 }, "servers.dat.damaged" },
        { "a short count", { 1, 0 }, "servers.dat.damaged.2" },
        { "an address without its 0 byte", noZeroByte, "servers.dat.damaged.3" },
        { "a cut id", cutId, "servers.dat.damaged.4" },
    };
    for (const Case& c : cases) {
        writeFile(fileBytes({ { "old", "kept", idOf(1) } }));
        load();
        writeFile(c.bytes);
        const std::string log = load();
        EXPECT_NE(
            log.find(formatString(
                "[WARN] The server list 'servers.dat' is damaged; it was kept as '$+', and the list starts empty.",
                c.keptAs)),
            std::string::npos)
            << c.what << "\n"
            << log;
        EXPECT_TRUE(getServerSessions().empty()) << c.what;
        EXPECT_EQ(readWholeBinaryFile(dir / c.keptAs), c.bytes) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "servers.dat")) << c.what;
    }
}

TEST_F(ServerSessionTest, LoadsEntriesInFileOrder)
{
    writeFile(fileBytes({ { "127.0.0.1:14201", "alice", idOf(7) }, { "[::1]", "bob", idOf(0) } }));
    EXPECT_EQ(load(), "");
    EXPECT_EQ(labels(), (std::vector<std::string> { "alice@127.0.0.1:14201", "bob@[::1]" }));
    EXPECT_EQ(getLastKnownSessionID("127.0.0.1:14201", "alice"), idOf(7));
    EXPECT_EQ(getLastKnownSessionID("127.0.0.1:14201", "bob"), UserDB::SessionID {});
    EXPECT_EQ(getLastKnownSessionID("elsewhere", "alice"), UserDB::SessionID {});
    EXPECT_EQ(getServerListNotice(), "");
}

// Nothing but the entries is ever written, so bytes after them are damage: a zero-filled file (as
// a crash may leave) reads as an empty list followed by zeros. A file larger than any list is not
// read at all. Each goes aside before a login could write the list over it, the log and the
// screen that shows the list say so, and the list keeps what was read before the damage.
TEST_F(ServerSessionTest, AZeroFilledFileOrOneWithBytesAfterItsEntriesIsKeptAsideAndTold)
{
    std::vector<uint8_t> trailing = fileBytes({ { "127.0.0.1:14201", "alice", idOf(7) } });
    trailing.insert(trailing.end(), { 9, 9, 9 });
    std::vector<uint8_t> twoTrailing = fileBytes({ { "a", "alice", idOf(7) }, { "b", "bob", idOf(8) } });
    twoTrailing.push_back(1);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string told;
        std::vector<std::string> kept;
        // A FIFO in the file's place, which is never opened to wait for a writer.
        bool fifo = false;
    } cases[] = {
        { "zero-filled", std::vector<uint8_t>(4096, 0),
            "The server list 'servers.dat' is damaged (4092 bytes follow its last entry); it was kept as "
            "'servers.dat.damaged', and the list starts empty.",
            {} },
        { "three bytes after an entry", trailing,
            "The server list 'servers.dat' is damaged (3 bytes follow its last entry); it was kept as "
            "'servers.dat.damaged', and the list starts with the 1 login read before the damage.",
            { "alice@127.0.0.1:14201" } },
        { "a byte after two entries", twoTrailing,
            "The server list 'servers.dat' is damaged (1 byte follows its last entry); it was kept as "
            "'servers.dat.damaged', and the list starts with the 2 logins read before the damage.",
            { "alice@a", "bob@b" } },
        { "a FIFO", {},
            "The server list 'servers.dat' is not a regular file (a FIFO, a device or a folder); it was kept as "
            "'servers.dat.damaged', and the list starts empty.",
            {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "servers.dat.damaged");
        std::filesystem::remove(dir / "servers.dat");
        if (c.fifo)
            ASSERT_EQ(::mkfifo((dir / "servers.dat").c_str(), 0600), 0);
        else
            writeFile(c.bytes);
        const std::string log = load();
        EXPECT_NE(log.find("[WARN] " + c.told + "\n"), std::string::npos) << log;
        EXPECT_EQ(getServerListNotice(), c.told);
        EXPECT_EQ(labels(), c.kept);
        if (c.fifo) {
            EXPECT_EQ(std::filesystem::status(dir / "servers.dat.damaged").type(), std::filesystem::file_type::fifo);
        } else {
            EXPECT_EQ(readWholeBinaryFile(dir / "servers.dat.damaged"), c.bytes);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "servers.dat"));
        // The next login writes a sound list, and the notice of the start is over; the copy stays
        // as it was.
        setServerSession("host", "bob", idOf(2));
        EXPECT_EQ(getServerListNotice(), "") << "a fresh list is saved";
        EXPECT_EQ(load(), "");
        EXPECT_EQ(labels().front(), "bob@host");
        if (!c.fifo) {
            EXPECT_EQ(readWholeBinaryFile(dir / "servers.dat.damaged"), c.bytes);
        }
    }
}

TEST_F(ServerSessionTest, AFileLargerThanAnyListIsKeptAsideUnread)
{
    // 3 GiB that take no disk: a read of the whole file would take that much memory.
    {
        std::ofstream(dir / "servers.dat").put('x');
        std::filesystem::resize_file(dir / "servers.dat", uint64_t(3) << 30);
    }
    const size_t before = startResidentPeak();
    const std::string log = load();
    EXPECT_LT(residentPeak() - before, size_t(16) << 20) << "the reader stops at its limit";
    const std::string told = "The server list 'servers.dat' is larger than 1024 KiB, more than any list this program "
                             "writes; it was kept as 'servers.dat.damaged', and the list starts empty.";
    EXPECT_NE(log.find("[WARN] " + told + "\n"), std::string::npos) << log;
    EXPECT_EQ(getServerListNotice(), told);
    EXPECT_TRUE(getServerSessions().empty());
    EXPECT_EQ(std::filesystem::file_size(dir / "servers.dat.damaged"), uint64_t(3) << 30);
    EXPECT_FALSE(std::filesystem::exists(dir / "servers.dat"));

    // The list a run writes stays within what a start reads: the oldest logins past it are kept
    // for the run only.
    load();
    const std::string longAddress(200 << 10, 'a');
    for (uint8_t number = 1; number <= 6; ++number)
        setServerSession(longAddress + std::to_string(number), "u", idOf(number));
    EXPECT_LE(std::filesystem::file_size(dir / "servers.dat"), maxServerSessionsFileBytes);
    EXPECT_EQ(getServerSessions().size(), 6u);
    EXPECT_EQ(load(), "");
    EXPECT_EQ(getServerSessions().size(), 5u);
    EXPECT_EQ(getLastKnownSessionID(longAddress + "6", "u"), idOf(6));
}

TEST_F(ServerSessionTest, StoringMovesTheEntryToTheFrontAndRewritesTheFile)
{
    writeFile(fileBytes({ { "x", "u", idOf(1) }, { "y", "u", idOf(2) }, { "z", "u", idOf(3) } }));
    load();
    uint64_t generation = getServerSessionsGeneration();
    const auto stored = [&](const std::string& address, const std::string& user, uint8_t id) {
        setServerSession(address, user, idOf(id));
        EXPECT_EQ(getServerSessionsGeneration(), ++generation) << address;
        return labels();
    };
    EXPECT_EQ(stored("z", "u", 4), (std::vector<std::string> { "u@z", "u@y", "u@x" }));
    EXPECT_EQ(stored("y", "u", 5), (std::vector<std::string> { "u@y", "u@z", "u@x" }));
    // The key is the pair: another user on a known address is a new entry, which takes the front
    // and sends the old first entry to the back.
    EXPECT_EQ(stored("y", "v", 6), (std::vector<std::string> { "v@y", "u@z", "u@x", "u@y" }));
    // The same id again still counts as a store.
    EXPECT_EQ(stored("y", "v", 6), (std::vector<std::string> { "v@y", "u@z", "u@x", "u@y" }));
    EXPECT_EQ(getLastKnownSessionID("z", "u"), idOf(4));

    const auto expected
        = fileBytes({ { "y", "v", idOf(6) }, { "z", "u", idOf(4) }, { "x", "u", idOf(1) }, { "y", "u", idOf(5) } });
    const auto written = readWholeBinaryFile(dir / "servers.dat");
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "servers.dat.tmp"));
    load();
    EXPECT_EQ(labels(), (std::vector<std::string> { "v@y", "u@z", "u@x", "u@y" }));
}

TEST_F(ServerSessionTest, TheFirstStoreIntoAnEmptyTableAndBeforeAnOldEntry)
{
    load();
    setServerSession("127.0.0.1:14201", "alice", idOf(1));
    setServerSession("other", "alice", idOf(2));
    EXPECT_EQ(labels(), (std::vector<std::string> { "alice@other", "alice@127.0.0.1:14201" }));
}

TEST_F(ServerSessionTest, AnEntryTheFileCannotHoldIsKeptForThisRunOnly)
{
    load();
    setServerSession("host", "alice", idOf(1));
    const std::string withZero("bo\0b", 4);
    setServerSession("host", withZero, idOf(2));
    EXPECT_EQ(getLastKnownSessionID("host", withZero), idOf(2));
    load();
    EXPECT_EQ(labels(), std::vector<std::string> { "alice@host" });
}

TEST_F(ServerSessionTest, TheFileIsReadableByItsOwnerOnly)
{
    writeFile(fileBytes({}));
    std::filesystem::permissions(dir / "servers.dat", std::filesystem::perms(0644));
    writeWholeFile(dir / "servers.dat.tmp", "left by a crash");
    std::filesystem::permissions(dir / "servers.dat.tmp", std::filesystem::perms(0666));
    load();
    setServerSession("host", "alice", idOf(3));
    struct stat status { };
    ASSERT_EQ(stat((dir / "servers.dat").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The screen that lists the logins reads the table while a login's thread writes the file: the
// read never waits for that write, and the file ends holding the later of two stores whatever
// order their writes come in.
TEST_F(ServerSessionTest, ReadingTheTableNeverWaitsForTheFileAndTheLaterStoreIsTheOneWritten)
{
    load();
    std::atomic<bool> held { true };
    holdServerSessionWrites([&held] { return held.load(); });
    std::thread first([] { setServerSession("host", "first", idOf(1)); });
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (getServerSessions().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(getServerSessions().size(), 1u) << "the table was read while its store's write is held";
    EXPECT_FALSE(std::filesystem::exists(dir / "servers.dat"));
    // A later store whose write goes first; the held one then finds the file newer and leaves it.
    holdServerSessionWrites({});
    setServerSession("host", "second", idOf(2));
    held = false;
    first.join();
    load();
    const std::vector<ServerSession> read = getServerSessions();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].userName, "second");
    EXPECT_EQ(read[1].userName, "first");
}

TEST_F(ServerSessionTest, AFailedWriteLogsAWarningWithoutTheIdAndKeepsTheTable)
{
    load();
    // A directory where the temporary file goes makes the write fail, also for root.
    std::filesystem::create_directory(dir / "servers.dat.tmp");
    CaptureStdout capture;
    setServerSession("host", "alice", idOf(0xab));
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[WARN] Failed to save the server list: cannot create `servers.dat.tmp`"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("abab"), std::string::npos) << log;
    EXPECT_EQ(log.find("ABAB"), std::string::npos) << log;
    EXPECT_EQ(getLastKnownSessionID("host", "alice"), idOf(0xab));
    EXPECT_FALSE(std::filesystem::exists(dir / "servers.dat"));
}

namespace {

Pinger::State waitForAnswer(const Pinger& pinger)
{
    const auto limit = std::chrono::steady_clock::now() + hangGuard;
    while (pinger.getState() == Pinger::State::Pending && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    return pinger.getState();
}

std::vector<uint8_t> mottoField(const std::string& text)
{
    std::vector<uint8_t> field(mottoFieldSize, 0);
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

} // namespace

TEST(PingerTest, ReadsTheMottoAndVersionOrNamesWhatWentWrong)
{
    const std::string full(32, 'm');
    struct Case {
        const char* what;
        std::array<char, 4> magic;
        uint8_t status;
        std::vector<uint8_t> after;
        Pinger::State state;
        std::string error;
        std::string motto;
    };
    const Case cases[] = {
        { "32 bytes whole", greetingMagic, 0, mottoField(full), Pinger::State::Answered, "", full },
        { "cut at the first 0", greetingMagic, 0, mottoField("abc"), Pinger::State::Answered, "", "abc" },
        { "status 1", greetingMagic, 1, mottoField("abc"), Pinger::State::Failed, "Invalid server greeting.", "" },
        { "another magic", { 'H', 'T', 'T', 'P' }, 0, mottoField("abc"), Pinger::State::Failed,
            "Invalid server greeting.", "" },
        { "closed after the reply", greetingMagic, 0, {}, Pinger::State::Failed, "Connection interrupted.", "" },
        { "a short motto", greetingMagic, 0, { 'a', 'b' }, Pinger::State::Failed, "Connection interrupted.", "" },
    };
    for (const Case& c : cases) {
        std::array<char, greetingSize> greeting {};
        ScriptedServer server([&](int socket) {
            greeting = test::readGreeting(socket);
            auto reply = makeGreeting(Version { 1, 2, 3 }, c.status);
            std::copy(c.magic.begin(), c.magic.end(), reply.begin());
            writeSocket(socket, reply.data(), greetingSize);
            test::writeBytes(socket, c.after);
        });
        Pinger pinger(server.address(), hangGuard);
        EXPECT_EQ(pinger.getAddr(), server.address());
        ASSERT_EQ(waitForAnswer(pinger), c.state) << c.what;
        EXPECT_EQ(pinger.getError(), c.error) << c.what;
        EXPECT_EQ(pinger.getMotto(), c.motto) << c.what;
        if (c.state == Pinger::State::Answered) {
            EXPECT_EQ(pinger.getServerVersion(), 3u << 16 | 2u << 8 | 1u) << c.what;
            EXPECT_LT(pinger.getTimeMS(), uint32_t(std::chrono::milliseconds(hangGuard).count())) << c.what;
        }
        const auto expected = makeGreeting(Version::ofThisBuild, static_cast<uint8_t>(GreetingKind::Ping));
        EXPECT_EQ(greeting, expected) << c.what;
    }
}

TEST(PingerTest, AnAddressWithoutServerFailsWithTheConnectText)
{
    uint16_t port = 0;
    {
        const test::Listener closed("127.0.0.1");
        port = closed.getPort();
    }
    Pinger pinger("127.0.0.1:" + std::to_string(port), hangGuard);
    ASSERT_EQ(waitForAnswer(pinger), Pinger::State::Failed);
    EXPECT_EQ(pinger.getError(), "Connection failed.");
}

TEST(PingerTest, AServerThatStaysSilentFailsAfterThePerWaitTimeOut)
{
    ScriptedServer server([](int socket) {
        test::readGreeting(socket);
        test::peerClosed(socket, 5000ms);
    });
    Pinger pinger(server.address(), 50ms);
    ASSERT_EQ(waitForAnswer(pinger), Pinger::State::Failed);
    EXPECT_EQ(pinger.getError(), "Connection interrupted.");
}

TEST(PingerTest, DestroyingThePingerWhileItsQueryRunsLetsTheQueryFinish)
{
    bool closedByClient = false;
    {
        TimedLatch greeted;
        TimedLatch pingerGone;
        ScriptedServer server([&](int socket) {
            test::readGreeting(socket);
            greeted.countDown();
            pingerGone.wait();
            test::writeReply(socket, 0);
            test::writeBytes(socket, mottoField("late"));
            // The query thread closes its socket as its last step but one.
            closedByClient = test::peerClosed(socket, hangGuard);
        });
        {
            Pinger pinger(server.address(), hangGuard);
            // The pinger goes while its query waits for the reply.
            EXPECT_TRUE(greeted.wait());
        }
        pingerGone.countDown();
    }
    EXPECT_TRUE(closedByClient);
}

} // namespace quarrytide
