#include "world/World.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "entities/Entity.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/ThreadClock.h"
#include "world/BeltViewTable.h"
#include "world/Chunk.h"

namespace quarrytide {

namespace {
// The world position of local (0, 0, 0) of the chunk that holds a block position.
glm::ivec3 chunkOriginOf(glm::ivec3 pos) { return pos & glm::ivec3(~15); }
glm::ivec3 localPositionOf(glm::ivec3 pos) { return pos & glm::ivec3(15); }

// The chunks a purge round looks at per step of its time limit, purged or kept alike.
constexpr size_t lookedChunksPerTimeStep = 64;

uint64_t clockSeed() { return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()); }

bool isfinite(glm::dvec3 vector)
{
    return std::isfinite(vector.x) && std::isfinite(vector.y) && std::isfinite(vector.z);
}
} // namespace

World::World()
    : random(clockSeed())
    , grid(*this)
    , beltViews(std::make_unique<BeltViewTable>())
{
}

World::~World()
{
    // From here on, players that outlive the world leave their views and messages alone.
    lifetime.reset();
}

void World::onBlockGridUpdated(glm::ivec3 pos, int blockId, uint8_t meta)
{
    if (observer)
        observer->onBlockChanged(pos, blockId, meta);
}

bool World::isShutdownReady()
{
    // A freed slot that still counts chunks would put them in the purge queue after the caller
    // saw it empty.
    return std::none_of(views.begin(), views.end(),
        [](const ViewSlot& view) { return !view.inUse && view.retained.getCountedChunks() > 0; });
}

void World::onPlayerUpdateBegins(Player& player) { player.view.setRetainBox(player.getViewBox()); }

void World::drawPlayerModel(IWorldPainter&, Player&) { }

void World::drawBlockSelector(IWorldPainter&, Player&) { }

void World::writeDebugStats(std::ostream&) { }

void World::writeBlockDebugInfo(std::ostream&, glm::ivec3) { }

void World::getWorldStats(std::vector<WorldStatRow>&) { }

void World::onChatWritten(Player&, const std::string&, glm::vec3) { }

void World::onPlayerProtocolError(Player&, const std::string& text) { Log::warn(escapeOutsideText(text)); }

void World::onPanelCloseRequested(Player&) { }

Chunk* World::findReadyChunk(glm::ivec3 pos)
{
    const glm::ivec3 origin = chunkOriginOf(pos);
    const size_t place = static_cast<size_t>(((origin.x >> 4) & 1) | ((origin.y >> 3) & 2) | ((origin.z >> 2) & 4));
    CachedChunk& cached = chunkCache[place];
    if (!cached.chunk || cached.origin != origin) {
        Chunk* const found = grid.findChunk(pos);
        if (!found)
            return nullptr;
        cached = { origin, found };
    }
    return cached.chunk->isReady() ? cached.chunk : nullptr;
}

Block* World::getBlockAt(glm::ivec3 pos)
{
    // A ready chunk answers at once; only a missing or loading one is requested.
    if (Chunk* const chunk = findReadyChunk(pos))
        return getBlockById(chunk->getBlockId(localPositionOf(pos)));
    const ChunkHandle handle = requestChunk(chunkOriginOf(pos), nullptr, 0.0f);
    if (!handle->isReady())
        return nullptr;
    return getBlockById(handle->getBlockId(localPositionOf(pos)));
}

Block* World::findBlockAt(glm::ivec3 pos)
{
    Chunk* const chunk = findReadyChunk(pos);
    return chunk ? getBlockById(chunk->getBlockId(localPositionOf(pos))) : nullptr;
}

std::optional<uint8_t> World::getBlockMeta(glm::ivec3 pos)
{
    if (Chunk* const chunk = findReadyChunk(pos))
        return chunk->getMeta(localPositionOf(pos));
    const ChunkHandle handle = requestChunk(chunkOriginOf(pos), nullptr, 0.0f);
    if (!handle->isReady())
        return std::nullopt;
    return handle->getMeta(localPositionOf(pos));
}

