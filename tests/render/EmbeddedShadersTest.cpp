// The embedded SPIR-V modules: exported from the engine library under their fixed names, each a
// SPIR-V 1.0 module with one entry point "main" of its stage and no debug names.
#include "render/EmbeddedShaders.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
struct ModuleFacts {
    std::set<std::pair<uint32_t, uint32_t>> bindings; // (set, binding) of every resource
    bool pushConstants = false;
    std::vector<uint32_t> executionModels;
    std::vector<std::string> entryNames;
    int debugNames = 0;
    std::vector<uint32_t> localSize;
};

constexpr uint32_t opName = 5;
constexpr uint32_t opMemberName = 6;
constexpr uint32_t opEntryPoint = 15;
constexpr uint32_t opExecutionMode = 16;
constexpr uint32_t executionModeLocalSize = 17;
constexpr uint32_t opVariable = 59;
constexpr uint32_t opDecorate = 71;
constexpr uint32_t decorationBinding = 33;
constexpr uint32_t decorationDescriptorSet = 34;
constexpr uint32_t storagePushConstant = 9;

ModuleFacts readModule(const uint32_t* words, size_t count)
{
    ModuleFacts facts;
    std::map<uint32_t, uint32_t> sets;
    std::map<uint32_t, uint32_t> bindings;
    for (size_t at = 5; at < count;) {
        const uint32_t length = words[at] >> 16;
        const uint32_t opcode = words[at] & 0xFFFF;
        if (length == 0 || at + length > count) {
            ADD_FAILURE() << "instruction runs past the module at word " << at;
            return facts;
        }
        if (opcode == opName || opcode == opMemberName)
            ++facts.debugNames;
        if (opcode == opEntryPoint) {
            facts.executionModels.push_back(words[at + 1]);
            facts.entryNames.emplace_back(reinterpret_cast<const char*>(words + at + 3));
        }
        if (opcode == opExecutionMode && words[at + 2] == executionModeLocalSize)
            facts.localSize.assign(words + at + 3, words + at + 6);
        if (opcode == opDecorate && words[at + 2] == decorationDescriptorSet)
            sets[words[at + 1]] = words[at + 3];
        if (opcode == opDecorate && words[at + 2] == decorationBinding)
            bindings[words[at + 1]] = words[at + 3];
        if (opcode == opVariable && words[at + 3] == storagePushConstant)
            facts.pushConstants = true;
        at += length;
    }
    for (const auto& [target, set] : sets)
        facts.bindings.emplace(set, bindings[target]);
    return facts;
}
} // namespace

TEST(EmbeddedShaders, TheLibraryExportsEveryModuleAsSpirv10WithOneMainEntryPoint)
{
    const std::vector<std::string> names = {
#define QUARRYTIDE_NAME(name) #name,
        QUARRYTIDE_EMBEDDED_SHADERS(QUARRYTIDE_NAME)
#undef QUARRYTIDE_NAME
    };
    ASSERT_EQ(names.size(), 20u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto* words = static_cast<const uint32_t*>(dlsym(RTLD_DEFAULT, ("spirv_" + name).c_str()));
        const auto* size = static_cast<const uint64_t*>(dlsym(RTLD_DEFAULT, ("spirv_size_" + name).c_str()));
        ASSERT_NE(words, nullptr);
        ASSERT_NE(size, nullptr);
        ASSERT_GT(*size, 20u);
        ASSERT_EQ(*size % 4, 0u);
        EXPECT_EQ(words[0], 0x07230203u) << "magic";
        EXPECT_EQ(words[1], 0x00010000u) << "version 1.0";
        const ModuleFacts facts = readModule(words, *size / 4);
        EXPECT_EQ(facts.entryNames, std::vector<std::string> { "main" });
        const uint32_t model = name.starts_with("vert") ? 0 : name.starts_with("frag") ? 4 : 5;
        EXPECT_EQ(facts.executionModels, std::vector<uint32_t> { model });
        EXPECT_EQ(facts.debugNames, 0);
        if (model == 5) {
            EXPECT_EQ(facts.localSize, (std::vector<uint32_t> { 64, 1, 1 }));
        }
    }
    // The declarations and the exported data are the same objects.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "spirv_comp_svoUpdate"), static_cast<const void*>(spirv_comp_svoUpdate));
}

