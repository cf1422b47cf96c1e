#include "net/Messenger.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "net/LoopbackSockets.h"
#include "net/Protocol.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/TimedLatch.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::Frame;
using Protocol::FrameReader;
using Protocol::MessageType;
using test::Listener;
using test::SocketPair;

namespace {
// A messenger on the client end of a loopback pair; the server end is read in the test.
struct MessengerFixture : ::testing::Test {
    Listener listener { "127.0.0.1" };
    SocketPair pair;
    std::shared_ptr<Messenger> messenger;

    void SetUp() override { ASSERT_TRUE(pair.connect(listener)); }
    void start(size_t queueLimit = Messenger::defaultQueueLimit)
    {
        messenger = std::make_shared<Messenger>(pair.client, queueLimit);
        pair.client = -1; // the messenger closes it
    }
    void TearDown() override
    {
        if (messenger)
            messenger->disconnect();
    }
    std::vector<uint8_t> readBytes(uint32_t count)
    {
        std::vector<uint8_t> bytes(count);
        EXPECT_TRUE(readSocket(pair.server, reinterpret_cast<char*>(bytes.data()), count, SocketWait { 5000ms }));
        return bytes;
    }
    Frame readFrame(uint32_t limit = Protocol::serverFrameLimit)
    {
        FrameReader reader(pair.server, limit, SocketWait { 5000ms });
        Frame frame;
        EXPECT_EQ(reader.read(frame), FrameReader::Result::Frame);
        return frame;
    }
};

std::vector<uint8_t> header(uint32_t type, uint32_t size)
{
    std::vector<uint8_t> bytes;
    Protocol::appendFrameHeader(bytes, type, size);
    return bytes;
}

// Socket buffers as small as the system allows: a peer that does not read holds the send thread
// within the first large frame.
void shrinkBuffers(const SocketPair& pair)
{
    const int small = 4096;
    setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

// Chunk data of the index (its origin's x is 16 times it) whose block ids do not compress: each
// frame is some 16 kB.
void sendNoisyChunk(Messenger& messenger, int index, std::function<void()> onTaken = {})
{
    auto payload = std::make_unique<Protocol::ChunkDataPayload>();
    *payload = {};
    payload->base[0] = 16 * index;
    std::mt19937 random(static_cast<uint32_t>(index));
    for (uint32_t& block : payload->blockIds)
        block = static_cast<uint32_t>(random());
    messenger.sendChunkData(*payload, std::move(onTaken));
}

// Holds the messenger's send thread once it has taken the first frame of the type, before it writes
// a byte of it, until release (or the end of the object): the queue then stands still for the test.
class HeldWrite {
public:
    HeldWrite(Messenger& messenger, MessageType type)
        : state(std::make_shared<State>())
    {
        messenger.setBeforeWrite([state = state, type](MessageType taken) {
            if (taken != type || state->taken.exchange(true))
                return;
            state->held.countDown();
            state->released.wait();
        });
    }
    ~HeldWrite() { release(); }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    // True once the send thread waits in the hold.
    bool waitUntilHeld() { return state->held.wait(); }
    void release() { state->released.countDown(); }

private:
    // Shared with the send thread, which may call the hook after the test has let go of it.
    struct State {
        std::atomic<bool> taken { false };
        TimedLatch held;
        TimedLatch released;
    };
    std::shared_ptr<State> state;
};

// What a frame is, for comparing orders: its type's name, and a chunk's index.
std::string describeFrame(const Frame& frame)
{
    switch (static_cast<MessageType>(frame.type)) {
    case MessageType::ChunkData: {
        std::vector<uint8_t> inflated(sizeof(Protocol::ChunkDataPayload));
        uLongf length = inflated.size();
        if (uncompress(inflated.data(), &length, frame.payload.data(), frame.payload.size()) != Z_OK)
            return "damaged chunk";
        int32_t x = 0;
        std::memcpy(&x, inflated.data(), sizeof x);
        return "chunk " + std::to_string(x / 16);
    }
    case MessageType::BlockUpdates:
        return "block updates";
    case MessageType::KeepAlive:
        return "keep-alive";
    case MessageType::Chat:
        return "chat " + std::string(frame.payload.begin() + 3, frame.payload.end());
    case MessageType::EntityMessage:
        return "entity";
    case MessageType::KickedFromServer:
        return "kick " + std::string(frame.payload.begin(), frame.payload.end());
    default:
        return "type " + std::to_string(frame.type);
    }
}

std::vector<std::string> chunkNames(int from, int to)
{
    std::vector<std::string> names;
    for (int index = from; index < to; ++index)
        names.push_back("chunk " + std::to_string(index));
    return names;
}
} // namespace

TEST_F(MessengerFixture, WritesExactFrames)
{
    start();
    messenger->sendEmpty(MessageType::KeepAlive);
    EXPECT_EQ(readBytes(8), header(0, 0));

    messenger->sendChat("hi", { 1.0f, 0.5f, 0.0f });
    std::vector<uint8_t> chat = header(9, 5);
    chat.insert(chat.end(), { 255, 127, 0, 'h', 'i' });
    EXPECT_EQ(readBytes(13), chat);

    messenger->sendChunkRequest({ 1, -2, 3 });
    std::vector<uint8_t> request = header(1, 12);
    request.insert(request.end(), { 1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 3, 0, 0, 0 });
    EXPECT_EQ(readBytes(20), request);

    const char entityBytes[] = { 'a', 'b', 'c' };
    messenger->sendEntityMessage(0x0102030405060708ull, entityBytes, 3);
    std::vector<uint8_t> entity = header(5, 11);
    entity.insert(entity.end(), { 8, 7, 6, 5, 4, 3, 2, 1, 'a', 'b', 'c' });
    EXPECT_EQ(readBytes(19), entity);

    messenger->sendKickedFromServerMessage("bye");
    std::vector<uint8_t> kicked = header(13, 3);
    kicked.insert(kicked.end(), { 'b', 'y', 'e' });
    EXPECT_EQ(readBytes(11), kicked);
}

TEST_F(MessengerFixture, ChunkDataInflatesToTheWholePayload)
{
    start();
    auto payload = std::make_unique<Protocol::ChunkDataPayload>();
    std::memset(payload.get(), 0, sizeof *payload);
    payload->base[0] = 16;
    payload->base[1] = -32;
    payload->base[2] = 48;
    for (uint32_t index = 0; index < 4096; ++index) {
        payload->blockIds[index] = index % 7;
        payload->meta[index] = static_cast<uint8_t>(index % 3);
    }
    messenger->sendChunkData(*payload);
    const Frame frame = readFrame();
    EXPECT_EQ(frame.type, uint32_t(MessageType::ChunkData));
    std::vector<uint8_t> inflated(sizeof *payload + 16);
    uLongf length = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &length, frame.payload.data(), frame.payload.size()), Z_OK);
    ASSERT_EQ(length, 20492u);
    EXPECT_EQ(std::memcmp(inflated.data(), payload.get(), 20492), 0);
}

