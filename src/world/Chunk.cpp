#include "world/Chunk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "blocks/BlockRegistry.h"
#include "foundation/Async.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "storage/DataUpdatePlanner.h"
#include "storage/Serialization.h"
#include "world/ChunkDataPayload.h"
#include "world/IChunkEncoder.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

namespace {
// The id of payload element p sits at local (p / 256, (p / 16) mod 16, p mod 16).
glm::ivec3 payloadPosition(int element) { return { element / 256, (element / 16) % 16, element % 16 }; }

constexpr uint8_t maxEntryWidth = 32;
} // namespace

Chunk::Chunk(const std::shared_ptr<WorldGridNode>& node, glm::ivec3 base)
    : blockIds(0, numBlocks)
    , node(node)
    , base(base)
{
}

Chunk::~Chunk() { delete meta.load(std::memory_order_relaxed); }

Chunk::MetaBytes& Chunk::writableMeta()
{
    MetaBytes* bytes = meta.load(std::memory_order_relaxed);
    if (!bytes) {
        bytes = new MetaBytes {};
        meta.store(bytes, std::memory_order_release);
    }
    return *bytes;
}

void Chunk::copyMetaIn(const uint8_t* bytes)
{
    if (!meta.load(std::memory_order_relaxed)
        && std::all_of(bytes, bytes + numBlocks, [](uint8_t b) { return b == 0; }))
        return;
    std::memcpy(writableMeta().data(), bytes, numBlocks);
}

int Chunk::getBlockId(glm::ivec3 pos) const
{
    const uint32_t entry = blockIds.get(localIndex(pos));
    if (palette.empty())
        return static_cast<int>(entry);
    return static_cast<int>(palette[entry]);
}

void Chunk::fillLayer(int localZ, int id)
{
    // The first block settles the storage mode and the palette entry; the rest reuse it.
    setBlockId({ 0, 0, localZ }, id);
    uint32_t entry = static_cast<uint32_t>(id);
    if (!palette.empty())
        entry = static_cast<uint32_t>(std::find(palette.begin(), palette.end(), entry) - palette.begin());
    const size_t first = localIndex({ 0, 0, localZ });
    std::lock_guard lock(blockDataMutex);
    for (size_t index = first + 1; index < first + 256; ++index)
        blockIds.set(index, entry);
}

void Chunk::setBlockId(glm::ivec3 pos, int id)
{
    std::lock_guard lock(blockDataMutex);
    setBlockIdLocked(static_cast<size_t>(localIndex(pos)), static_cast<uint32_t>(id));
}

void Chunk::setBlock(glm::ivec3 pos, int id, uint8_t metaValue)
{
    std::lock_guard lock(blockDataMutex);
    const int index = localIndex(pos);
    setBlockIdLocked(static_cast<size_t>(index), static_cast<uint32_t>(id));
    if (metaValue != 0 || meta.load(std::memory_order_relaxed))
        writableMeta()[index] = metaValue;
}

void Chunk::setBlockIdLocked(size_t index, uint32_t value)
{
    if (palette.empty()) {
        if (blockIds.getBitsPerEntry() > 0) {
            blockIds.set(index, value);
            return;
        }
        palette.reserve(maxPaletteSize);
        palette.push_back(0);
        palette.push_back(value);
        blockIds.set(index, 1);
        return;
    }
    const auto found = std::find(palette.begin(), palette.end(), value);
    if (found != palette.end()) {
        blockIds.set(index, static_cast<uint32_t>(found - palette.begin()));
        return;
    }
    if (palette.size() < maxPaletteSize) {
        palette.push_back(value);
        blockIds.set(index, static_cast<uint32_t>(palette.size() - 1));
        return;
    }
    convertToRaw();
    blockIds.set(index, value);
}

// Called with blockDataMutex held: every entry becomes the id it stood for, at the width that
// holds every registered block id. A world's block table keeps names of kinds that are no
// longer registered, so its ids can exceed the registry's count: the width also holds the
// largest id of the palette, or the conversion would cut bits off those ids.
void Chunk::convertToRaw()
{
    const uint32_t total = blockRegistry.getTotalBlocks();
    const uint32_t largestId = *std::max_element(palette.begin(), palette.end());
    const uint64_t width = std::max<uint64_t>(total <= 1 ? 0 : std::bit_width(total - 1), std::bit_width(largestId));
    blockIds.transform(width, [this](uint32_t entry) { return palette[entry]; });
    palette.clear();
    palette.shrink_to_fit();
}

