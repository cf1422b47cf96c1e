#include "view/ChunkWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "audio/SoundPlayback.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "view/ChunkEncoder.h"
#include "view/FrameDrawer.h"
#include "world/Chunk.h"
#include "world/World.h"

namespace quarrytide {

namespace {
// A belt view's node starts with every child an empty voxel.
constexpr uint32_t emptySpriteChild = 0x80000000;

// Removes entry i by moving the last entry into its place.
template <typename T> void swapRemove(std::vector<T>& list, size_t i)
{
    if (i + 1 != list.size())
        list[i] = std::move(list.back());
    list.pop_back();
}

bool isBoxEmpty(const BoundingBox<int>& box)
{
    return box.min.x == box.max.x || box.min.y == box.max.y || box.min.z == box.max.z;
}
} // namespace

ChunkWindow::ChunkWindow(World& world, std::shared_ptr<Player> player)
    : world(world)
    , player(std::move(player))
    , voxelTree(blockRegistry.getAtlasNodes())
{
    checkViewDistances();
}

ChunkWindow::~ChunkWindow() = default;

void ChunkWindow::checkViewDistances()
{
    if (!player)
        return;
    const int horizontal = player->getHorizontalViewDistance();
    const int vertical = player->getVerticalViewDistance();
    if (horizontal == checkedHorizontal && vertical == checkedVertical)
        return;
    checkedHorizontal = std::clamp(horizontal, minViewDistance, maxViewDistance);
    checkedVertical = std::clamp(vertical, minViewDistance, maxViewDistance);
    if (checkedHorizontal != horizontal || checkedVertical != vertical) {
        Log::warn(formatString("View distance $+ x $+ is outside $+ to $+ chunks", horizontal, vertical,
            minViewDistance, maxViewDistance));
        player->setViewDistance(checkedHorizontal, checkedVertical);
    }
    Log::info(formatString("View distance: $+ chunks horizontally, $+ vertically", checkedHorizontal, checkedVertical));
}

double ChunkWindow::distanceToPlayer(glm::ivec3 base) const
{
    const glm::dvec3 difference = player->position - glm::dvec3(base);
    return std::sqrt(difference.x * difference.x + difference.y * difference.y + difference.z * difference.z);
}

void ChunkWindow::update()
{
    if (!player)
        return;
    checkViewDistances();
    const BoundingBox<int> box = player->getViewBox();
    const bool jumped = isBoxEmpty(viewBox) || !box.intersects(viewBox);
    if (jumped) {
        detachAll();
        viewBox = box;
        pendingBox = box;
        pendingNext = box.min;
        boxRequestsPending = !isBoxEmpty(box);
    } else {
        shrinkToView(box);
        expandToView(box);
    }
    // The frame of a jump only cuts the old chunks loose; the following ones retire them.
    if (!jumped)
        retireChunks(maxRetiredPerUpdate, maxRetiredNodesPerUpdate);
    continueBoxRequests();
    checkLoadingChunks();
    checkEncodingChunks();

    for (size_t i = 0; i < chunksWithEffects.size();) {
        const std::shared_ptr<Chunk> chunk = chunksWithEffects[i];
        effectOrigin = glm::uvec3(chunk->getBase() * 8);
        chunk->updateEffects();
        if (!chunk->hasBlockEffects()) {
            swapRemove(chunksWithEffects, i);
            continue;
        }
        ++i;
    }
}

void ChunkWindow::attachGraphics(GraphicsContext& context)
{
    particles.attach(context);
    blockLights.attach(context);
}

void ChunkWindow::draw(FrameDrawer& drawer)
{
    attachGraphics(drawer.getContext());
    Vk::CommandBuffer& primary = drawer.getPrimaryCommandBuffer();
    if (particles.count != 0)
        drawer.particlesStage->draw(particles.getDescSet(primary), static_cast<uint32_t>(particles.count));
    if (blockLights.count != 0)
        drawer.lightingStage->drawLightArray(blockLights.getDescSet(primary), static_cast<uint32_t>(blockLights.count));
}

void ChunkWindow::purge()
{
    detachAll();
    retireChunks(std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max());
    // Queued chunks hold encoders that refer to this window; they are dropped with their handles.
    for (std::vector<ChunkHandle>& queue : encodingQueues) {
        for (const ChunkHandle& handle : queue)
            handle->detach();
        queue.clear();
    }
    player.reset();
}

void ChunkWindow::requestChunk(glm::ivec3 base)
{
    const float priority = static_cast<float>(distanceToPlayer(base)) * 0.001953125f;
    ChunkHandle handle = world.requestChunk(base, nullptr, priority);
    if (handle->queuedInWindow)
        return;
    if (handle->isEncoding()) {
        // A chunk that left with a jump and comes back before it was retired: its stale encoder
        // goes now, and the chunk is encoded afresh.
        const auto* const encoder = dynamic_cast<const ChunkEncoder*>(handle->getEncoder().get());
        if (!encoder || !encoder->isStale())
            return;
        handle->detach();
    }
    handle->queuedInWindow = true;
    loadingChunks.push_back(std::move(handle));
}

void ChunkWindow::continueBoxRequests()
{
    int requested = 0;
    glm::ivec3& next = pendingNext;
    while (boxRequestsPending && requested < maxRequestsPerUpdate) {
        // The box only shrinks while its requests run: every chunk of the view box outside it
        // has been requested by expandToView.
        bool inside = true;
        for (int axis = 0; axis < 3; ++axis)
            inside = inside && next[axis] >= pendingBox.min[axis] && next[axis] < pendingBox.max[axis];
        if (inside) {
            requestChunk(next);
            ++requested;
        }
        next.x += 16;
        if (next.x >= pendingBox.max.x) {
            next.x = pendingBox.min.x;
            next.y += 16;
            if (next.y >= pendingBox.max.y) {
                next.y = pendingBox.min.y;
                next.z += 16;
                boxRequestsPending = next.z < pendingBox.max.z;
            }
        }
    }
}

void ChunkWindow::requestBox(const BoundingBox<int>& box)
{
    for (int z = box.min.z; z < box.max.z; z += 16) {
        for (int y = box.min.y; y < box.max.y; y += 16) {
            for (int x = box.min.x; x < box.max.x; x += 16)
                requestChunk({ x, y, z });
        }
    }
}

void ChunkWindow::shrinkToView(const BoundingBox<int>& box)
{
    const BoundingBox<int> clipped { glm::max(viewBox.min, box.min), glm::min(viewBox.max, box.max) };
    if (clipped == viewBox)
        return;
    viewBox = clipped;
    if (boxRequestsPending)
        pendingBox = { glm::max(pendingBox.min, clipped.min), glm::min(pendingBox.max, clipped.max) };
    for (size_t i = 0; i < loadingChunks.size();) {
        if (isChunkInView(*loadingChunks[i])) {
            ++i;
            continue;
        }
        loadingChunks[i]->queuedInWindow = false;
        swapRemove(loadingChunks, i);
    }
    for (size_t i = 0; i < encodedChunks.size();) {
        if (isChunkInView(*encodedChunks[i])) {
            ++i;
            continue;
        }
        encodedChunks[i]->detach();
        swapRemove(encodedChunks, i);
    }
    for (size_t i = 0; i < chunksWithEffects.size();) {
        if (isChunkInView(*chunksWithEffects[i]))
            ++i;
        else
            swapRemove(chunksWithEffects, i);
    }
}

void ChunkWindow::expandToView(const BoundingBox<int>& box)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (box.min[axis] < viewBox.min[axis]) {
            BoundingBox<int> slab = viewBox;
            slab.min[axis] = box.min[axis];
            slab.max[axis] = viewBox.min[axis];
            viewBox.min[axis] = box.min[axis];
            requestBox(slab);
        }
        if (box.max[axis] > viewBox.max[axis]) {
            BoundingBox<int> slab = viewBox;
            slab.min[axis] = viewBox.max[axis];
            slab.max[axis] = box.max[axis];
            viewBox.max[axis] = box.max[axis];
            requestBox(slab);
        }
    }
}