TEST_F(MessengerFixture, FramesFromSeveralThreadsArriveWholeInCallOrder)
{
    start();
    constexpr int threads = 4;
    constexpr uint32_t perThread = 500;
    std::vector<std::thread> senders;
    for (int thread = 0; thread < threads; ++thread) {
        senders.emplace_back([this, thread] {
            for (uint32_t index = 0; index < perThread; ++index) {
                // The index, filler, the thread's number last; sizes vary, so a torn frame would
                // shift every later header.
                std::vector<uint8_t> payload(5 + index % 300, 0xee);
                std::memcpy(payload.data(), &index, 4);
                payload.back() = static_cast<uint8_t>(thread);
                messenger->sendRaw(MessageType::EntityMessage, payload.data(), static_cast<uint32_t>(payload.size()));
            }
        });
    }
    for (auto& sender : senders)
        sender.join();
    FrameReader reader(pair.server, Protocol::clientFrameLimit, SocketWait { 5000ms });
    uint32_t next[threads] = {};
    for (uint32_t count = 0; count < threads * perThread; ++count) {
        Frame frame;
        ASSERT_EQ(reader.read(frame), FrameReader::Result::Frame);
        ASSERT_GE(frame.payload.size(), 5u);
        const uint8_t thread = frame.payload.back();
        ASSERT_LT(thread, threads);
        const uint32_t index = next[thread]++;
        ASSERT_EQ(frame.payload.size(), 5 + index % 300);
        uint32_t stamped = 0;
        std::memcpy(&stamped, frame.payload.data(), 4);
        ASSERT_EQ(stamped, index);
    }
}