void Chunk::setMeta(glm::ivec3 pos, uint8_t value)
{
    std::lock_guard lock(blockDataMutex);
    if (value != 0 || meta.load(std::memory_order_relaxed))
        writableMeta()[localIndex(pos)] = value;
}

void Chunk::copyBlocks(std::array<uint32_t, numBlocks>& ids, std::array<uint8_t, numBlocks>& metas) const
{
    for (int z = 0; z < 16; ++z) {
        std::lock_guard lock(blockDataMutex);
        const int layerStart = z * 256;
        for (int i = layerStart; i < layerStart + 256; ++i) {
            const uint32_t entry = blockIds.get(i);
            ids[i] = palette.empty() ? entry : palette[entry];
        }
        if (const MetaBytes* const bytes = meta.load(std::memory_order_relaxed))
            std::memcpy(metas.data() + layerStart, bytes->data() + layerStart, 256);
        else
            std::memset(metas.data() + layerStart, 0, 256);
    }
}

void Chunk::copyLayerIds(int localZ, std::array<uint32_t, 256>& ids) const
{
    std::lock_guard lock(blockDataMutex);
    blockIds.getRange(static_cast<uint64_t>(localZ) * 256, 256, ids.data());
    if (palette.empty())
        return;
    for (uint32_t& id : ids)
        id = palette[id];
}

Protocol::ChunkDataPayload Chunk::toPayload() const
{
    Protocol::ChunkDataPayload payload;
    payload.base[0] = base.x;
    payload.base[1] = base.y;
    payload.base[2] = base.z;
    // A server builds payloads on workers while its world thread may change the chunk: the lock
    // gives them a whole state, as the copies above take theirs.
    std::lock_guard lock(blockDataMutex);
    for (int element = 0; element < numBlocks; ++element)
        payload.blockIds[element] = static_cast<uint32_t>(getBlockId(payloadPosition(element)));
    if (const MetaBytes* const bytes = meta.load(std::memory_order_relaxed))
        std::memcpy(payload.meta, bytes->data(), numBlocks);
    else
        std::memset(payload.meta, 0, numBlocks);
    return payload;
}

void Chunk::fromPayload(const Protocol::ChunkDataPayload& payload)
{
    // One lock for the whole chunk: a lock per block cost more than the filling itself. A chunk
    // that holds nothing yet (every chunk a server sends) is filled in one pass: id by id, the
    // entries widened again at each new width of the palette, which cost a client's window
    // thread 40 to 100 ms a pass while a view box streamed in.
    std::lock_guard lock(blockDataMutex);
    if (palette.empty() && blockIds.getBitsPerEntry() == 0 && fillEmptyLocked(payload.blockIds)) {
        copyMetaIn(payload.meta);
        return;
    }
    for (int element = 0; element < numBlocks; ++element)
        setBlockIdLocked(static_cast<size_t>(localIndex(payloadPosition(element))), payload.blockIds[element]);
    copyMetaIn(payload.meta);
}

bool Chunk::fillEmptyLocked(const uint32_t* payloadIds)
{
    // As setBlockIdLocked builds it: the first id makes the palette {0, id}, and every later id
    // takes its first place in the palette, or a new one at the end.
    std::vector<uint32_t> built;
    built.reserve(maxPaletteSize);
    std::array<uint32_t, numBlocks> entries;
    // The last id looked up and its place: ids come in runs.
    std::optional<std::pair<uint32_t, uint32_t>> last;
    for (int element = 0; element < numBlocks; ++element) {
        const uint32_t id = payloadIds[element];
        uint32_t entry = 0;
        if (built.empty()) {
            built = { 0, id };
            entry = 1;
        } else if (last && last->first == id) {
            entry = last->second;
        } else {
            const auto found = std::find(built.begin(), built.end(), id);
            if (found != built.end()) {
                entry = static_cast<uint32_t>(found - built.begin());
            } else {
                if (built.size() >= maxPaletteSize)
                    return false;
                built.push_back(id);
                entry = static_cast<uint32_t>(built.size() - 1);
            }
            last = { id, entry };
        }
        entries[static_cast<size_t>(localIndex(payloadPosition(element)))] = entry;
    }
    // Each new place was written when it was made, so the width is that of the last one.
    blockIds.assign(static_cast<uint8_t>(std::bit_width(built.size() - 1)), entries.data());
    palette = std::move(built);
    return true;
}

