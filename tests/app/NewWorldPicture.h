#pragma once
// The first picture of a new survival world in the client's end-to-end runs.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "app/ClientRunChecks.h"
#include "app/ScreenUser.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "render/FrameLoop.h"
#include "support/Screenshots.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

// A new player starts standing on the highest solid block of the column (0, 0), on or above the
// survival generator's ground there, not inside it. Passes run, holding the player where it
// started and looking level, until a screenshot shows sky above and terrain below with no missing
// art, for at most `limit`. A failure keeps the last picture at `kept`.
inline void expectSkyAboveTerrain(ScreenUser& user, FrameLoop& frames, WorldDisplay& shown, std::chrono::minutes limit,
    const std::filesystem::path& kept)
{
    auto* const generator
        = dynamic_cast<SurvivalWorldGenerator*>(dynamic_cast<SinglePlayerWorld&>(*shown.getWorld()).getGenerator());
    ASSERT_NE(generator, nullptr);
    const TerrainGenerator::Cell column = generator->terrainGenerator.getCell(0, 0);
    const glm::dvec3 start = shown.getPlayer()->position;
    EXPECT_EQ(start.x, 0.5);
    EXPECT_EQ(start.y, 0.5);
    EXPECT_GE(start.z, column.height + 1.0) << "the new player starts on the ground, not inside it";
    const auto holdWhereItStarted = [&] {
        shown.getPlayer()->position = start;
        shown.getPlayer()->velocity = {};
        shown.getPlayer()->pitch = 0.0f;
    };
    const auto looksLikeSky = [](glm::vec3 colour) { return colour.b > colour.r && colour.b > 100.0f; };
    bool seen = false;
    std::optional<Bitmap> shot;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        holdWhereItStarted();
        user.passes(10);
        holdWhereItStarted();
        shot = drawAndShoot(frames);
        if (!shot)
            continue;
        const auto [topRows, bottomRows] = topAndBottom(*shot);
        seen = looksLikeSky(topRows) && !looksLikeSky(bottomRows) && countMagenta(*shot) == 0;
    }
    if (shot && !seen)
        shot->writeToPNG(kept.string());
    EXPECT_TRUE(seen) << "sky above and terrain below; the last picture is " << kept;
}

} // namespace quarrytide