void ChunkWindow::detachAll()
{
    for (const ChunkHandle& handle : loadingChunks)
        handle->queuedInWindow = false;
    loadingChunks.clear();
    // Detaching tens of thousands of encoders one by one would stall this frame: instead every
    // linked chunk is unlinked at once by cutting the tree below the root, and every light slot a
    // chunk holds is freed. The encoders, left stale by the new generation, keep their own nodes
    // until retireChunks gives them back.
    if (!encodedChunks.empty()) {
        cutTreeBelowRoot();
        for (uint64_t slot = 0; slot < chunkLightSlots.size(); ++slot) {
            if (chunkLightSlots[slot])
                releaseBlockLight(slot);
        }
        ++linkGeneration;
        if (retiringChunks.empty()) {
            retiringChunks.swap(encodedChunks);
        } else {
            retiringChunks.reserve(retiringChunks.size() + encodedChunks.size());
            for (ChunkHandle& handle : encodedChunks)
                retiringChunks.push_back(std::move(handle));
            encodedChunks.clear();
        }
    }
    chunksWithEffects.clear();
    boxRequestsPending = false;
}

void ChunkWindow::cutTreeBelowRoot()
{
    for (uint32_t k = 0; k < 8; ++k) {
        releaseNodesAbove(14, voxelTree.getChildNode(0, k));
        voxelTree.setChildNode(0, k, VoxelTree::air);
    }
}