Block* World::getBlockById(int id) const
{
    if (id >= 0 && static_cast<size_t>(id) < blocks.size())
        return blocks[id];
    return blockRegistry.getAirBlock();
}

int World::getBlockId(const std::string& name) const
{
    const auto found = std::find(blockTable.begin(), blockTable.end(), name);
    return static_cast<int>(found - blockTable.begin());
}

void World::onBlockTableLoaded(const std::vector<std::string>& names)
{
    blockTable = names;
    blocks.reserve(blocks.size() + names.size());
    for (const std::string& name : names)
        blocks.push_back(blockRegistry.getBlockByName(name));
}

RayHit World::castRay(glm::dvec3 origin, glm::dvec3 direction, double maxDistance)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double tolerance = 1e-5;
    RayHit result;
    result.blockPos = glm::ivec3(std::floor(origin.x), std::floor(origin.y), std::floor(origin.z));
    glm::ivec3 step;
    glm::dvec3 tMax;
    glm::dvec3 tDelta;
    for (int axis = 0; axis < 3; ++axis) {
        const double component = direction[axis];
        step[axis] = component > 0 ? 1 : -1;
        if (component == 0) {
            tMax[axis] = infinity;
            tDelta[axis] = infinity;
            continue;
        }
        const double boundary = result.blockPos[axis] + (component > 0 ? 1 : 0);
        tMax[axis] = (boundary - origin[axis]) / component;
        tDelta[axis] = 1.0 / std::abs(component);
    }
    if (!(maxDistance > 0) || !isfinite(origin) || !isfinite(direction))
        return result;
    // A ray of geometric length L crosses at most L + 1 block faces on each axis; the bound keeps
    // a huge direction (whose steps barely advance t) from walking on without end.
    const double length = std::min(maxDistance * glm::length(direction), maxRayLength);
    if (!(length > 0))
        return result;
    const int64_t maxSteps = 3 * (static_cast<int64_t>(std::ceil(length)) + 2);

    double t = 0;
    for (int64_t steps = 0; steps < maxSteps; ++steps) {
        int axis = 2;
        if (tMax.x < tMax.y + tolerance && tMax.x < tMax.z + tolerance)
            axis = 0;
        else if (tMax.y < tMax.z + tolerance && tMax.y + tolerance <= tMax.x)
            axis = 1;
        result.blockPos[axis] += step[axis];
        result.side = Side { 2 * axis + (step[axis] > 0 ? 0 : 1) };
        t = tMax[axis];
        Block* block = getBlockAt(result.blockPos);
        if (!block)
            return result;
        result.hitPoint = origin + direction * t;
        result.hit
            = block->isIntersectedByRay(*this, result.blockPos, result.hitPoint, direction, result.side, result.color);
        if (result.hit)
            return result;
        tMax[axis] += tDelta[axis];
        if (!(t < maxDistance))
            break;
    }
    return result;
}

std::shared_ptr<Chunk> World::getChunk(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint)
{
    return grid.getChunk(pos, hint);
}

ChunkHandle World::requestChunk(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint, float priority)
{
    return grid.requestChunk(pos, hint, priority);
}

bool World::isChunkLoaded(glm::ivec3 pos)
{
    const std::shared_ptr<Chunk> chunk = getChunk(chunkOriginOf(pos), nullptr);
    return chunk && chunk->isReady();
}

void World::markChunkDirty(glm::ivec3 chunkOrigin)
{
    if (const std::shared_ptr<Chunk> chunk = getChunk(chunkOrigin, nullptr))
        chunk->markDirty();
}

const std::shared_ptr<WorldGridNode>& World::getRootNode() { return grid.getRootNode(); }

void World::beginChunkLoad(std::shared_ptr<Chunk> chunk, float priority)
{
    numLoadedChunks.fetch_add(1);
    onChunkRequested(std::move(chunk), priority);
}

void World::enqueueForPurge(const std::shared_ptr<Chunk>& chunk)
{
    if (chunk->inPurgeQueue)
        return;
    chunk->inPurgeQueue = true;
    chunk->purgeRound = static_cast<int32_t>(currentPurgeRound);
    purgeQueue.push_back(chunk);
}

