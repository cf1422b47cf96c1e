/*
 * Binds a design script to a table of voxel sprites and charges the script for what it makes. The
 * constructor settles the paths and registers the script functions; execute then runs the script,
 * whose calls come back into the private methods here. A typical call looks the sprite up by id,
 * checks its arguments, charges the budgets and then does the work, logging or failing the engine
 * when something does not hold. Exports are copied into a second table keyed by state name, which
 * tryGetSprite reads after the run. useFallbackScript has to come before execute to have an
 * effect, and the tally of runs is shared by the process behind a mutex.
 */
#include "blocks/BlockSpriteDesigner.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <glm/common.hpp>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
// With an error_code passed in, a lookup that fails returns false instead of throwing, so a path
// that cannot be examined counts as missing.
bool designPathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// vsp_dump names a file inside the dump directory: letters, digits, "-", "." and "_", not
// starting with ".", so it can neither leave the directory nor hide.
bool isValidDumpName(const std::string& name)
{
    // The empty test has to come first, because front() on an empty string is undefined.
    if (name.empty() || name.front() == '.')
        return false;
    // Plain ranges do not depend on the locale, and a negative char, as in UTF-8 text, simply
    // fails them. "stone_1.vsp" passes; "a/b" is refused at the slash.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
    });
}

// Guards runTally, which all designers of the process share; countRun and takeRunTally hold it for
// as long as they touch the tally.
std::mutex runTallyMutex;
BlockSpriteDesigner::RunTally runTally;

// Each side is widened before the multiplication, so the product is formed in size_t and not in
// int. The sides must not be negative: the conversion would turn -1 into a huge count.
size_t voxelBytes(glm::ivec3 size) { return size_t(size.x) * size_t(size.y) * size_t(size.z) * sizeof(RGBABytes); }

// What the heap adds to each block it hands out: a header, and rounding up to its alignment.
constexpr size_t heapBlockBytes = 16;

// The heap bytes behind a vector's elements.
template <typename T> size_t heapBytes(const std::vector<T>& elements)
{
    // Capacity counts, not size, because spare elements take heap too. A vector without capacity
    // owns no block and so pays no header.
    return elements.capacity() == 0 ? 0 : elements.capacity() * sizeof(T) + heapBlockBytes;
}

// The heap bytes of a text of that length: none while it fits in the string itself.
size_t textHeapBytes(size_t length) { return length < sizeof(std::string) - 1 ? 0 : length + 1 + heapBlockBytes; }

// A sprite held under an id: the block that holds it and its count of owners, its entry in the
// table and the entry's bucket, beside the heap block of its voxels.
constexpr size_t spriteEntryBytes = sizeof(VoxelSprite) + 2 * sizeof(void*) + heapBlockBytes
    + sizeof(std::pair<const int, std::shared_ptr<VoxelSprite>>) + 2 * sizeof(void*) + heapBlockBytes + sizeof(void*);

// Depends on the size alone, so that deleteSprite can release exactly what reserveSprite took. A 2
// x 2 x 2 sprite counts as 8 voxels, one block header and the entry; a sprite with a zero side
// counts as the entry only.
size_t spriteHeldBytes(glm::ivec3 size)
{
    const size_t voxels = voxelBytes(size);
    return spriteEntryBytes + (voxels == 0 ? 0 : voxels + heapBlockBytes);
}

// A state's exported art: its BlockSprite with its count of owners, its entry and bucket, and its
// name when that does not fit in the entry's key.
constexpr size_t stateEntryBytes = sizeof(BlockSprite) + 2 * sizeof(void*) + heapBlockBytes
    + sizeof(std::pair<const std::string, std::shared_ptr<BlockSprite>>) + 2 * sizeof(void*) + heapBlockBytes
    + sizeof(void*);

