/*
 * Turns one list of identifiers into a fixed set of global sound objects that other code refers to
 * by address. The list macro takes another macro as its argument: the class body expands it into
 * static declarations, and Sound.cpp expands it into the definitions and the array of pointers, so
 * the three agree in names and order. Each named object starts with its name and no buffer. Lookup
 * by name goes through the sound table, which starts empty, so byName gives NONE for any name
 * until an entry for it has been added.
 */
#pragma once
// One named sound effect, as the simulation names it: a name and the id of the buffer that the
// client's audio layer loaded for it (src/audio/SoundPlayback.h). The set is fixed: the named
// globals below plus the silent Sound::NONE. Game objects hold references to them, and the server
// names a sound by its name, which Sound::byName resolves on the client. Nothing here touches
// the audio device, so a server and the developer tool hold the same handles without one.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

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

// A sound's identity is its address, not its content: isNone compares pointers, and the table and
// namedSounds hold pointers. A new sound needs an entry in the list and a larger size in both the
// declaration and the definition of namedSounds. The list has 60 entries for 60 elements; a 61st
// would not compile, while with 59 the last element would be a null pointer. The members are
// public and nothing here locks them or the table, so a change made while another thread reads
// needs synchronising by the caller.
class Sound {
public:
    // The audio layer's buffer id; 0 until loaded, and a sound without a buffer is silent.
    uint32_t buffer = 0;
    // The file name without extension, and the key of the sound table.
    std::string name;

    // Leaves the name empty and the buffer 0, which is how NONE is built. Another object made this
    // way would still not count as NONE, since isNone looks at the address.
    Sound();
    // Sets the name only; the object is not entered in the sound table. Being explicit, it keeps a
    // string from quietly becoming a temporary Sound where a const reference is expected.
    explicit Sound(std::string name);
    // A copy would have its own address and buffer: an id stored later in the original would not
    // reach it, and a copy of NONE would answer false to isNone. This also leaves the class
    // without a move constructor. Callers of byName must therefore bind the result to a reference,
    // as a plain auto variable would ask for a copy and not compile.
    Sound(const Sound&) = delete;
    // Assignment would also replace the name, while the table went on listing the object under its
    // old key.
    Sound& operator=(const Sound&) = delete;
    // Frees the name but does nothing with the buffer id, which is a plain number here, and does
    // not take the object out of the sound table.
    ~Sound();

    // True for the one NONE object only. It does not tell whether a sound can be heard:
    // Sound::fire with buffer 0 still gives false, whereas byName("fire") gives NONE, and so true,
    // while the table has no such entry.
    bool isNone() const;
    // The loaded sound of that name, or NONE.
    static Sound& byName(const std::string& name);

    // The absence of a sound: no name, never loaded, silent.
    static Sound NONE;
// An entry X(fire) becomes "static Sound fire;". A static member may have the type of the class
// still being defined, because this only declares it.
#define QUARRYTIDE_DECLARE_SOUND(identifier) static Sound identifier;
    // The list puts no separators between entries, so the macro passed in brings its own: a
    // semicolon here, a comma in the pointer array. Each entry must be a valid identifier that no
    // other member uses, so a second "name" or "buffer" would clash. Renaming an entry also
    // changes the string stored in its object.
    QUARRYTIDE_NAMED_SOUNDS(QUARRYTIDE_DECLARE_SOUND)
#undef QUARRYTIDE_DECLARE_SOUND

    // Every named sound in load order.
    static const std::array<Sound*, 60> namedSounds;
    // The loaded sounds by name (not owning); filled by loadSound.
    static std::unordered_map<std::string, Sound*> soundTable;
};

} // namespace quarrytide