TEST_F(MessengerFixture, NothingIsWrittenAfterAFailedWrite)
{
    start();
    shutdown(pair.server, SHUT_RD);
    close(pair.releaseServer());
    const std::vector<uint8_t> block(1 << 16, 1);
    // The first writes may still land in the socket buffer; the peer's reset fails a later one.
    // A block goes once the send thread has taken the one before.
    EXPECT_TRUE(waitUntil([&] {
        if (messenger->isConnected() && messenger->getQueuedFrames() == 0)
            messenger->sendRaw(MessageType::EntityMessage, block.data(), static_cast<uint32_t>(block.size()));
        return !messenger->isConnected();
    }));
}

TEST_F(MessengerFixture, LaterSendsWriteNothingOnceDisconnectedByAFailure)
{
    // A write to a socket shut down for writing fails at once; the next frames must not follow.
    start();
    shutdown(messenger->getSocket(), SHUT_WR);
    messenger->sendEmpty(MessageType::KeepAlive);
    ASSERT_TRUE(waitUntil([&] { return !messenger->isConnected(); }));
    messenger->sendEmpty(MessageType::Logout);
    messenger->sendChat("x", { 1, 1, 1 });
    EXPECT_TRUE(test::readUntilClosed(pair.server, 300ms).empty());
}

// Chunk frames give way: the frames queued after them go out before those the send thread has not
// taken yet, in call order, and a block change stays behind the chunk data queued before it.
TEST_F(MessengerFixture, OtherFramesGoOutBeforeQueuedChunkFramesWhichKeepTheirOrder)
{
    start();
    HeldWrite hold(*messenger, MessageType::ChunkData);
    constexpr int chunks = 8;
    for (int index = 0; index < chunks; ++index)
        sendNoisyChunk(*messenger, index);
    ASSERT_TRUE(hold.waitUntilHeld());
    EXPECT_EQ(messenger->getQueuedFrames(), size_t(chunks - 1)) << "the first chunk is being written";
    messenger->sendRaw(MessageType::BlockUpdates, std::vector<uint8_t>(20, 1).data(), 20);
    messenger->sendEmpty(MessageType::KeepAlive);
    messenger->sendChat("behind the chunks", { 1, 1, 1 });
    const char entityBytes[] = { 'a' };
    messenger->sendEntityMessage(9, entityBytes, 1);
    messenger->sendKickedFromServerMessage("bye");
    hold.release();

    FrameReader reader(pair.server, Protocol::serverFrameLimit, SocketWait { 5000ms });
    std::vector<std::string> order;
    for (int count = 0; count < chunks + 5; ++count) {
        Frame frame;
        ASSERT_EQ(reader.read(frame), FrameReader::Result::Frame) << count;
        order.push_back(describeFrame(frame));
    }
    std::vector<std::string> expected = chunkNames(0, 1);
    for (const char* message : { "keep-alive", "chat behind the chunks", "entity", "kick bye" })
        expected.push_back(message);
    for (const std::string& chunk : chunkNames(1, chunks))
        expected.push_back(chunk);
    expected.push_back("block updates");
    EXPECT_EQ(order, expected);
}

// Messages that queue while the send thread writes go out together, each frame whole and in call
// order whatever its size (empty, small, larger than a batch), in more bytes than the socket
// buffers hold, so that batches leave in pieces.
TEST_F(MessengerFixture, MessagesQueuedTogetherGoOutWholeAndInOrder)
{
    start();
    HeldWrite hold(*messenger, MessageType::ChunkData);
    sendNoisyChunk(*messenger, 0);
    ASSERT_TRUE(hold.waitUntilHeld());
    const size_t sizes[] = { 0, 1, 7, 64, 1000, 70000, 0, 3, 200000, 64 };
    std::mt19937 random(5);
    std::vector<std::vector<uint8_t>> payloads;
    for (int index = 0; index < 300; ++index) {
        std::vector<uint8_t>& payload = payloads.emplace_back(sizes[index % std::size(sizes)]);
        for (uint8_t& byte : payload)
            byte = static_cast<uint8_t>(random());
        messenger->sendRaw(MessageType::EntityMessage, payload.data(), static_cast<uint32_t>(payload.size()));
    }
    hold.release();

    FrameReader reader(pair.server, Protocol::serverFrameLimit, SocketWait { 5000ms });
    Frame frame;
    ASSERT_EQ(reader.read(frame), FrameReader::Result::Frame);
    EXPECT_EQ(describeFrame(frame), "chunk 0");
    for (size_t index = 0; index < payloads.size(); ++index) {
        ASSERT_EQ(reader.read(frame), FrameReader::Result::Frame) << index;
        ASSERT_EQ(frame.type, uint32_t(MessageType::EntityMessage)) << index;
        ASSERT_EQ(frame.payload, payloads[index]) << index;
    }
}