// The bytes a state's art holds, everything it owns counted.
size_t stateHeldBytes(const std::string& name, const BlockSprite& state)
{
    // The frame structs lie inside the list's own block, so this sum already holds the four map
    // objects of each frame; the loop adds just the voxels they own.
    size_t bytes = stateEntryBytes + textHeapBytes(name.size()) + heapBytes(state.frames)
        + heapBytes(state.collisionMask.getVoxels());
    for (const BlockSprite::Frame& frame : state.frames) {
        for (const VoxelSprite* map : { &frame.colormap, &frame.lightspecmap, &frame.biasmap, &frame.refractmap })
            bytes += heapBytes(map->getVoxels());
    }
    return bytes;
}

// The bytes one more frame adds to the state: its four maps, and the frame list's growth when it
// is full (it doubles).
size_t frameGrowthBytes(const BlockSprite& state)
{
    // With 2 frames in a capacity of 2, grown is 4 and the list adds two Frame structs; with 2
    // frames in a capacity of 4 it adds none. The first frame takes the list from 0 to 1 and also
    // pays for its block header, which later growth has already paid. settleState corrects the sum
    // if the list grows differently.
    const size_t capacity = state.frames.capacity();
    const size_t grown = state.frames.size() < capacity ? capacity : std::max<size_t>(1, 2 * capacity);
    const size_t listGrowth = (grown - capacity) * sizeof(BlockSprite::Frame) + (capacity == 0 ? heapBlockBytes : 0);
    return listGrowth + 4 * (voxelBytes(blockFrameSize) + heapBlockBytes);
}

bool isValidDesignedSpriteSize(glm::ivec3 size)
{
    // A zero side is allowed and gives a sprite without voxels. Negative sides have to stop here,
    // before voxelBytes converts them to size_t.
    if (size.x < 0 || size.y < 0 || size.z < 0)
        return false;
    return int64_t(size.x) * size.y * size.z <= BlockSpriteDesigner::maxSpriteVolume;
}

// The frame's map that export_frame names, or null for an unknown name.
VoxelSprite* exportedFrameMap(BlockSprite::Frame& frame, const std::string& name)
{
    // The result points into the frame itself, so it goes stale once the state's frame list grows;
    // exportFrame is done with it before another frame can be added.
    if (name == "colormap")
        return &frame.colormap;
    if (name == "lightspecmap")
        return &frame.lightspecmap;
    if (name == "biasmap")
        return &frame.biasmap;
    if (name == "refractmap")
        return &frame.refractmap;
    return nullptr;
}
} // namespace

BlockSpriteDesigner::BlockSpriteDesigner(std::string name)
    : pureName(std::move(name))
{
    // The body reads the member pureName, since the parameter has been moved from. The dump
    // directory is relative to the working directory, not to the assets.
    blockDir = formatString("$+/blocksprites/$+", envVars.assetsDir, pureName);
    scriptPath = formatString("$+/$+Design.lua", blockDir, pureName);
    dumpDir = formatString("dumps/from-design/$+", pureName);
    // The functions and the global must be in place before execute, as the script may use them
    // from its first line.
    addScriptFuncs();
    // setGlobal names the value just pushed, so these two calls belong together in this order.
    engine.push(pureName);
    engine.setGlobal("BLOCK_PURE_NAME");
}

BlockSpriteDesigner::~BlockSpriteDesigner() = default;

