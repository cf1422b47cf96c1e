/*
 * Keeps the effect clock as an atomic function pointer, so that threads can read the time without
 * a lock while another replaces it.
 */
#include "blocks/BlockEffect.h"

#include <atomic>

#include "foundation/SdlFunctions.h"

namespace quarrytide {

namespace {
uint32_t sdlTicks() { return static_cast<uint32_t>(sdl::SDL_GetTicks()); }

std::atomic<EffectClock> currentClock { &sdlTicks };
} // namespace

uint32_t effectClockMs() { return currentClock.load(std::memory_order_relaxed)(); }

void setEffectClock(EffectClock clock) { currentClock.store(clock ? clock : &sdlTicks); }

} // namespace quarrytide
