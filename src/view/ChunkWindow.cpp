#include "view/ChunkWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <glm/common.hpp>
#include <glm/ext/vector_int3_sized.hpp>

#include "audio/AudioManager.h"
#include "audio/AudioSource.h"
#include "audio/SoundPlayback.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "render/FrameLoop.h"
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

// The chunk holding a block, in chunk units (the shift rounds negative coordinates down).
glm::ivec3 chunkOf(glm::ivec3 block) { return { block.x >> 4, block.y >> 4, block.z >> 4 }; }

bool isBaseInBox(glm::ivec3 base, const BoundingBox<int>& box)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (base[axis] < box.min[axis] || base[axis] >= box.max[axis])
            return false;
    }
    return true;
}

// Seconds rounded to milliseconds, for the log.
double roundedSeconds(std::chrono::steady_clock::duration time)
{
    return std::round(std::chrono::duration<double>(time).count() * 1000.0) / 1000.0;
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

bool ChunkWindow::checkViewDistances()
{
    if (!player)
        return false;
    const int horizontal = player->getHorizontalViewDistance();
    const int vertical = player->getVerticalViewDistance();
    if (horizontal == checkedHorizontal && vertical == checkedVertical)
        return false;
    checkedHorizontal = std::clamp(horizontal, minViewDistance, maxViewDistance);
    checkedVertical = std::clamp(vertical, minViewDistance, maxViewDistance);
    if (checkedHorizontal != horizontal || checkedVertical != vertical) {
        Log::warn(formatString("View distance $+ x $+ is outside $+ to $+ chunks", horizontal, vertical,
            minViewDistance, maxViewDistance));
        player->setViewDistance(checkedHorizontal, checkedVertical);
    }
    Log::info(formatString("View distance: $+ chunks horizontally, $+ vertically", checkedHorizontal, checkedVertical));
    const uint64_t across = 2 * static_cast<uint64_t>(checkedHorizontal) + 1;
    voxelTree.expectNodes(expectedNodesPerChunk * across * across * (2 * static_cast<uint64_t>(checkedVertical) + 1));
    return true;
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
    const bool distancesChanged = checkViewDistances();
    const BoundingBox<int> box = player->getViewBox();
    const bool jumped = isBoxEmpty(viewBox) || !box.intersects(viewBox);
    if (jumped) {
        detachAll();
        viewBox = box;
        beginBoxRequests(box);
        startFirstPictureClock();
    } else if (distancesChanged && box != viewBox) {
        // A new view distance may add a whole shell of chunks around the box: they are requested
        // nearest first over the next updates, as after a jump, and the chunks still in view stay.
        shrinkToView(box);
        viewBox = box;
        beginBoxRequests(box);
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
    checkFirstPicture();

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
    // The frame keeps the arrays' buffers, which a later growth replaces without waiting for it.
    FrameLoop& frames = drawer.getFrames();
    if (particles.count != 0) {
        drawer.particlesStage->draw(particles.getDescSet(primary), static_cast<uint32_t>(particles.count));
        frames.holdResource(particles.getObjectsInUse());
    }
    if (blockLights.count != 0) {
        drawer.lightingStage->drawLightArray(blockLights.getDescSet(primary), static_cast<uint32_t>(blockLights.count));
        frames.holdResource(blockLights.getObjectsInUse());
    }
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

void ChunkWindow::beginBoxRequests(const BoundingBox<int>& box)
{
    pendingBox = box;
    boxRequestsPending = !isBoxEmpty(box);
    if (!boxRequestsPending)
        return;
    // The player's chunk, kept inside the box; the shells grow from it until they cover the box.
    const glm::ivec3 low = chunkOf(box.min);
    const glm::ivec3 high = chunkOf(box.max) - 1;
    const glm::dvec3 playerChunk = glm::floor(player->position / 16.0);
    pendingCentre = glm::ivec3(glm::clamp(playerChunk, glm::dvec3(low), glm::dvec3(high)));
    pendingMaxRadius = 0;
    for (int axis = 0; axis < 3; ++axis)
        pendingMaxRadius
            = std::max({ pendingMaxRadius, pendingCentre[axis] - low[axis], high[axis] - pendingCentre[axis] });
    pendingRadius = 0;
    listPendingShell();
}

void ChunkWindow::startFirstPictureClock()
{
    jumpTime = std::chrono::steady_clock::now();
    firstPicturePending = boxRequestsPending;
    nearbyShownSeconds.reset();
    boxCompleteSeconds.reset();
    nearbyUnshown.clear();
    firstChunkCount = 0;
    if (!firstPicturePending)
        return;
    for (int z = -nearbyRadius; z <= nearbyRadius; ++z) {
        for (int y = -nearbyRadius; y <= nearbyRadius; ++y) {
            for (int x = -nearbyRadius; x <= nearbyRadius; ++x) {
                const glm::ivec3 base = (pendingCentre + glm::ivec3(x, y, z)) * 16;
                if (!isBaseInBox(base, pendingBox))
                    continue;
                nearbyUnshown.push_back(base);
                ++firstChunkCount;
            }
        }
    }
}

void ChunkWindow::listPendingShell()
{
    pendingShell.clear();
    pendingShellNext = 0;
    const int radius = pendingRadius;
    const glm::ivec3 centre = pendingCentre;
    const glm::ivec3 low = glm::max(chunkOf(pendingBox.min), centre - radius);
    const glm::ivec3 high = glm::min(chunkOf(pendingBox.max) - 1, centre + radius);
    const auto add = [this](int x, int y, int z) { pendingShell.push_back(glm::ivec3(x, y, z) * 16); };
    for (int z = low.z; z <= high.z; ++z) {
        for (int y = low.y; y <= high.y; ++y) {
            // On the shell's top, bottom, front or back face every x is on it; elsewhere its two
            // sides.
            if (std::abs(z - centre.z) == radius || std::abs(y - centre.y) == radius) {
                for (int x = low.x; x <= high.x; ++x)
                    add(x, y, z);
                continue;
            }
            if (centre.x - radius >= low.x)
                add(centre.x - radius, y, z);
            if (centre.x + radius <= high.x)
                add(centre.x + radius, y, z);
        }
    }
    const glm::ivec3 centreBase = centre * 16;
    const auto squaredDistance = [centreBase](glm::ivec3 base) {
        const glm::i64vec3 difference = glm::i64vec3(base - centreBase);
        return difference.x * difference.x + difference.y * difference.y + difference.z * difference.z;
    };
    std::stable_sort(pendingShell.begin(), pendingShell.end(),
        [&squaredDistance](glm::ivec3 a, glm::ivec3 b) { return squaredDistance(a) < squaredDistance(b); });
}

void ChunkWindow::continueBoxRequests()
{
    int requested = 0;
    while (boxRequestsPending && requested < maxRequestsPerUpdate) {
        if (pendingShellNext == pendingShell.size()) {
            if (pendingRadius >= pendingMaxRadius) {
                boxRequestsPending = false;
                pendingShell = {};
                break;
            }
            ++pendingRadius;
            listPendingShell();
            continue;
        }
        // The box only shrinks while its requests run: every chunk of the view box outside it
        // has been requested by expandToView.
        const glm::ivec3 base = pendingShell[pendingShellNext++];
        if (isBaseInBox(base, pendingBox)) {
            requestChunk(base);
            ++requested;
        }
    }
}

bool ChunkWindow::isBoxComplete() const
{
    if (boxRequestsPending || !loadingChunks.empty())
        return false;
    for (const std::vector<ChunkHandle>& queue : encodingQueues) {
        if (!queue.empty())
            return false;
    }
    return true;
}

std::optional<std::pair<uint32_t, uint32_t>> ChunkWindow::getFirstChunks() const
{
    if (isBoxEmpty(viewBox))
        return std::nullopt;
    // Nearby chunks that left the view as the player moved are not coming: once the box is
    // complete none is waited for.
    if (!firstPicturePending || nearbyShownSeconds)
        return std::pair<uint32_t, uint32_t> { firstChunkCount, 0 };
    return std::pair<uint32_t, uint32_t> { firstChunkCount, static_cast<uint32_t>(nearbyUnshown.size()) };
}

void ChunkWindow::checkFirstPicture()
{
    if (!firstPicturePending)
        return;
    const auto elapsed = std::chrono::steady_clock::now() - jumpTime;
    const bool complete = isBoxComplete();
    // Nearby chunks that left the view as the player moved are not coming: the complete box
    // stands for them.
    if (!nearbyShownSeconds && (nearbyUnshown.empty() || complete)) {
        nearbyShownSeconds = roundedSeconds(elapsed);
        Log::info(formatString("The chunks around the player are shown after $+ s", *nearbyShownSeconds));
    }
    if (!complete)
        return;
    firstPicturePending = false;
    boxCompleteSeconds = roundedSeconds(elapsed);
    Log::info(formatString(
        "The view box is complete after $+ s: $+ chunks shown", *boxCompleteSeconds, encodedChunks.size()));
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

// The loading chunks looked at in every update before the time is read: a small window's are
// all looked at whatever the host's speed.
constexpr size_t loadingScanAtLeast = 1024;

void ChunkWindow::checkLoadingChunks()
{
    static const TestHold farChunksFromFile = holdWhileFileExists(farChunkHoldFileVariable);
    const TestHold& hold = farChunkHold ? farChunkHold : farChunksFromFile;
    const bool farHeld = hold && hold();
    const glm::ivec3 playerChunk = glm::ivec3(glm::floor(player->position / 16.0));
    const auto isFar = [&](glm::ivec3 base) {
        const glm::ivec3 offset = glm::abs(base / 16 - playerChunk);
        return std::max({ offset.x, offset.y, offset.z }) > nearbyRadius;
    };
    const auto start = std::chrono::steady_clock::now();
    // Each chunk is looked at once at most (a taken chunk shortens the list, so the count of
    // chunks to look at is fixed first); past the first loadingScanAtLeast the time is read every
    // few chunks.
    const size_t toLook = loadingChunks.size();
    for (size_t looked = 0; looked < toLook && !loadingChunks.empty(); ++looked) {
        if (looked >= loadingScanAtLeast && looked % 64 == 0
            && std::chrono::steady_clock::now() - start >= loadingScanBudget)
            return;
        if (loadingScanNext >= loadingChunks.size())
            loadingScanNext = 0;
        const size_t i = loadingScanNext;
        if (!loadingChunks[i]->isReady() || (farHeld && isFar(loadingChunks[i]->getBase()))) {
            ++loadingScanNext;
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

void ChunkWindow::setEncodingBudget(std::optional<std::chrono::nanoseconds> budget) { fixedEncodingBudget = budget; }

bool ChunkWindow::linksMore(int linked, std::chrono::nanoseconds elapsed, bool deviceBusy, uint64_t queuedUpdates)
{
    if (linked == 0)
        return true;
    if (queuedUpdates >= maxQueuedNodeUpdates)
        return false;
    return elapsed < (deviceBusy ? maxEncodingBudget : minEncodingBudget);
}

void ChunkWindow::checkEncodingChunks()
{
    int taken = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto more = [&] {
        const std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - start;
        if (fixedEncodingBudget)
            return taken == 0 || elapsed < *fixedEncodingBudget;
        // Below the short budget the device's state makes no difference, and asking it costs a
        // fence query: most chunks the walk visits are not ready yet.
        const bool busy = elapsed >= minEncodingBudget && deviceBusy && deviceBusy();
        return linksMore(taken, elapsed, busy, voxelTree.getQueuedUpdateCount());
    };
    for (std::vector<ChunkHandle>& queue : encodingQueues) {
        for (size_t i = 0; i < queue.size();) {
            if (!more())
                return;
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
            if (firstPicturePending)
                std::erase(nearbyUnshown, handle->getBase());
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

std::unique_ptr<ISoundSource> ChunkWindow::createLoopingSource()
{
    if (!AudioManager::isAudioEnabled())
        return nullptr;
    return std::make_unique<AudioSource>(true);
}

} // namespace quarrytide