void BlockSpriteDesigner::execute()
{
    // A kind without a script leaves before countRun, so the tally holds only scripts that were
    // found.
    if (!designPathExists(scriptPath))
        return;
    // A start runs hundreds of scripts: each is a debug line, and the loading logs their count.
    Log::debug(formatString("Executing block sprite design script '$+'...", scriptPath));
    // After a false result the error text still waits on the engine's stack, where the crash
    // message below pops it; nothing in between may push or pop.
    const bool ran = engine.execFromFile(scriptPath);
    // Said once after the run and not at each refused call: 40 valid dumps in a loop write 32
    // files and give one line that counts 8.
    if (dumpsLeftOut > 0) {
        Log::warn(formatString("Left out $+ more sprite dumps of the script '$+'; a run writes at most $+.",
            dumpsLeftOut, escapeOutsideText(scriptPath), maxDumpsPerRun));
    }
    // Comes before the crash, so that a failed run is counted too. Dumps left out make a run
    // troubled even if the engine saw no problem line.
    countRun(scriptPath, !ran || engine.problemLines() > 0 || dumpsLeftOut > 0);
    if (!ran)
        crash(formatString("Failed to execute design script: $+",
            ScriptEngine::shownText(engine.pop<std::string>(), ScriptEngine::maxShownErrorBytes)));
}

void BlockSpriteDesigner::countRun(const std::string& path, bool troubled)
{
    const std::lock_guard lock(runTallyMutex);
    ++runTally.scripts;
    if (troubled)
        runTally.troubled.push_back(path);
}

BlockSpriteDesigner::RunTally BlockSpriteDesigner::takeRunTally()
{
    const std::lock_guard lock(runTallyMutex);
    // The exchange leaves an empty tally behind under the same lock, so a run counted by another
    // thread lands either in this result or in the next, and in neither twice.
    return std::exchange(runTally, {});
}

void BlockSpriteDesigner::logRunTally()
{
    // Works on its own copy, so the mutex is free again while the text is built and logged.
    const RunTally tally = takeRunTally();
    if (tally.scripts == 0)
        return;
    std::string text = formatString("Ran $+ block sprite design scripts", tally.scripts);
    if (!tally.troubled.empty()) {
        text += formatString("; $+ of them logged warnings or errors:", tally.troubled.size());
        // With 11 troubled scripts, 8 are named and the line ends in " and 3 more". The comma is
        // put before each name but the first.
        const size_t named = std::min(tally.troubled.size(), maxTroubledNamed);
        for (size_t index = 0; index < named; ++index)
            text += formatString("$+ '$+'", index == 0 ? "" : ",", escapeOutsideText(tally.troubled[index]));
        if (tally.troubled.size() > named)
            text += formatString(" and $+ more", tally.troubled.size() - named);
    }
    Log::info(text + ".");
}

void BlockSpriteDesigner::useFallbackScript(const std::string& name)
{
    // Looks at the current path, whichever call set it: a second fallback replaces a first one
    // that does not exist, but not one that does.
    if (!designPathExists(scriptPath))
        scriptPath = formatString("$+/spritegen/$+", envVars.assetsDir, name);
}

std::shared_ptr<BlockSprite> BlockSpriteDesigner::tryGetSprite(const std::string& stateName)
{
    // find is used because operator[] would insert an empty entry for an unknown state, and that
    // entry would count towards maxStates. A state made only by set_frame_duration is found too,
    // though no frame was exported for it.
    const auto found = blockSprites.find(stateName);
    return found != blockSprites.end() ? found->second : nullptr;
}

int BlockSpriteDesigner::addSprite(std::shared_ptr<VoxelSprite> sprite)
{
    // The sprite must not be null, as its size is read at once. A refused sprite gets no id and
    // the reference passed in is dropped.
    if (!reserveSprite(sprite->getSize()))
        return 0;
    return insertSprite(std::move(sprite));
}

bool BlockSpriteDesigner::reserveSprite(glm::ivec3 size)
{
    // One step per voxel: dividing the bytes by the voxel size gives the count back, 4096 for 16 x
    // 16 x 16. After a true result the caller must insert a sprite of this size, because
    // deleteSprite is what returns the bytes.
    engine.charge(uint64_t(voxelBytes(size) / sizeof(RGBABytes)));
    return engine.reserve(spriteHeldBytes(size));
}