// The chunks' own nodes are at level 7; the ones from level 8 up are shared by the chunks below
// them and belong to no encoder.
void ChunkWindow::releaseNodesAbove(int level, uint32_t ref)
{
    if (ChunkEncoder::isVoxelRef(ref))
        return;
    if (level > 8) {
        for (uint32_t k = 0; k < 8; ++k)
            releaseNodesAbove(level - 1, voxelTree.getChildNode(ref, k));
    }
    voxelTree.releaseNode(ref);
}

void ChunkWindow::retireChunks(size_t maxChunks, size_t maxNodes)
{
    size_t chunks = 0;
    size_t nodes = 0;
    while (!retiringChunks.empty() && chunks < maxChunks && nodes < maxNodes) {
        const ChunkHandle& handle = retiringChunks.back();
        // A chunk that came back into view meanwhile has a fresh encoder, which stays.
        if (const auto* const encoder = dynamic_cast<const ChunkEncoder*>(handle->getEncoder().get())) {
            if (encoder->isStale()) {
                nodes += encoder->getAllocatedNodes().size();
                handle->detach();
            }
        }
        retiringChunks.pop_back();
        ++chunks;
    }
}

void ChunkWindow::checkLoadingChunks()
{
    for (size_t i = 0; i < loadingChunks.size();) {
        if (!loadingChunks[i]->isReady()) {
            ++i;
            continue;
        }
        const ChunkHandle handle = std::move(loadingChunks[i]);
        swapRemove(loadingChunks, i);
        handle->beginGridGeneration(std::make_shared<ChunkEncoder>(*this, *handle));
        handle->queuedInWindow = false;
        const double distance = distanceToPlayer(handle->getBase());
        const int queue = static_cast<int>(std::min(std::floor(distance * 0.0625), double(numEncodingQueues - 1)));
        encodingQueues[queue].push_back(handle);
    }
}

void ChunkWindow::checkEncodingChunks()
{
    int taken = 0;
    for (std::vector<ChunkHandle>& queue : encodingQueues) {
        for (size_t i = 0; i < queue.size();) {
            if (taken == maxEncodedPerUpdate)
                break;
            const bool inView = isChunkInView(*queue[i]);
            if (inView && !queue[i]->tryEncodeIntoSVO()) {
                ++i;
                continue;
            }
            const ChunkHandle handle = std::move(queue[i]);
            swapRemove(queue, i);
            ++taken;
            if (!inView) {
                handle->detach();
                continue;
            }
            encodedChunks.push_back(handle);
            if (handle->hasBlockEffects())
                addChunkWithEffects(handle.get());
        }
    }
}