void Chunk::whenLoaded(std::function<void(Chunk&)> function)
{
    {
        std::lock_guard lock(loadMutex);
        if (loading.load()) {
            loadCallbacks.push_back(std::move(function));
            return;
        }
    }
    function(*this);
}

void Chunk::markLoadingComplete(World&)
{
    // The list is taken out under the lock that whenLoaded holds while it looks at loading, so
    // a function registered at the same moment is either in this list or runs at once; the
    // functions run outside the lock and may register further functions.
    std::vector<std::function<void(Chunk&)>> callbacks;
    {
        std::lock_guard lock(loadMutex);
        loading.exchange(false);
        callbacks.swap(loadCallbacks);
    }
    dirty.exchange(true);
    for (const auto& callback : callbacks) {
        auto copy = callback;
        copy(*this);
    }
}

bool Chunk::becameReady()
{
    if (loading.load())
        return false;
    const std::shared_ptr<WorldGridNode> owner = node.lock();
    if (!owner || owner->isReady()) {
        readyLatched.exchange(true);
        return true;
    }
    return false;
}

const std::string& Chunk::getGridFilePath()
{
    std::call_once(gridFilePathOnce, [this] {
        const std::shared_ptr<WorldGridNode> owner = node.lock();
        if (!owner)
            crash("Sanity check failed: Chunk::getGridFilePath: the chunk's grid node no longer exists.");
        gridFilePath = formatString("$+/grid.dat", owner->getBaseDir());
    });
    return gridFilePath;
}

void Chunk::serializeGrid(std::vector<uint8_t>& out) const
{
    serializeInto(out, palette, blockIds);
    if (const MetaBytes* const bytes = meta.load(std::memory_order_relaxed))
        out.insert(out.end(), bytes->begin(), bytes->end());
    else
        out.resize(out.size() + numBlocks, 0);
    serializeInto(out, monitorPositions);
}

void Chunk::save(DataUpdatePlanner& planner)
{
    needsSaving = false;
    std::vector<uint8_t>& file = planner.newFile(getGridFilePath());
    serializeGrid(file);
    savedGeneration = planner.getCurrentGeneration();
}

bool Chunk::entriesFitPalette() const
{
    if (palette.empty())
        return true;
    for (int i = 0; i < numBlocks; ++i) {
        if (blockIds.get(i) >= palette.size())
            return false;
    }
    return true;
}

// Called with blockDataMutex held. What was decoded before the damage stays, as long as every
// entry still indexes the palette; otherwise the entries are reset to the palette's first id.
size_t Chunk::rejectGrid(const char* reason, std::string* damage)
{
    if (!entriesFitPalette())
        blockIds.clear(blockIds.getBitsPerEntry(), numBlocks);
    if (damage)
        *damage = reason;
    else
        Log::warn(formatString("The grid file of the chunk based at $+ is damaged ($+).", base, reason));
    return 0;
}

