#pragma once
// Runs the design script of one block kind: the script builds voxel sprites, held here by
// integer id, and exports copies of them as the frames and collision masks of one BlockSprite
// per state name, which the sprite loader then takes with tryGetSprite. Sprite ids come from one
// counter that starts at 1 and only grows, so 0 never names a sprite. The script finds the
// functions that addScriptFuncs registers, the engine's own globals and BLOCK_PURE_NAME.
//
// A script that fails to compile or raises a Lua error stops the program; the script functions
// log what is wrong with their arguments and go on. The script runs under the engine's budget:
// everything its calls make counts against the memory budget (the sprites it holds with their
// entries, each state's exported art with its frames, masks and name, and what a call holds
// while it runs), and every voxel a sprite function makes, copies or walks, and every byte
// vsp_dump writes, against the step budget; a design makes at most maxStates states. Past either
// limit the script fails naming the function. A run writes at most maxDumpsPerRun dumps; the rest
// are counted in one warning. A map
// exported at another size than blockFrameSize, a frame past the most a block has, a box side
// other than 0 to 5 and a merge of sprites of two sizes fail the script, with the function named.
// Used by one thread within one load; the count of runs (takeRunTally) is the process's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "blocks/BlockSprite.h"
#include "blocks/IBlockSpriteDesigner.h"
#include "blocks/ScriptEngine.h"

namespace quarrytide {

class BlockSpriteDesigner : public IBlockSpriteDesigner {
public:
    // The largest sprite a script may make, in voxels.
    static constexpr int64_t maxSpriteVolume = int64_t(1) << 24;
    // The files one run may write with vsp_dump.
    static constexpr int maxDumpsPerRun = 32;
    // The states one design may make: the game's own make at most 32.
    static constexpr size_t maxStates = 256;
    // The scripts the one line of logRunTally names at most.
    static constexpr size_t maxTroubledNamed = 8;

    // The design runs of the process since the last look: how many scripts ran, and the paths of
    // those whose run failed or logged a warning or an error.
    struct RunTally {
        uint32_t scripts = 0;
        std::vector<std::string> troubled;
    };
    // The runs counted since the last call, which starts the count again. Any thread.
    static RunTally takeRunTally();
    // Takes the count and logs it as one line, "Ran N block sprite design scripts." (naming those
    // that logged warnings or errors), when any script ran. Loading calls it once every kind's
    // art is made.
    static void logRunTally();

    explicit BlockSpriteDesigner(std::string pureName);
    ~BlockSpriteDesigner() override;
    BlockSpriteDesigner(const BlockSpriteDesigner&) = delete;
    BlockSpriteDesigner& operator=(const BlockSpriteDesigner&) = delete;

    // Runs the design script when something exists at its path; nothing happens otherwise.
    void execute() override;
    // The kind's own script "<assets>/blocksprites/<pure>/<pure>Design.lua" always wins; only
    // without it is "<assets>/spritegen/<name>" run.
    void useFallbackScript(const std::string& name) override;
    // The sprite the script exported for the state, shared; null when it exported none.
    std::shared_ptr<BlockSprite> tryGetSprite(const std::string& stateName) override;
    // 0 when the sprite does not fit the script's memory budget (the script then fails).
    int addSprite(std::shared_ptr<VoxelSprite> sprite) override;
    // Registers the script functions in the engine.
    void addScriptFuncs();

    IScriptEngine& getScriptEngine() override { return engine; }
    ScriptEngine& getEngine() { return engine; }
    const std::string& getScriptPath() const { return scriptPath; }
    const std::string& getDumpDir() const { return dumpDir; }

private:
    // Counts a sprite of the size about to be made against the budgets: false when it does not fit.
    bool reserveSprite(glm::ivec3 size);
    int insertSprite(std::shared_ptr<VoxelSprite> sprite);
    void deleteSprite(int id);
    // Counts a walk over every voxel of the sprite as steps.
    void chargeWalk(const VoxelSprite& sprite);
    VoxelSprite* findSprite(int id) const;
    // The sprite under id, or null after logging "<function>() called with an invalid sprite ID.".
    VoxelSprite* spriteOrLog(int id, const char* function) const;
    // The state's art, made (and counted against the memory budget) at its first use; null, with
    // the run failed naming the function, past maxStates or the budget.
    BlockSprite* stateSprite(const std::string& stateName, const char* function);
    // Brings the bytes counted for the state from charged to what it holds.
    void settleState(const std::string& stateName, const BlockSprite& state, size_t charged);
    int newSprite(int sx, int sy, int sz);
    int cloneSprite(int id);
    void dumpSprite(int id, const std::string& name);
    void setVoxel(int id, int x, int y, int z, RGBABytes color);
    RGBABytes getVoxel(int id, int x, int y, int z);
    void setCollisionMask(const std::string& stateName, int id);
    void exportFrame(const std::string& stateName, const std::unordered_map<std::string, int>& maps);
    int loadFromAssets(const std::string& path);
    int fromCropped(int id, glm::ivec3 offset, glm::ivec3 size);
    glm::ivec3 getSize(int id);
    void fillBox(int id, const std::unordered_map<int, int>& box, RGBABytes color);
    void merge(int id, int otherId);
    // Counts a finished run of the script, troubled when it failed or logged a problem.
    static void countRun(const std::string& path, bool troubled);

    std::string blockDir;
    std::string scriptPath;
    std::string dumpDir;
    std::string pureName;
    int nextSpriteId = 1;
    int dumpsWritten = 0;
    uint64_t dumpsLeftOut = 0;
    std::unordered_map<int, std::shared_ptr<VoxelSprite>> sprites;
    std::unordered_map<std::string, std::shared_ptr<BlockSprite>> blockSprites;
    // Last, so that it goes first: the Lua state closes while the tables it reaches still exist.
    ScriptEngine engine;
};

} // namespace quarrytide