int BlockSpriteDesigner::insertSprite(std::shared_ptr<VoxelSprite> sprite)
{
    // The bytes must have been reserved before this. An id is not handed out again after a
    // deletion, so a stale id in a script finds nothing instead of some other sprite.
    const int id = nextSpriteId++;
    sprites[id] = std::move(sprite);
    return id;
}

void BlockSpriteDesigner::deleteSprite(int id)
{
    // An unknown id is ignored without a log line, and a second deletion of the same id therefore
    // releases nothing twice.
    const auto found = sprites.find(id);
    if (found == sprites.end())
        return;
    // The size is read through the entry, so the release must come before the erase, which may
    // destroy the sprite.
    engine.release(spriteHeldBytes(found->second->getSize()));
    sprites.erase(found);
}

void BlockSpriteDesigner::chargeWalk(const VoxelSprite& sprite) { engine.charge(uint64_t(sprite.getVoxels().size())); }

// The template arguments give the result type first and then the parameters as the script passes
// them. The lambdas capture this, which stays valid because the engine is a member and the
// designer cannot be copied or moved.
void BlockSpriteDesigner::addScriptFuncs()
{
    engine.addFunc<void, std::string>(
        "debug", [](const std::string& text) { ScriptEngine::logScriptText(text, text.size()); });
    engine.addFunc<int, int, int, int>("vsp_new", [this](int sx, int sy, int sz) { return newSprite(sx, sy, sz); });
    engine.addFunc<int, int>("vsp_clone", [this](int id) { return cloneSprite(id); });
    // The pattern of the functions that change a whole sprite in place: look it up, charge its
    // voxels as steps, then change it. They reserve no memory, since the sprite keeps its size.
    engine.addFunc<void, int, RGBABytes>("vsp_fill", [this](int id, RGBABytes color) {
        if (VoxelSprite* sprite = spriteOrLog(id, "vsp_fill")) {
            chargeWalk(*sprite);
            sprite->fill(color);
        }
    });
    engine.addFunc<void, int, std::string>(
        "vsp_dump", [this](int id, const std::string& name) { dumpSprite(id, name); });
    engine.addFunc<void, int, int, int, int, RGBABytes>(
        "vsp_set_voxel", [this](int id, int x, int y, int z, RGBABytes color) { setVoxel(id, x, y, z, color); });
    engine.addFunc<RGBABytes, int, int, int, int>(
        "vsp_get_voxel", [this](int id, int x, int y, int z) { return getVoxel(id, x, y, z); });
    engine.addFunc<void, std::string, int>(
        "set_collision_mask", [this](const std::string& state, int id) { setCollisionMask(state, id); });
    engine.addFunc<void, std::string, int>(
        "set_frame_duration", [this](const std::string& stateName, int milliseconds) {
            // Makes the state at its first use, so a script may set the duration before it exports
            // a frame.
            if (BlockSprite* state = stateSprite(stateName, "set_frame_duration"))
                state->frameDuration = milliseconds;
        });
    engine.addFunc<void, std::string, std::unordered_map<std::string, int>>(
        "export_frame", [this](const std::string& state, const std::unordered_map<std::string, int>& maps) {
            exportFrame(state, maps);
        });
    engine.addFunc<int, std::string>(
        "vsp_from_assets", [this](const std::string& path) { return loadFromAssets(path); });
    engine.addFunc<void, int, std::unordered_map<int, int>>(
        "vsp_color_remap", [this](int id, const std::unordered_map<int, int>& map) {
            if (VoxelSprite* sprite = spriteOrLog(id, "vsp_color_remap")) {
                chargeWalk(*sprite);
                sprite->colorRemap(map);
            }
        });
    engine.addFunc<void, int, std::unordered_map<int, int>, int>(
        "vsp_color_remap_with_default", [this](int id, const std::unordered_map<int, int>& map, int defaultColor) {
            if (VoxelSprite* sprite = spriteOrLog(id, "vsp_color_remap_with_default")) {
                chargeWalk(*sprite);
                sprite->colorRemapWithDefault(map, defaultColor);
            }
        });
    engine.addFunc<void, int>("vsp_delete", [this](int id) { deleteSprite(id); });
    engine.addFunc<void, int, int, RGBABytes>("vsp_pluck_sides", [this](int id, int mask, RGBABytes color) {
        if (VoxelSprite* sprite = spriteOrLog(id, "vsp_pluck_sides")) {
            chargeWalk(*sprite);
            // The cast keeps the low eight bits of the script's number: 63 stays 63, 257 becomes
            // 1.
            sprite->pluckSides(static_cast<uint8_t>(mask), color);
        }
    });
    engine.addFunc<int, int, int, int, int, int, int, int>(
        "vsp_from_cropped", [this](int id, int x, int y, int z, int sx, int sy, int sz) {
            return fromCropped(id, { x, y, z }, { sx, sy, sz });
        });
    engine.addFunc<glm::ivec3, int>("vsp_get_size", [this](int id) { return getSize(id); });
    engine.addFunc<void, int, std::unordered_map<int, int>, RGBABytes>("vsp_fill_box",
        [this](int id, const std::unordered_map<int, int>& box, RGBABytes color) { fillBox(id, box, color); });
    engine.addFunc<void, int, int>("vsp_merge", [this](int id, int otherId) { merge(id, otherId); });
}