// The file comes from disk and may be damaged: every count and width is checked against this
// format and against the bytes that are there before anything is allocated or read, and a
// rejected file leaves a chunk whose every entry reads inside its own data.
size_t Chunk::deserializeGrid(const uint8_t* data, size_t length, std::string* damage)
{
    std::lock_guard lock(blockDataMutex);

    uint32_t paletteCount = 0;
    if (!deserialize(data, length, paletteCount))
        return rejectGrid("it ends before the palette", damage);
    if (paletteCount > maxPaletteSize)
        return rejectGrid("its palette holds more than 128 ids", damage);
    std::vector<uint32_t> newPalette;
    const size_t paletteBytes = deserialize(data, length, newPalette);
    if (!paletteBytes)
        return rejectGrid("it ends inside the palette", damage);
    palette = std::move(newPalette);
    if (paletteBytes == length) {
        if (!entriesFitPalette())
            return rejectGrid("its palette does not cover the chunk's entries", damage);
        return paletteBytes;
    }

    const uint8_t* rest = data + paletteBytes;
    const size_t restLength = length - paletteBytes;
    uint8_t width = 0;
    uint32_t entryCount = 0;
    if (!deserialize(rest, restLength, width, entryCount))
        return rejectGrid("it ends before the block entries", damage);
    if (width > maxEntryWidth)
        return rejectGrid("its block entries are wider than 32 bits", damage);
    if (entryCount != static_cast<uint32_t>(numBlocks))
        return rejectGrid("it does not hold 4096 block entries", damage);
    size_t used = deserialize(rest, restLength, blockIds);
    if (!used)
        return rejectGrid("it ends inside the block entries", damage);
    if (!entriesFitPalette())
        return rejectGrid("a block entry points past the palette", damage);

    if (restLength - used < size_t(numBlocks))
        return rejectGrid("it ends inside the meta bytes", damage);
    copyMetaIn(rest + used);
    used += numBlocks;

    uint32_t monitorCount = 0;
    if (!deserialize(rest + used, restLength - used, monitorCount))
        return rejectGrid("it ends before the monitor list", damage);
    if (monitorCount > (restLength - used - 4) / 12)
        return rejectGrid("its monitor list is cut short or negative", damage);
    const size_t monitorBytes = deserialize(rest + used, restLength - used, monitorPositions);
    if (!monitorBytes)
        return rejectGrid("its monitor list cannot be read", damage);
    used += monitorBytes;
    return paletteBytes + used;
}

void Chunk::dumpComponents()
{
    for (std::shared_ptr<WorldGridNode> current = node.lock(); current; current = current->getParent())
        current->dumpComponents();
}

void Chunk::beginGridGeneration(std::shared_ptr<IChunkEncoder> newEncoder)
{
    if (encoder)
        crash("Sanity check failed: Chunk::beginGridGeneration: encoder already exists.");
    encoder = std::move(newEncoder);
    regenerateGrid();
}

void Chunk::regenerateGrid()
{
    dirty.exchange(false);
    // Only the world thread starts tasks, so the generation is read and advanced without a race
    // against another start; a finishing task only ever sets the ready bit of its own generation.
    const uint64_t generation = (gridState.load() >> 1) + 1;
    gridState.exchange(generation << 1);
    std::shared_ptr<Chunk> self = shared_from_this();
    std::shared_ptr<IChunkEncoder> taskEncoder = encoder;
    const float priority = taskEncoder->getEncodingRelativeDeadline();
    dispatchTask(
        [self = std::move(self), taskEncoder = std::move(taskEncoder), generation] {
            taskEncoder->generateGrid();
            uint64_t expected = generation << 1;
            self->gridState.compare_exchange_strong(expected, expected | gridReadyBit);
        },
        priority, PriorityClass::High);
}

bool Chunk::tryEncodeIntoSVO()
{
    if (!encoder)
        return true;
    if (!isGridReady())
        return false;
    if (dirty.load()) {
        regenerateGrid();
        return false;
    }
    encoder->encode();
    return true;
}

void Chunk::onBlockUpdated(glm::ivec3 pos)
{
    if (encoder && isGridReady()) {
        encoder->refreshBlock(base + pos);
        return;
    }
    dirty.exchange(true);
}

void Chunk::updateEffects()
{
    if (encoder && isGridReady())
        encoder->updateEffects();
}

// The encoder's tables belong to its grid task until the grid is ready.
bool Chunk::hasBlockEffects() const { return encoder && isGridReady() && encoder->hasBlockEffects(); }

bool Chunk::purgeVoxels()
{
    if (!encoder)
        return true;
    if (!isGridReady())
        return false;
    encoder->detach();
    encoder.reset();
    return true;
}

void Chunk::detach()
{
    if (!encoder)
        return;
    encoder->detach();
    encoder.reset();
}

} // namespace quarrytide
