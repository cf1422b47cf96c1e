/*
 * Builds what fuzz targets stand on: seed bytes, local sockets, and a world that lives as long as
 * the process. The byte helpers append to a caller's vector, so one seed list can be grown through
 * several calls. The world is made on first use, and that pulls in the rest in order: the
 * registered kinds, a worker pool, the scratch directory, a flat world file in it, then the world
 * opened on that file. Setup steps that are checked end in crash rather than an error for the
 * caller.
 */
#include "FuzzSupport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "entities/EntityRegistry.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "items/ItemRegistry.h"
#include "storage/AtomicDataStore.h"
#include "world/SinglePlayerWorld.h"
#include "world/WorldComponentRegistry.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide::fuzz {

void registerGameKinds()
{
    // The initialiser of a local static runs on the first call alone, and threads arriving
    // meanwhile wait for it, so callers may repeat the call freely.
    static const bool registered = [] {
        // Blocks look up fluids and items look up blocks, so the order is fixed.
        fluidRegistry.registerAllFluids();
        blockRegistry.registerAllBlocks();
        itemRegistry.registerAllItems();
        entityRegistry.registerAllEntities();
        worldTypeRegistry.registerAllWorldTypes();
        worldComponentRegistry.registerAllComponents();
        return true;
    }();
    (void)registered;
}

// For 5 valid bytes this adds copies of 2 and 4 bytes, then one full-length copy for each offset
// below 5. Empty input adds one empty copy.
void appendDamaged(std::vector<Bytes>& out, Bytes valid, const std::vector<size_t>& offsets)
{
    out.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2));
    if (!valid.empty())
        out.emplace_back(valid.begin(), valid.end() - 1);
    for (const size_t offset : offsets) {
        if (offset >= valid.size())
            continue;
        // Each copy starts from the undamaged bytes, so damage does not add up across offsets.
        Bytes damaged = valid;
        damaged[offset] = 0xFF;
        out.push_back(std::move(damaged));
    }
}

// 0x01020304 is appended as 04 03 02 01.
void appendU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int drainedSocket()
{
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        crash("Failed to make a socket pair");
    // The thread owns the peer end. Once the returned end is closed, read gives 0 and the thread
    // closes its own.
    std::thread([peer = sockets[1]] {
        std::array<char, 65536> buffer;
        while (read(peer, buffer.data(), buffer.size()) > 0) { }
        close(peer);
    }).detach();
    return sockets[0];
}

void appendRecord(Bytes& out, uint8_t selector, const Bytes& bytes)
{
    // The length field has 16 bits, so longer data is cut to its first 65535 bytes; 300 is stored
    // as 2C 01.
    const size_t length = std::min<size_t>(bytes.size(), 0xFFFF);
    out.push_back(selector);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

void createFlatWorldFile(const std::string& path)
{
    if (!AtomicDataStore::create(path))
        crash("Failed to create the fuzz world file");
    AtomicDataStore store;
    (void)store.open(path, true);
    WorldIndex index = WorldIndex::create(true, WorldAvatar::Quarrytide);
    index.setSettings("main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    if (!store.update(files, 1))
        crash("Failed to write the fuzz world's index");
}

int socketWithStream(const uint8_t* data, size_t size)
{
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        crash("Failed to make a socket pair");
    // A write may take only part of the bytes, hence the loop. Nobody reads until this function
    // returns, so input beyond the socket's buffer would block here.
    size_t written = 0;
    while (written < size) {
        const ssize_t sent = write(sockets[1], data + written, size - written);
        if (sent <= 0)
            crash("Failed to write a fuzz input into its socket");
        written += static_cast<size_t>(sent);
    }
    // Closing the writing end lets the reader see the end of the stream after the last byte.
    close(sockets[1]);
    return sockets[0];
}

namespace {
struct ScratchDirectory {
    ScratchDirectory()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which then
        // holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "quarrytide-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            crash("Failed to create the fuzz scratch directory");
        path = pattern;
    }
    ~ScratchDirectory()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

ScratchDirectory& scratch()
{
    static ScratchDirectory directory;
    return directory;
}

struct FuzzWorld {
    FuzzWorld()
    {
        registerGameKinds();
        // Chunks load and machines settle on the process's pool.
        if (!findProcessPool() && !initAsync(1))
            crash("The fuzz world's pool did not start");
        const std::string path = (scratchDirectory() / "world.qtw").string();
        createFlatWorldFile(path);
        world = std::make_unique<SinglePlayerWorld>(path);
        if (!world->getFatalError().empty())
            crash("The fuzz world did not open: " + world->getFatalError());
    }
    std::unique_ptr<SinglePlayerWorld> world;
};
} // namespace

const std::filesystem::path& scratchDirectory() { return scratch().path; }

SinglePlayerWorld& world()
{
    // Kept until the process ends and never closed: nothing is committed to it, and closing at exit
    // would race the pool threads that the world's tasks run on.
    static FuzzWorld* const fuzzWorld = new FuzzWorld;
    return *fuzzWorld->world;
}

} // namespace quarrytide::fuzz