// Logs nothing, so that exportFrame can name the map in its own message. The pointer is borrowed:
// it outlives a rehash of the table, since the sprite lies behind a shared_ptr, but not the
// sprite's deletion.
VoxelSprite* BlockSpriteDesigner::findSprite(int id) const
{
    const auto found = sprites.find(id);
    return found != sprites.end() ? found->second.get() : nullptr;
}

VoxelSprite* BlockSpriteDesigner::spriteOrLog(int id, const char* function) const
{
    VoxelSprite* sprite = findSprite(id);
    if (!sprite)
        Log::error(formatString("$+() called with an invalid sprite ID.", function));
    return sprite;
}

BlockSprite* BlockSpriteDesigner::stateSprite(const std::string& stateName, const char* function)
{
    // A state that exists is returned before the limit is looked at, so a design with all 256
    // states can still add to them.
    if (const auto found = blockSprites.find(stateName); found != blockSprites.end() && found->second)
        return found->second.get();
    if (blockSprites.size() >= maxStates) {
        engine.fail(formatString("$+(): the design has made $+ states already, the most one design may make", function,
            blockSprites.size()));
        return nullptr;
    }
    // An empty BlockSprite stands in for the new one, so this counts the entry and the name before
    // either exists, and a refusal leaves no entry behind.
    if (!engine.reserve(stateHeldBytes(stateName, BlockSprite {})))
        return nullptr;
    // This reference is to the table's slot, but the pointer returned is to the object behind it,
    // which stays put when later states make the table rehash.
    std::shared_ptr<BlockSprite>& sprite = blockSprites[stateName];
    sprite = std::make_shared<BlockSprite>();
    return sprite.get();
}

void BlockSpriteDesigner::settleState(const std::string& stateName, const BlockSprite& state, size_t charged)
{
    // Runs after the change, when the real capacities can be read; the callers could only estimate
    // them beforehand. With 1000 bytes charged, 1200 held reserves 200 more and 800 held gives 200
    // back.
    const size_t held = stateHeldBytes(stateName, state);
    if (held > charged)
        engine.reserve(held - charged);
    else
        engine.release(charged - held);
}

int BlockSpriteDesigner::newSprite(int sx, int sy, int sz)
{
    const glm::ivec3 size(sx, sy, sz);
    if (!isValidDesignedSpriteSize(size)) {
        Log::error(
            formatString("vsp_new() called with an invalid size $+ (at most $+ voxels).", size, maxSpriteVolume));
        return 0;
    }
    // Reserved before the sprite is made, so no voxels are allocated for one the budget refuses.
    if (!reserveSprite(size))
        return 0;
    return insertSprite(std::make_shared<VoxelSprite>(size));
}

