#pragma once
// The blocks of one cube of 16 by 16 by 16 positions, a block id and a meta byte each, and the
// state that the world hangs on it: its load, its readiness, its place in the save and purge
// machinery, the machines that watch it and, on the client, the voxel encoder that draws it.
//
// Block ids are kept in one of three modes: empty (no palette, width 0: everything is air),
// palette (entries index a list of at most 128 ids) or raw (no palette, entries are the ids).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "storage/DenseArray.h"
#include "storage/StoredFileKind.h"

namespace quarrytide {

class IChunkEncoder;
class DataUpdatePlanner;
class World;
class WorldGridNode;

namespace Protocol {
struct ChunkDataPayload;
}

class Chunk : public std::enable_shared_from_this<Chunk> {
public:
    static constexpr int numBlocks = 4096;
    static constexpr size_t maxPaletteSize = 128;
    // The largest grid file deserializeGrid takes: the palette's count and maxPaletteSize ids, the
    // entries' width and count and 4096 entries at the widest width it accepts (32 bits), the
    // 4096 meta bytes, and the monitor list's count with a monitor at every block (three i32
    // each): 70,157 bytes.
    static constexpr size_t largestGridFile
        = 4 + 4 * maxPaletteSize + 5 + 4 * size_t(numBlocks) + size_t(numBlocks) + 4 + 12 * size_t(numBlocks);
    static constexpr StoredFileKind gridFileKind { "chunk grid file", 128 << 10 };
    static_assert(largestGridFile <= gridFileKind.maxSize);

    // Only a level-0 grid node creates chunks, always inside a shared pointer.
    Chunk(const std::shared_ptr<WorldGridNode>& node, glm::ivec3 base);
    ~Chunk();
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // The local index of a chunk-local position (each coordinate 0 to 15, unchecked).
    static int localIndex(glm::ivec3 pos) { return pos.x + 16 * pos.y + 256 * pos.z; }
    // Whether a local position lies inside a chunk (each coordinate 0 to 15).
    static bool isLocalPosition(glm::ivec3 local)
    {
        return local.x >= 0 && local.x < 16 && local.y >= 0 && local.y < 16 && local.z >= 0 && local.z < 16;
    }

    // Block data; positions are chunk-local and the caller keeps them within 0..15.
    int getBlockId(glm::ivec3 pos) const;
    // Changes only the block data: saving, encoding and neighbours are the caller's business.
    void setBlockId(glm::ivec3 pos, int id);
    // Sets all 256 blocks of one local layer (0 to 15) to the id, as setBlockId on each would,
    // looking the palette up once and taking the block data lock once.
    void fillLayer(int localZ, int id);
    uint8_t getMeta(glm::ivec3 pos) const
    {
        const MetaBytes* const bytes = meta.load(std::memory_order_acquire);
        return bytes ? (*bytes)[localIndex(pos)] : 0;
    }
    void setMeta(glm::ivec3 pos, uint8_t value);
    // setBlockId and setMeta under one lock, for runs of many changes.
    void setBlock(glm::ivec3 pos, int id, uint8_t metaValue);

    // Copies every block id and meta byte by local index. Safe on a worker while the world
    // thread changes the chunk: the copy reads under the block data lock, one layer at a time,
    // so it never sees storage that is being replaced (it may see a mix of old and new blocks).
    void copyBlocks(std::array<uint32_t, numBlocks>& ids, std::array<uint8_t, numBlocks>& metas) const;
    // The block ids of one local layer (0 to 15) by x + 16 * y, read under the block data lock.
    void copyLayerIds(int localZ, std::array<uint32_t, 256>& ids) const;

    Protocol::ChunkDataPayload toPayload() const;
    // Fills the chunk from a payload through setBlockId; the payload's base is not read.
    void fromPayload(const Protocol::ChunkDataPayload& payload);

    // Runs the function with the chunk once the load has ended: at once on this thread when it
    // already has, otherwise on the thread that ends the load. Each function runs exactly once.
    void whenLoaded(std::function<void(Chunk&)> function);
    // Ends the load and runs the waiting functions in registration order.
    void markLoadingComplete(World& world);
    bool isLoading() const { return loading.load(); }
    // Loaded, and its node with every ancestor has its components (or the node is gone).
    // Once true, always true: that answer is read inline, as machines ask it every tick.
    bool isReady() { return readyLatched.load() || becameReady(); }

    std::shared_ptr<WorldGridNode> getNode() const { return node.lock(); }
    glm::ivec3 getBase() const { return base; }
    // "<node directory>/grid.dat", built once while the node still owns the chunk.
    const std::string& getGridFilePath();

