/*
 * Declares the embedded shader modules from a single list, so a name added there gets both its
 * words and its length declared. The list is a macro that applies whatever macro it is handed to
 * each name, and it stays defined so that including code can expand it for its own per-shader work
 * in the same order. The declarations have C linkage, so the linker looks for the plain names
 * without the namespace.
 */
#pragma once
// The SPIR-V modules compiled from src/render/shaders at build time, exported from the engine
// library as spirv_<name> (the words) and spirv_size_<name> (their length in bytes).

#include <cstdint>

// The modules in their order of creation: X(name) for each.
#define QUARRYTIDE_EMBEDDED_SHADERS(X)                                                                                 \
    X(vert_gui)                                                                                                        \
    X(frag_gui)                                                                                                        \
    X(vert_combine)                                                                                                    \
    X(frag_combine)                                                                                                    \
    X(vert_fxaa)                                                                                                       \
    X(frag_fxaa)                                                                                                       \
    X(vert_light)                                                                                                      \
    X(frag_light)                                                                                                      \
    X(vert_particles)                                                                                                  \
    X(frag_particles)                                                                                                  \
    X(vert_model)                                                                                                      \
    X(frag_model)                                                                                                      \
    X(vert_terrain)                                                                                                    \
    X(frag_terrain)                                                                                                    \
    X(comp_svoUpdate)                                                                                                  \
    X(frag_beam)                                                                                                       \
    X(frag_terrain_beams)                                                                                              \
    X(frag_terrain_addresses)                                                                                          \
    X(frag_terrain_beams_addresses)                                                                                    \
    X(frag_combine_words)

namespace quarrytide {

extern "C" {
// For vert_gui this pastes together spirv_vert_gui and spirv_size_vert_gui. The array is declared
// without a bound, so sizeof cannot be used on it and the length has to come from the second
// symbol. That length is in bytes while the array holds 32-bit words: a size of 1200 means 300
// words. Without extern these lines would be definitions lacking initializers instead of
// references to the exported data.
#define QUARRYTIDE_DECLARE_SHADER(name)                                                                                \
    extern const uint32_t spirv_##name[];                                                                              \
    extern const uint64_t spirv_size_##name;
// Expands to two declarations for each listed name, 40 for the 20 modules. A listed name that is
// used but has no exported symbol fails at link time, not here.
QUARRYTIDE_EMBEDDED_SHADERS(QUARRYTIDE_DECLARE_SHADER)
#undef QUARRYTIDE_DECLARE_SHADER
}

} // namespace quarrytide