// A kick's ending: the chunk frames not yet taken are dropped (their callbacks run, so a server
// frees their places), the frames queued before the end go out, then the connection ends, for
// the peer and for the messenger's own reader. Nothing sent later is written.
TEST_F(MessengerFixture, AnEndingDropsQueuedChunkFramesWritesTheRestAndEndsTheConnection)
{
    start();
    HeldWrite hold(*messenger, MessageType::ChunkData);
    constexpr int chunks = 8;
    std::atomic<int> done { 0 };
    for (int index = 0; index < chunks; ++index)
        sendNoisyChunk(*messenger, index, [&] { ++done; });
    ASSERT_TRUE(hold.waitUntilHeld());
    EXPECT_EQ(done.load(), 1) << "the chunk being written was taken";
    messenger->sendChat("last words", { 1, 1, 1 });
    messenger->sendKickedFromServerMessage("bye");
    messenger->shutDownWhenWritten();
    messenger->sendChat("too late", { 1, 1, 1 });
    EXPECT_EQ(done.load(), chunks);
    EXPECT_EQ(messenger->getQueuedFrames(), 2u);
    hold.release();

    FrameReader reader(pair.server, Protocol::serverFrameLimit, SocketWait { 5000ms });
    std::vector<std::string> order;
    Frame frame;
    while (reader.read(frame) == FrameReader::Result::Frame)
        order.push_back(describeFrame(frame));
    std::vector<std::string> expected = chunkNames(0, 1);
    expected.push_back("chat last words");
    expected.push_back("kick bye");
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(test::peerClosed(pair.server, 5000ms));
    ASSERT_TRUE(waitUntil([&] { return !messenger->isConnected(); }));
    EXPECT_EQ(messenger->getDropReason(), "");
    FrameReader own(messenger->getSocket(), Protocol::serverFrameLimit, SocketWait { 5000ms });
    EXPECT_EQ(own.read(frame), FrameReader::Result::Closed);
}

// A peer that takes nothing for the write wait is dropped, its socket shut down so that the
// owner's reader ends: with a log line and the reason while frames were owed to a peer still
// there, without a word when it was being let go anyway.
TEST(Messenger, APeerThatTakesNoDataForTheWriteWaitIsDropped)
{
    struct Case {
        const char* what;
        bool ending;
        std::string reason;
    };
    const Case cases[] = {
        { "frames owed", false, "the connection took no data for 300 ms" },
        { "a kick owed", true, "" },
    };
    Listener listener("127.0.0.1");
    for (const Case& entry : cases) {
        SocketPair pair;
        ASSERT_TRUE(pair.connect(listener));
        shrinkBuffers(pair);
        auto messenger = std::make_shared<Messenger>(
            pair.client, Messenger::defaultQueueLimit, Messenger::defaultFrameLimit, 300ms);
        pair.client = -1;
        CaptureStdout capture;
        for (int index = 0; index < 4; ++index)
            sendNoisyChunk(*messenger, index);
        if (entry.ending) {
            messenger->sendKickedFromServerMessage("bye");
            messenger->shutDownWhenWritten();
        }
        EXPECT_TRUE(waitUntil([&] { return !messenger->isConnected(); })) << entry.what;
        const std::string log = capture.finish();
        EXPECT_EQ(messenger->getDropReason(), entry.reason) << entry.what;
        if (entry.reason.empty())
            EXPECT_EQ(log.find("Dropping a connection"), std::string::npos) << entry.what << log;
        else
            EXPECT_NE(log.find("[WARN] Dropping a connection: " + entry.reason + ".\n"), std::string::npos)
                << entry.what << log;
        FrameReader own(messenger->getSocket(), Protocol::serverFrameLimit, SocketWait { 5000ms });
        Frame frame;
        EXPECT_EQ(own.read(frame), FrameReader::Result::Closed) << entry.what;
        messenger->disconnect();
    }
}