    // Fills the chunk from a grid file; the bytes used, 0 when the file is damaged. Why it is
    // damaged goes to damage when given; otherwise it is logged with the chunk's position.
    size_t deserializeGrid(const uint8_t* data, size_t length, std::string* damage = nullptr);
    size_t deserializeGrid(const std::vector<uint8_t>& bytes, std::string* damage = nullptr)
    {
        return deserializeGrid(bytes.data(), bytes.size(), damage);
    }
    // Appends the grid file's bytes.
    void serializeGrid(std::vector<uint8_t>& out) const;
    // Plans the grid file in the write plan and notes the plan's generation.
    void save(DataUpdatePlanner& planner);
    // Dumps the world components of the chunk's node and of each of its ancestors.
    void dumpComponents();

    // The voxel encoder cycle of the client's chunk window.
    // Takes the client's encoder of this chunk and starts its first grid.
    void beginGridGeneration(std::shared_ptr<IChunkEncoder> newEncoder);
    void regenerateGrid();
    bool tryEncodeIntoSVO();
    void onBlockUpdated(glm::ivec3 pos);
    void updateEffects();
    bool hasBlockEffects() const;
    bool isEncoding() const { return encoder != nullptr; }
    bool isGridReady() const { return (gridState.load() & gridReadyBit) != 0; }
    const std::shared_ptr<IChunkEncoder>& getEncoder() const { return encoder; }
    // Releases the encoder unless its grid task is running; true when no encoder is left.
    bool purgeVoxels();
    // Releases the encoder at once; a running grid task keeps its own reference.
    void detach();

    // The encoded grid is stale and must be generated again.
    bool isDirty() const { return dirty.load(); }
    void markDirty() { dirty.exchange(true); }

    // Palette and raw storage, as the grid file holds them.
    const std::vector<uint32_t>& getPalette() const { return palette; }
    const DenseArray& getBlockIdArray() const { return blockIds; }

    // World-thread bookkeeping of the save queue, the retain count and the purge queue.
    std::optional<uint64_t> savedGeneration;
    bool needsSaving = false;
    int32_t retainCount = 0;
    int32_t purgeRound = 0;
    bool inPurgeQueue = false;
    // Set and cleared by a chunk window while the chunk is in its list of chunks to load.
    bool queuedInWindow = false;
    // Positions of the machines that monitor the chunk.
    std::vector<glm::ivec3> monitorPositions;

private:
    using MetaBytes = std::array<uint8_t, numBlocks>;

    // The meta bytes, made (zeroed) at the first write, with blockDataMutex held.
    MetaBytes& writableMeta();
    // Copies numBlocks meta bytes in, with blockDataMutex held; a chunk without meta bytes makes
    // them only when one of the bytes is not zero.
    void copyMetaIn(const uint8_t* bytes);

    // setBlockId with blockDataMutex held by the caller, so that the lock covers any widening and
    // any change of the palette.
    void setBlockIdLocked(size_t index, uint32_t value);
    // With blockDataMutex held, on a chunk of the empty mode: the palette and the entries that
    // setting the ids one by one in the payload's order would leave, made in one pass. False, and
    // the chunk as it was, where the ids need more than a palette holds.
    bool fillEmptyLocked(const uint32_t* payloadIds);
    void convertToRaw();
    // True when every entry indexes the palette (always true without a palette).
    bool entriesFitPalette() const;
    // Leaves the chunk readable after a damaged grid file and hands on or logs the reason.
    size_t rejectGrid(const char* reason, std::string* damage);

    static constexpr uint64_t gridReadyBit = 1;

    std::vector<uint32_t> palette;
    DenseArray blockIds;
    // The meta bytes by local index; null while every one is zero. A view creates chunks by the
    // tens of thousands, most of them air without meta: zeroing and first touching 4 KiB for each
    // was most of the world thread's cost of creating one. Written under blockDataMutex; the
    // world thread reads it without the lock.
    std::atomic<MetaBytes*> meta { nullptr };
    // Held by every writer of palette, blockIds and meta and, layer by layer, by copyBlocks.
    mutable std::mutex blockDataMutex;

    std::atomic<bool> loading { true };
    std::atomic<bool> readyLatched { false };
    // isReady before the answer is latched: latches it once the chunk is ready.
    bool becameReady();
    // Guards loadCallbacks and the clearing of loading against a racing whenLoaded.
    std::mutex loadMutex;
    std::vector<std::function<void(Chunk&)>> loadCallbacks;

    std::weak_ptr<WorldGridNode> node;
    std::once_flag gridFilePathOnce;
    std::string gridFilePath;

    std::shared_ptr<IChunkEncoder> encoder;
    // The grid task's generation, shifted left by one, with the ready flag in bit 0. A task
    // marks the grid ready only while its generation is still the newest, so a task of an
    // encoder that was dropped never marks a newer encoder's grid ready.
    std::atomic<uint64_t> gridState { 0 };

    const glm::ivec3 base;
    std::atomic<bool> dirty { true };
};

} // namespace quarrytide
