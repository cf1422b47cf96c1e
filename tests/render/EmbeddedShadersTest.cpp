// The embedded SPIR-V modules: exported from the engine library under their fixed names, each a
// SPIR-V 1.0 module with one entry point "main" of its stage and no debug names.
#include "render/EmbeddedShaders.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
struct ModuleFacts {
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

ModuleFacts readModule(const uint32_t* words, size_t count)
{
    ModuleFacts facts;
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
        at += length;
    }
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
    ASSERT_EQ(names.size(), 13u);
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

} // namespace quarrytide
