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

// A new player starts at the origin, under the survival ground: the shown world's player is held
// 20 blocks above the generator's ground there, looking level (on a slow machine it would otherwise
// fall among the trees before the chunks are drawn), while passes run until a screenshot shows sky
// above and terrain below with no missing art, for at most `limit`. A failure keeps the last
// picture at `kept`.
inline void expectSkyAboveTerrain(ScreenUser& user, FrameLoop& frames, WorldDisplay& shown,
    std::chrono::minutes limit, const std::filesystem::path& kept)
{
    auto* const generator
        = dynamic_cast<SurvivalWorldGenerator*>(dynamic_cast<SinglePlayerWorld&>(*shown.getWorld()).getGenerator());
    ASSERT_NE(generator, nullptr);
    const TerrainGenerator::Cell column = generator->terrainGenerator.getCell(0, 0);
    const double aboveGround = (column.fluid != 0 ? std::max(column.height, -1) : column.height) + 21.0;
    const auto holdAboveGround = [&] {
        shown.getPlayer()->position = { 0.5, 0.5, aboveGround };
        shown.getPlayer()->velocity = {};
        shown.getPlayer()->pitch = 0.0f;
    };
    const auto looksLikeSky = [](glm::vec3 colour) { return colour.b > colour.r && colour.b > 100.0f; };
    bool seen = false;
    std::optional<Bitmap> shot;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        holdAboveGround();
        user.passes(10);
        holdAboveGround();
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