int BlockSpriteDesigner::cloneSprite(int id)
{
    const VoxelSprite* sprite = spriteOrLog(id, "vsp_clone");
    // The null test must come first, as the size is read through the pointer. reserveSprite also
    // charges the steps of the copy, so no chargeWalk is needed.
    if (!sprite || !reserveSprite(sprite->getSize()))
        return 0;
    return insertSprite(std::make_shared<VoxelSprite>(*sprite));
}

void BlockSpriteDesigner::dumpSprite(int id, const std::string& name)
{
    if (!isValidDumpName(name)) {
        Log::error(formatString("Invalid name passed to vsp_dump(): '$+'.", ScriptEngine::shownText(name)));
        return;
    }
    const VoxelSprite* sprite = spriteOrLog(id, "vsp_dump");
    if (!sprite)
        return;
    // A loop of dumps would fill the disk: a run writes a few dozen files, each byte a step.
    if (dumpsWritten >= maxDumpsPerRun) {
        // The name and the id have passed by now, so calls that would have been refused anyway are
        // not counted as left out.
        ++dumpsLeftOut;
        return;
    }
    engine.charge(sprite->encodedSize());
    // The file is written from an encoding of the whole sprite.
    if (engine.hasFailed() || !engine.reserveForCall(sprite->encodedSize()))
        return;
    // Counted before the write, so an attempt that fails on the disk still uses up one of the
    // run's dumps.
    ++dumpsWritten;
    std::error_code error;
    // Makes missing parent folders as well. A failure goes into error instead of being thrown, and
    // the write is attempted either way.
    std::filesystem::create_directories(dumpDir, error);
    sprite->writeToVSP(formatString("$+/$+", dumpDir, name));
}

void BlockSpriteDesigner::setVoxel(int id, int x, int y, int z, RGBABytes color)
{
    VoxelSprite* sprite = spriteOrLog(id, "vsp_set_voxel");
    if (!sprite)
        return;
    // The position comes straight from the script, so it is tested before at() indexes with it.
    if (!sprite->contains({ x, y, z })) {
        Log::error("vsp_set_voxel() called with an out-of-range position.");
        return;
    }
    sprite->at(x, y, z) = color;
}

RGBABytes BlockSpriteDesigner::getVoxel(int id, int x, int y, int z)
{
    const VoxelSprite* sprite = spriteOrLog(id, "vsp_get_voxel");
    // This and the range check below both return a value-initialised colour, which the script
    // cannot tell from a voxel that really has it; only the log shows the difference.
    if (!sprite)
        return {};
    if (!sprite->contains({ x, y, z })) {
        Log::error("vsp_get_voxel() called with an out-of-range position.");
        return {};
    }
    return sprite->at(x, y, z);
}

void BlockSpriteDesigner::setCollisionMask(const std::string& stateName, int id)
{
    // The state is made before the sprite is looked up, so a call with an invalid id still leaves
    // the state in the table.
    BlockSprite* state = stateSprite(stateName, "set_collision_mask");
    if (!state)
        return;
    const VoxelSprite* sprite = spriteOrLog(id, "set_collision_mask");
    if (!sprite)
        return;
    // The collision boxes are built from the mask after the script, outside its budget: a mask of
    // the block's own size keeps them few and cheap.
    if (sprite->getSize() != blockFrameSize) {
        const std::string reason = formatString("set_collision_mask(): the mask of state '$+' of '$+' is $+ voxels; "
                                                "a block's mask is $+.",
            ScriptEngine::shownText(stateName), pureName, sprite->getSize(), blockFrameSize);
        Log::error(reason);
        engine.fail(reason);
        return;
    }
    // The copy reuses the mask's voxels when they are room enough.
    const size_t charged = stateHeldBytes(stateName, *state);
    // An empty mask has room 0 and needs the whole block; replacing a mask of the same size finds
    // the room there and grows by 0. The comparison keeps the unsigned subtraction from wrapping.
    const size_t needed = voxelBytes(sprite->getSize()) + heapBlockBytes;
    const size_t room = heapBytes(state->collisionMask.getVoxels());
    const size_t growth = needed > room ? needed - room : 0;
    engine.charge(uint64_t(sprite->getVoxels().size()));
    if (!engine.reserve(growth))
        return;
    state->collisionMask = *sprite;
    // charged + growth is what stands on the books for this state now; passing charged alone would
    // count the growth twice.
    settleState(stateName, *state, charged + growth);
}