TEST(EmbeddedShaders, EveryModuleDeclaresTheResourcesOfItsStage)
{
    using Bindings = std::set<std::pair<uint32_t, uint32_t>>;
    const Bindings frame = { { 0, 0 } };
    const std::tuple<const uint32_t*, uint64_t, Bindings, bool> cases[] = {
        { spirv_vert_gui, spirv_size_vert_gui, {}, true },
        { spirv_frag_gui, spirv_size_frag_gui, { { 0, 0 } }, false },
        // Binding 2 of set 0: the box of the sun's lit blocks.
        { spirv_vert_combine, spirv_size_vert_combine, { { 0, 0 }, { 0, 2 } }, false },
        // Set 2: the god rays' far taps, gathered at half the render extent.
        { spirv_frag_combine, spirv_size_frag_combine,
            { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 1, 4 }, { 1, 5 }, { 2, 0 } }, false },
        { spirv_vert_fxaa, spirv_size_vert_fxaa, {}, false },
        { spirv_frag_fxaa, spirv_size_frag_fxaa, { { 0, 0 } }, false },
        { spirv_vert_light, spirv_size_vert_light, { { 0, 0 }, { 4, 0 } }, false },
        // The shadow ray reads the block leaf table too (binding 2 of set 1).
        { spirv_frag_light, spirv_size_frag_light, { { 0, 0 }, { 1, 0 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 3, 0 } },
            false },
        { spirv_vert_particles, spirv_size_vert_particles, { { 0, 0 }, { 1, 0 } }, false },
        { spirv_frag_particles, spirv_size_frag_particles, {}, false },
        { spirv_vert_model, spirv_size_vert_model, { { 0, 0 }, { 1, 0 } }, true },
        { spirv_frag_model, spirv_size_frag_model, { { 0, 0 }, { 1, 0 } }, true },
        // The octree: the vertex shader descends to the camera's leaf once for every pixel; the
        // carried light's shadow ray toward the sky reads the block leaf table, the terrain's
        // record and the palette too.
        { spirv_vert_terrain, spirv_size_vert_terrain, { { 0, 0 }, { 1, 0 }, { 1, 2 }, { 2, 0 }, { 3, 0 } }, false },
        // Binding 2 of set 1: the block leaf table beside the octree.
        { spirv_frag_terrain, spirv_size_frag_terrain,
            { { 0, 0 }, { 1, 0 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 2 }, { 3, 0 } }, false },
        // Set 4: the beams' start distances, read off the reference path; set 5: the held hits.
        { spirv_frag_terrain_beams, spirv_size_frag_terrain_beams,
            { { 0, 0 }, { 1, 0 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 2 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 5, 1 } },
            false },
        // Binding 1 of sets 1 and 3: the octree's and the palette's buffer addresses; binding 3 of
        // set 1: the block leaf table's.
        { spirv_frag_terrain_addresses, spirv_size_frag_terrain_addresses,
            { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 2, 0 }, { 2, 1 }, { 2, 2 }, { 3, 0 }, { 3, 1 } },
            false },
        { spirv_frag_terrain_beams_addresses, spirv_size_frag_terrain_beams_addresses,
            { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 2, 0 }, { 2, 1 }, { 2, 2 }, { 3, 0 }, { 3, 1 },
                { 4, 0 }, { 5, 0 }, { 5, 1 } },
            false },
        { spirv_comp_svoUpdate, spirv_size_comp_svoUpdate, { { 0, 0 }, { 1, 0 } }, true },
        // Set 3: the light and position targets' words; the sampled light and position targets are
        // not read.
        { spirv_frag_combine_words, spirv_size_frag_combine_words,
            { { 1, 0 }, { 1, 2 }, { 1, 3 }, { 1, 5 }, { 2, 0 }, { 3, 0 }, { 3, 1 } }, false },
        // The beam pass: the frame record, the octree, the palette and the frame before's beams,
        // with the hint's push constants.
        { spirv_frag_beam, spirv_size_frag_beam, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } }, true },
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(index);
        const auto& [words, size, expectedBindings, pushConstants] = cases[index];
        const ModuleFacts facts = readModule(words, size / 4);
        EXPECT_EQ(facts.bindings, expectedBindings);
        EXPECT_EQ(facts.pushConstants, pushConstants);
    }
}

} // namespace quarrytide
