#pragma once
// One named sound effect: a WAV file of the assets held in an OpenAL buffer. The set is fixed:
// the named globals below plus the silent Sound::NONE. Game objects hold references to them, and
// the server names a sound by its name, which Sound::byName resolves on the client.

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <unordered_map>

#include <glm/vec3.hpp>

namespace quarrytide {

// The named sounds in load order; each global's name is its identifier.
#define QUARRYTIDE_NAMED_SOUNDS(X)                                                                                     \
    X(fire)                                                                                                            \
    X(macerator)                                                                                                       \
    X(combustion)                                                                                                      \
    X(chemicalReactor)                                                                                                 \
    X(pickaxe)                                                                                                         \
    X(chisel)                                                                                                          \
    X(axe)                                                                                                             \
    X(dirtDigging)                                                                                                     \
    X(leavesDigging)                                                                                                   \
    X(leavesBreaking)                                                                                                  \
    X(drill)                                                                                                           \
    X(rockBreak)                                                                                                       \
    X(motor)                                                                                                           \
    X(chemicalReactorOverheated)                                                                                       \
    X(incinerate)                                                                                                      \
    X(placingStone)                                                                                                    \
    X(placingDust)                                                                                                     \
    X(breakingDust)                                                                                                    \
    X(collect)                                                                                                         \
    X(placingGlass)                                                                                                    \
    X(breakingGlass)                                                                                                   \
    X(clay)                                                                                                            \
    X(grassFootsteps1)                                                                                                 \
    X(grassFootsteps2)                                                                                                 \
    X(grassFootsteps3)                                                                                                 \
    X(fallingOnGrass)                                                                                                  \
    X(paint)                                                                                                           \
    X(stoneFootsteps1)                                                                                                 \
    X(stoneFootsteps2)                                                                                                 \
    X(dustFootsteps1)                                                                                                  \
    X(dustFootsteps2)                                                                                                  \
    X(dustFootsteps3)                                                                                                  \
    X(fallOnDust)                                                                                                      \
    X(woodFootsteps1)                                                                                                  \
    X(woodFootsteps2)                                                                                                  \
    X(woodFootsteps3)                                                                                                  \
    X(woodKnock)                                                                                                       \
    X(logBreak)                                                                                                        \
    X(woodBreak)                                                                                                       \
    X(metalFootsteps1)                                                                                                 \
    X(fallingOnMetal)                                                                                                  \
    X(placingMetal)                                                                                                    \
    X(breakingMetal)                                                                                                   \
    X(glassFootsteps1)                                                                                                 \
    X(fallingOnGlass)                                                                                                  \
    X(uraniumRefinery)                                                                                                 \
    X(nuclearReactor)                                                                                                  \
    X(meltdown)                                                                                                        \
    X(explosion)                                                                                                       \
    X(waterIn)                                                                                                         \
    X(waterOut)                                                                                                        \
    X(oilIn)                                                                                                           \
    X(oilOut)                                                                                                          \
    X(buttonClick)                                                                                                     \
    X(itemClick)                                                                                                       \
    X(crateItemDrop)                                                                                                   \
    X(construct)                                                                                                       \
    X(pageFlip)                                                                                                        \
    X(switchFlip)                                                                                                      \
    X(select)

class Sound {
public:
    // The OpenAL buffer; 0 until loaded, and a sound without a buffer is silent.
    uint32_t buffer = 0;
    // The file name without extension, and the key of the sound table.
    std::string name;

    Sound();
    explicit Sound(std::string name);
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound();

    // Loads "<assets>/sounds/<name>.wav" into a new buffer and enters the sound into the table.
    // Any failure stops the program. Without a current OpenAL context the file is still read and
    // checked, but the buffer stays 0.
    void load();

    // Reads a WAV header from the start of `file`. True with the stream at the first sample
    // byte; false after logging why.
    static bool loadHeader(
        std::istream& file, uint16_t& channels, int32_t& sampleRate, uint16_t& bitsPerSample, int32_t& dataSize);

    bool isNone() const;
    // Plays the sound once at the listener, at full gain and pitch 1.
    void play();
    // Plays the sound once at a world position.
    void play(glm::vec3 position, glm::vec3 velocity, float pitch, float gain);

    // The loaded sound of that name, or NONE.
    static Sound& byName(const std::string& name);

    // The absence of a sound: no name, never loaded, silent.
    static Sound NONE;
#define QUARRYTIDE_DECLARE_SOUND(identifier) static Sound identifier;
    QUARRYTIDE_NAMED_SOUNDS(QUARRYTIDE_DECLARE_SOUND)
#undef QUARRYTIDE_DECLARE_SOUND

    // Every named sound in load order.
    static const std::array<Sound*, 60> namedSounds;
    // The loaded sounds by name (not owning); filled by load.
    static std::unordered_map<std::string, Sound*> soundTable;
};

}  // namespace quarrytide