void BlockSpriteDesigner::exportFrame(const std::string& stateName, const std::unordered_map<std::string, int>& maps)
{
    BlockSprite* const exported = stateSprite(stateName, "export_frame");
    if (!exported)
        return;
    BlockSprite& state = *exported;
    // Past the most frames a block's art may have, the load would stop without naming the script.
    if (state.frames.size() >= BlockSprite::maxFrames) {
        engine.fail(formatString("export_frame(): state '$+' of '$+' has $+ frames already, the most a block has",
            ScriptEngine::shownText(stateName), pureName, BlockSprite::maxFrames));
        return;
    }
    // Must be measured before addFrame, or settleState would compare the grown state with itself.
    const size_t charged = stateHeldBytes(stateName, state);
    const size_t growth = frameGrowthBytes(state);
    if (!engine.reserve(growth))
        return;
    // frameGrowthBytes has reserved four maps of blockFrameSize for the new frame, which is why
    // the copies below reserve nothing more.
    state.addFrame();
    settleState(stateName, state, charged + growth);
    // Taken only after addFrame, because a list that grows moves its frames and an earlier
    // reference would dangle.
    BlockSprite::Frame& frame = state.frames.back();
    if (!maps.contains("colormap")) {
        Log::warn(formatString("export_frame(): frame added to state '$+' of '$+' without a colormap.",
            ScriptEngine::shownText(stateName), pureName));
    }
    // The table has no fixed order. An invalid id or unknown name skips that map alone, while a
    // wrong size ends the call, with the frame already added and perhaps some of its maps copied.
    for (const auto& [mapName, id] : maps) {
        const VoxelSprite* sprite = findSprite(id);
        if (!sprite) {
            Log::error(formatString(
                "export_frame(): received map '$+' with invalid sprite ID.", ScriptEngine::shownText(mapName)));
            continue;
        }
        VoxelSprite* target = exportedFrameMap(frame, mapName);
        if (!target) {
            Log::error(
                formatString("export_frame(): received unknown map name '$+'.", ScriptEngine::shownText(mapName)));
            continue;
        }
        // Everything that reads a frame reads blockFrameSize voxels from each of its maps.
        if (sprite->getSize() != blockFrameSize) {
            const std::string reason
                = formatString("export_frame(): the $+ of state '$+' of '$+' is $+ voxels; a block's "
                               "maps are $+.",
                    ScriptEngine::shownText(mapName), ScriptEngine::shownText(stateName), pureName, sprite->getSize(),
                    blockFrameSize);
            Log::error(reason);
            engine.fail(reason);
            return;
        }
        // Into the frame's own voxels, which are already counted.
        engine.charge(uint64_t(sprite->getVoxels().size()));
        *target = *sprite;
    }
}

int BlockSpriteDesigner::loadFromAssets(const std::string& path)
{
    const std::string fullPath = formatString("$+/$+", envVars.assetsDir, path);
    auto sprite = std::make_shared<VoxelSprite>();
    // The path is tested first and || stops there, so a path that leaves the assets folder is not
    // opened.
    if (!ScriptEngine::staysInFolder(path) || !sprite->loadFromVSP(fullPath)) {
        Log::error(
            formatString("Failed to load VSP file requested by script: '$+'.", ScriptEngine::shownText(fullPath)));
        return 0;
    }
    // The size is known only once the file is read, so the budgets are charged here, after
    // loading, and not before as in newSprite.
    return addSprite(std::move(sprite));
}