void World::housekeep()
{
    advanceRetainBoxes();
    const uint32_t round = currentPurgeRound++;
    if (purgeHold && purgeHold())
        return;
    const size_t queued = purgeQueue.size();
    // A closing world looks at its whole queue in each round, under the round's time alone: the
    // window's thread runs one round a frame while "Closing world..." shows, and a server's stop
    // runs them back to back.
    const size_t budget = isClosing() || queued >= 7001 ? queued : size_t(64) << (queued / 1000);
    size_t purged = 0;
    size_t looked = 0;
    size_t kept = 0;
    ThreadTimeLimit limit(purgeNanosecondsPerTick);
    bool outOfTime = false;
    while (purged < budget && purgeQueue.size() != kept && !outOfTime) {
        // Chunks that are kept cost little each, but a queue of tens of thousands of them still
        // counts against the round's time.
        if (++looked % lookedChunksPerTimeStep == 0)
            outOfTime = limit.step();
        const std::shared_ptr<Chunk> chunk = purgeQueue.front();
        if (chunk->retainCount != 0) {
            chunk->inPurgeQueue = false;
            purgeQueue.pop_front();
            continue;
        }
        if (isChunkReadyToDestroy(*chunk, round)) {
            chunk->inPurgeQueue = false;
            chunkCache.fill({});
            if (observer)
                observer->onChunkPurged(*chunk);
            if (const std::shared_ptr<WorldGridNode> node = chunk->getNode())
                node->purge();
            numLoadedChunks.fetch_sub(1);
            purgeQueue.pop_front();
            ++purged;
            outOfTime = limit.step() || outOfTime;
            continue;
        }
        purgeQueue.push_back(chunk);
        purgeQueue.pop_front();
        ++kept;
    }
}

bool World::isChunkReadyToDestroy(Chunk& chunk, uint32_t round)
{
    return chunk.purgeRound != static_cast<int32_t>(round) && chunk.isReady() && canPurgeChunk(chunk)
        && chunk.purgeVoxels();
}

void World::dumpPurgeQueue()
{
    Log::debug(formatString("There are $+ chunks in the purge queue", purgeQueue.size()));
    for (const std::shared_ptr<Chunk>& chunk : purgeQueue) {
        const glm::ivec3 base = chunk->getBase();
        const bool ready = chunk->isReady();
        const bool allowed = canPurgeChunk(*chunk);
        const bool meshesPurged = chunk->purgeVoxels();
        std::ostringstream entry;
        entry << "Chunk based at (" << base.x << ", " << base.y << ", " << base.z << "):\n"
              << "  Retain count: " << chunk->retainCount << "\n"
              << "  Ready? " << int(ready) << "\n"
              << "  Allowed to purge? " << int(allowed) << "\n"
              << "  Meshes purged? " << int(meshesPurged) << "\n";
        Log::debug(entry.str());
    }
}

void World::playSoundAt(Sound& sound, glm::vec3 position, glm::vec3 velocity, float, float)
{
    playSound(sound, glm::ivec3(glm::floor(position)), velocity);
}

float World::getSolarAngle() const { return static_cast<float>(timeOfDay) * 6.283f / 86400.0f; }

float World::getSunIntensity() const { return std::max(0.0f, std::sin(getSolarAngle())); }

namespace {
struct SunTerms {
    float s; // the sun's height, 0 at night
    float c; // near 1 only around sunrise and sunset
};

SunTerms sunTermsOf(float angle)
{
    return { std::max(0.0f, std::sin(angle)), std::pow(std::abs(std::cos(angle)), 20.0f) };
}
} // namespace

glm::vec3 World::getSkyColor() const
{
    const SunTerms sun = sunTermsOf(getSolarAngle());
    return { 0.07f * sun.c + 0.05f * sun.s, 0.01f * sun.c + 0.4f * sun.s, 0.95f * sun.s };
}