// The child is the test program started again for this test alone ("threadsafe"): a messenger
// starts its thread there, which a child forked from the threads of earlier tests may not do under
// ThreadSanitizer.
TEST(MessengerDeathTest, DestroyedWhileConnectedEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            auto messenger = std::make_unique<Messenger>(pair.client);
            messenger.reset();
        },
        "\\[CRASH\\] Messenger deleted while still connected! This is a resource leak!");
}

// A peer that never reads: its buffers and the sender's are made as small as the system allows,
// so the send thread blocks almost at once and the queue holds what the test sends. Every frame
// counts its overhead besides its payload, and the frames are counted too, so that a flood of
// empty frames is bounded like a flood of large ones.
TEST(Messenger, APeerThatNeverReadsIsDroppedWithItsQueueBounded)
{
    struct Case {
        const char* what;
        size_t queueLimit;
        size_t frameLimit;
        uint32_t payloadSize;
        int sends;
        size_t maxFrames;
    };
    constexpr size_t kib = 1024;
    const Case cases[] = {
        { "2,000,000 empty frames at the default limits", Messenger::defaultQueueLimit, Messenger::defaultFrameLimit, 0,
            2000000, Messenger::defaultFrameLimit },
        { "empty frames weigh their overhead", 1000 * Messenger::frameOverhead, Messenger::defaultFrameLimit, 0, 100000,
            1000 },
        { "large frames weigh their payload", 256 * kib, Messenger::defaultFrameLimit, 64 * kib, 2000, 3 },
    };
    Listener listener("127.0.0.1");
    for (const Case& entry : cases) {
        SocketPair pair;
        ASSERT_TRUE(pair.connect(listener));
        const int small = 4096;
        setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        auto messenger = std::make_shared<Messenger>(pair.client, entry.queueLimit, entry.frameLimit);
        pair.client = -1;
        const std::vector<uint8_t> payload(entry.payloadSize, 7);
        size_t peakFrames = 0;
        size_t peakBytes = 0;
        CaptureStdout capture;
        for (int index = 0; index < entry.sends; ++index) {
            messenger->sendRaw(MessageType::EntityMessage, payload.data(), entry.payloadSize);
            peakFrames = std::max(peakFrames, messenger->getQueuedFrames());
            peakBytes = std::max(peakBytes, messenger->getQueuedBytes());
        }
        const std::string log = capture.finish();
        EXPECT_FALSE(messenger->isConnected()) << entry.what;
        EXPECT_LE(peakFrames, entry.maxFrames) << entry.what;
        EXPECT_LE(peakBytes, entry.queueLimit) << entry.what;
        EXPECT_NE(log.find("[WARN] Dropping a connection whose unsent data passed"), std::string::npos)
            << entry.what << log;
        // The socket is shut down, so the connection's own reader sees the end.
        FrameReader reader(messenger->getSocket(), Protocol::serverFrameLimit, SocketWait { 2000ms });
        Frame frame;
        EXPECT_EQ(reader.read(frame), FrameReader::Result::Closed) << entry.what;
        messenger->disconnect();
    }
}

TEST_F(MessengerFixture, DisconnectReturnsWhileTheSendThreadIsBlocked)
{
    // The blocking mode the server gives its players' sockets, with a send time-out as long as the
    // hang guard: a disconnect that waited for the blocked send to give up would take that long.
    ASSERT_TRUE(prepareAcceptedSocket(pair.client, hangGuard));
    start();
    // One frame larger than the socket buffers of both ends can ever hold: once the send thread has
    // taken it, it is in a write that cannot end while the peer reads nothing.
    const auto taken = std::make_shared<TimedLatch>();
    messenger->setBeforeWrite([taken](MessageType) { taken->countDown(); });
    const std::vector<uint8_t> block(32 << 20, 3);
    messenger->sendRaw(MessageType::EntityMessage, block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_TRUE(taken->wait());
    const auto start = std::chrono::steady_clock::now();
    messenger->disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, hangGuard);
    messenger.reset();
}

