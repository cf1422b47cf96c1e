#pragma once
// One generated asset tree shared by the tests of a suite that only read it: written into a
// temporary directory before the suite's first test and removed after its last.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "AssetFamilies.h"
#include "foundation/Bitmap.h"
#include "support/TempDir.h"

namespace quarrytide {

class GeneratedTree : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = new TempDir();
        error = new std::string(generateAssets(directory->path() / "assets"));
    }
    static void TearDownTestSuite()
    {
        delete error;
        delete directory;
    }
    static std::filesystem::path root() { return directory->path() / "assets"; }

    static void expectImage(const std::string& relativePath, int width, int height)
    {
        SCOPED_TRACE(relativePath);
        const std::optional<Bitmap> image = Bitmap::fromFile((root() / relativePath).string());
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->getSize(), glm::uvec2(width, height));
    }

    static std::optional<Bitmap> image(const std::string& relativePath)
    {
        return Bitmap::fromFile((root() / relativePath).string());
    }

    static inline TempDir* directory = nullptr;
    static inline std::string* error = nullptr;
};

} // namespace quarrytide
