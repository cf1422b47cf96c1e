/*
 * Expands the sound list twice, into the global objects and into the array of their addresses, so
 * both keep one order; lookup by name uses a separate table.
 */
#include "foundation/Sound.h"

#include <utility>

namespace quarrytide {

Sound Sound::NONE;
#define QUARRYTIDE_DEFINE_SOUND(identifier) Sound Sound::identifier { #identifier };
QUARRYTIDE_NAMED_SOUNDS(QUARRYTIDE_DEFINE_SOUND)
#undef QUARRYTIDE_DEFINE_SOUND

#define QUARRYTIDE_LIST_SOUND(identifier) &Sound::identifier,
const std::array<Sound*, 60> Sound::namedSounds { QUARRYTIDE_NAMED_SOUNDS(QUARRYTIDE_LIST_SOUND) };
#undef QUARRYTIDE_LIST_SOUND

std::unordered_map<std::string, Sound*> Sound::soundTable;

Sound::Sound() = default;

Sound::Sound(std::string name)
    : name(std::move(name))
{
}

Sound::~Sound() = default;

bool Sound::isNone() const { return this == &NONE; }

Sound& Sound::byName(const std::string& name)
{
    // Unlike operator[], find adds no null entry for an unknown name.
    const auto found = soundTable.find(name);
    if (found == soundTable.end())
        return NONE;
    return *found->second;
}

} // namespace quarrytide