bool ChunkWindow::isChunkInBox(glm::ivec3 base, const BoundingBox<int>& box)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (base[axis] > box.max[axis] || base[axis] + 16 < box.min[axis])
            return false;
    }
    return true;
}

bool ChunkWindow::isChunkInView(const Chunk& chunk) const { return isChunkInBox(chunk.getBase(), viewBox); }

void ChunkWindow::updateBlockEffects(glm::ivec3 chunkBase, const std::vector<std::shared_ptr<BlockEffect>>& effects)
{
    effectOrigin = glm::uvec3(chunkBase * 8);
    for (const std::shared_ptr<BlockEffect>& effect : effects)
        effect->update(*this);
}

void ChunkWindow::emitParticle(EffectParticle particle)
{
    emitParticle(ParticlesStage::Particle::fromEffect(particle, effectOrigin));
}

void ChunkWindow::emitParticle(ParticlesStage::Particle particle)
{
    particle.origin = effectOrigin;
    const uint32_t now = effectClockMs();
    if (now != searchClockMs) {
        searchClockMs = now;
        searchStart = 0;
    }
    uint64_t slot = searchStart;
    while (slot < particles.count && now < particleDeaths[slot])
        ++slot;
    if (slot < particles.count) {
        particles.replace(slot, particle);
        particleDeaths[slot] = particle.deathTime;
    } else {
        particles.append(particle);
        particleDeaths.push_back(particle.deathTime);
    }
    // A particle that is dead on arrival leaves its slot the first dead one.
    searchStart = particle.isAliveAt(now) ? slot + 1 : slot;
}

void ChunkWindow::addChunkWithEffects(std::shared_ptr<Chunk> chunk)
{
    if (!isChunkInView(*chunk))
        return;
    // A chunk listed twice would run its effects twice a frame.
    if (std::find(chunksWithEffects.begin(), chunksWithEffects.end(), chunk) != chunksWithEffects.end())
        return;
    chunksWithEffects.push_back(std::move(chunk));
}

uint64_t ChunkWindow::addBlockLight(const LightingStage::LightSource& light)
{
    if (freeLightSlots.empty()) {
        blockLights.append(light);
        chunkLightSlots.push_back(false);
        return blockLights.count - 1;
    }
    const uint64_t slot = freeLightSlots.back();
    freeLightSlots.pop_back();
    blockLights.replace(slot, light);
    return slot;
}

uint64_t ChunkWindow::addChunkLight(const LightingStage::LightSource& light)
{
    const uint64_t slot = addBlockLight(light);
    chunkLightSlots[slot] = true;
    return slot;
}

void ChunkWindow::setBlockLight(uint64_t slot, const LightingStage::LightSource& light)
{
    blockLights.replace(slot, light);
}

void ChunkWindow::releaseBlockLight(uint64_t slot)
{
    blockLights.replace(slot, LightingStage::LightSource(glm::uvec3(0), glm::vec3(0.0f), 0.0f));
    freeLightSlots.push_back(slot);
    chunkLightSlots[slot] = false;
}

// The chunk's own encoder redraws the block.
void ChunkWindow::onBlockChanged(glm::ivec3, int, uint8_t) { }

void ChunkWindow::onChunkHasEffects(std::shared_ptr<Chunk> chunk) { addChunkWithEffects(std::move(chunk)); }

void ChunkWindow::onChunkPurged(Chunk& chunk)
{
    std::erase_if(chunksWithEffects, [&chunk](const std::shared_ptr<Chunk>& shown) { return shown.get() == &chunk; });
}

uint32_t ChunkWindow::onBeltViewAdded() { return voxelTree.createNode(emptySpriteChild); }

void ChunkWindow::onBeltViewRemoved(uint32_t node) { voxelTree.releaseNode(node); }

void ChunkWindow::onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain)
{
    playSound(sound, position, velocity, pitch, gain);
}

} // namespace quarrytide