glm::vec3 World::getAmbientColor() const
{
    const SunTerms sun = sunTermsOf(getSolarAngle());
    return { 0.14f * sun.c + 0.8f * sun.s, 0.017f * sun.c + 0.8f * sun.s, 0.8f * sun.s };
}

float World::getPlayerLightIntensity(Player& player) const
{
    const float depth = static_cast<float>(std::max(0.0, -16.0 - player.position.z));
    const float depthLight = depth > 0 ? std::min(depth * 0.03125f, 1.0f) * 0.3f : 0.0f;
    const float nightLight = std::max(std::sin(getSolarAngle()) - 0.32f, -1.0f) * -0.3f;
    return std::max(depthLight, nightLight);
}

uint64_t World::generateRandom()
{
    // The value for key 0 and the seed of the child for key 1, hashed side by side.
    const auto [value, nextSeed] = random.valuePair(0, 1);
    random = GeneratorNode(nextSeed);
    return value;
}

bool World::probably(int percent) { return static_cast<int32_t>(generateRandom() % 100) < percent; }

void World::deliverEntityMessage(uint64_t id, const void* data, size_t size)
{
    if (const std::shared_ptr<Entity> entity = entities.find(id))
        entity->onMessage(data, size);
}

void World::forEachEntity(const std::function<void(const std::shared_ptr<Entity>&)>& function)
{
    for (const auto& [id, entity] : entities.getEntities())
        function(entity);
}

uint64_t World::allocView()
{
    // A freed slot may still be releasing the box it had: the new view takes the releasing over,
    // and the chunks of its own box that are still counted there keep their count (see
    // RetainedBox::setTarget), so a player who comes back to where it left loses nothing.
    for (size_t id = 0; id < views.size(); ++id) {
        if (!views[id].inUse) {
            views[id].inUse = true;
            views[id].hasBox = false;
            return id;
        }
    }
    views.push_back(ViewSlot { true, {}, false, {} });
    return views.size() - 1;
}

void World::deallocView(uint64_t id)
{
    ViewSlot& view = views[id];
    view.inUse = false;
    view.hasBox = false;
    // A closing world's purge must not wait on a view that is gone; otherwise the box is let go
    // of under the tick's retain budget, as a box that moved away is, by advanceRetainBoxes.
    if (isClosing())
        releaseAllOf(view.retained);
    else
        view.retained.clear();
}

void World::setRetainBox(uint64_t id, const BoundingBox<int>& box)
{
    if (isClosing())
        return;
    ViewSlot& view = views[id];
    if (!view.hasBox || !(view.box == box)) {
        view.retained.setTarget(box);
        view.box = box;
        view.hasBox = true;
    }
    view.retained.advance(grid, retainBudget);
}

void World::releaseAllOf(RetainedBox& retained)
{
    retained.clear();
    RetainedBox::Budget everything { 0, SIZE_MAX };
    retained.advance(grid, everything);
}

bool World::advanceRetainBoxes()
{
    bool settled = true;
    const size_t count = views.size();
    for (size_t step = 0; step < count; ++step) {
        RetainedBox& retained = views[(nextViewToAdvance + step) % count].retained;
        retained.advance(grid, retainBudget);
        settled = settled && retained.isSettled();
    }
    nextViewToAdvance = count == 0 ? 0 : (nextViewToAdvance + 1) % count;
    retainBudget = retainBudgetPerTick;
    return settled;
}

void World::setClosing()
{
    closing.exchange(true);
    // Freed slots still releasing the box of a view that is gone let go of the rest too.
    for (ViewSlot& view : views) {
        if (view.retained.getCountedChunks() == 0)
            continue;
        releaseAllOf(view.retained);
        view.hasBox = false;
    }
}

void World::updateWhileClosing() { housekeep(); }

std::string World::getSaveError() const { return {}; }

void World::abandonSave() { }

bool World::isSaved() { return true; }

void World::doShutdownSanityChecks()
{
    const uint32_t loaded = numLoadedChunks.load();
    if (loaded != 0) {
        crash(formatString(
            "Sanity check failed: The world has been closed and fully purged, and yet $+ chunks are still loaded!",
            loaded));
    }
}

} // namespace quarrytide