TEST(FrameReader, RefusesAnOversizedFrameBeforeItsPayload)
{
    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    // Only the header is sent: a reader that tried to take the payload would wait for it.
    const auto announced = header(5, Protocol::clientFrameLimit + 1);
    ASSERT_TRUE(writeSocket(pair.client, reinterpret_cast<const char*>(announced.data()), 8));
    FrameReader reader(pair.server, Protocol::clientFrameLimit, SocketWait { hangGuard });
    Frame frame;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.read(frame), FrameReader::Result::TooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - start, hangGuard);
    EXPECT_EQ(frame.payload.capacity(), 0u);
    EXPECT_EQ(reader.error(), "Frame of type 5 announces 1048577 bytes, more than the limit of 1048576.");
}

// Many peers that announce large frames and send a byte of each: the readers hold memory for what
// arrived, in steps, and not for what was announced.
TEST(FrameReader, AnnouncedPayloadsTakeMemoryOnlyAsTheirBytesArrive)
{
    constexpr int peers = 300;
    constexpr uint32_t announced = 1u << 20;
    constexpr size_t step = 64 * 1024;
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2 * peers + 64)
        GTEST_SKIP() << "descriptor limit too low for " << peers << " connections";
    Listener listener("127.0.0.1");
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::vector<std::unique_ptr<FrameReader>> readers;
    for (int index = 0; index < peers; ++index) {
        auto pair = std::make_unique<SocketPair>();
        ASSERT_TRUE(pair->connect(listener));
        std::vector<uint8_t> wire = header(5, announced);
        wire.push_back(0x42);
        ASSERT_TRUE(
            writeSocket(pair->client, reinterpret_cast<const char*>(wire.data()), static_cast<uint32_t>(wire.size())));
        // The peer then goes: the reader's frame keeps what came.
        shutdown(pair->client, SHUT_WR);
        readers.push_back(
            std::make_unique<FrameReader>(pair->server, Protocol::clientFrameLimit, SocketWait { 5000ms }));
        pairs.push_back(std::move(pair));
    }
    std::vector<Frame> frames(peers);
    size_t held = 0;
    for (int index = 0; index < peers; ++index) {
        ASSERT_EQ(readers[index]->read(frames[index]), FrameReader::Result::Closed);
        ASSERT_EQ(frames[index].payload, std::vector<uint8_t> { 0x42 });
        EXPECT_LE(frames[index].payload.capacity(), step);
        held += frames[index].payload.capacity();
    }
    EXPECT_LE(held, peers * step) << "against " << size_t(peers) * announced << " announced";
}

TEST(FrameReader, ReadsBackToBackFramesAndStopsAtATruncatedOne)
{
    Listener listener("127.0.0.1");
    SocketPair pair;
    ASSERT_TRUE(pair.connect(listener));
    std::vector<uint8_t> wire = header(0, 0);
    const std::vector<uint8_t> big(200000, 9);
    const auto bigHeader = header(6, static_cast<uint32_t>(big.size()));
    wire.insert(wire.end(), bigHeader.begin(), bigHeader.end());
    wire.insert(wire.end(), big.begin(), big.end());
    const auto truncated = header(9, 10);
    wire.insert(wire.end(), truncated.begin(), truncated.end());
    wire.insert(wire.end(), { 1, 2, 3 });
    std::thread writer([&] {
        writeSocket(pair.client, reinterpret_cast<const char*>(wire.data()), static_cast<uint32_t>(wire.size()));
        shutdown(pair.client, SHUT_WR);
    });
    FrameReader reader(pair.server, Protocol::serverFrameLimit, SocketWait { 5000ms });
    Frame frame;
    ASSERT_EQ(reader.read(frame), FrameReader::Result::Frame);
    EXPECT_EQ(frame.type, 0u);
    EXPECT_TRUE(frame.payload.empty());
    ASSERT_EQ(reader.read(frame), FrameReader::Result::Frame);
    EXPECT_EQ(frame.type, 6u);
    EXPECT_EQ(frame.payload, big);
    EXPECT_EQ(reader.read(frame), FrameReader::Result::Closed);
    writer.join();
}

} // namespace quarrytide