int BlockSpriteDesigner::fromCropped(int id, glm::ivec3 offset, glm::ivec3 size)
{
    const VoxelSprite* sprite = spriteOrLog(id, "vsp_from_cropped");
    if (!sprite)
        return 0;
    // With negative sizes refused here, the loop below needs to test only the near edge and the
    // far edge of each axis.
    if (!isValidDesignedSpriteSize(size)) {
        Log::error(formatString(
            "vsp_from_cropped() called with an invalid size $+ (at most $+ voxels).", size, maxSpriteVolume));
        return 0;
    }
    // In 64 bits, so that scripted offsets and sizes cannot wrap past the check.
    const glm::ivec3 spriteSize = sprite->getSize();
    for (int axis = 0; axis < 3; ++axis) {
        // The box may touch the far face: on an axis of 16, offset 12 with size 4 ends at 16 and
        // passes, offset 13 ends at 17 and is refused.
        if (offset[axis] < 0 || int64_t(offset[axis]) + size[axis] > spriteSize[axis]) {
            Log::error(formatString("vsp_from_cropped() called with a box at $+ of size $+ outside the sprite's $+.",
                offset, size, spriteSize));
            return 0;
        }
    }
    if (!reserveSprite(size))
        return 0;
    return insertSprite(sprite->cropped(offset, size));
}

glm::ivec3 BlockSpriteDesigner::getSize(int id)
{
    const VoxelSprite* sprite = spriteOrLog(id, "vsp_get_size");
    // An invalid id gives the same zero size as a sprite without voxels, apart from the log line.
    return sprite ? sprite->getSize() : glm::ivec3(0);
}

void BlockSpriteDesigner::fillBox(int id, const std::unordered_map<int, int>& box, RGBABytes color)
{
    // All keys are checked before anything is charged or painted, so one bad side leaves the
    // sprite unchanged whatever the table's order.
    for (const auto& [side, value] : box) {
        if (side < 0 || side > 5) {
            engine.fail(formatString("vsp_fill_box(): side $+ is not 0 to 5", side));
            return;
        }
    }
    VoxelSprite* sprite = spriteOrLog(id, "vsp_fill_box");
    if (!sprite)
        return;
    // A side the table leaves out is the sprite's own face, and the box is clipped to the sprite.
    chargeWalk(*sprite);
    const glm::ivec3 size = sprite->getSize();
    BoundingBox<int> clipped { glm::ivec3(0), size };
    for (const auto& [side, value] : box) {
        const Side face { side };
        // On an axis of 16, a value of 20 becomes 16 and -3 becomes 0. A positive side moves max,
        // which starts one past the last voxel, and a negative side moves min.
        const int coordinate = std::clamp(value, 0, size[face.axis()]);
        (face.isPositive() ? clipped.max : clipped.min)[face.axis()] = coordinate;
    }
    sprite->fillBox(clipped, color);
}

void BlockSpriteDesigner::merge(int id, int otherId)
{
    VoxelSprite* sprite = spriteOrLog(id, "vsp_merge");
    if (!sprite)
        return;
    const VoxelSprite* other = spriteOrLog(otherId, "vsp_merge");
    if (!other)
        return;
    if (other->getSize() != sprite->getSize()) {
        engine.fail(formatString("vsp_merge(): the sprites are $+ and $+ voxels; they must be of one size",
            sprite->getSize(), other->getSize()));
        return;
    }
    // The sizes are equal by now, so the voxel count of either sprite is the length of the walk.
    chargeWalk(*sprite);
    sprite->merge(*other);
}

} // namespace quarrytide
