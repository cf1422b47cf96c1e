// The lighting, model and particle passes on Mesa's software driver, read back and compared with
// CPU renditions: block lights from the chunk window and entity lights over hand-built ground,
// with and without shadow rays; a voxel model marched over the sky, and the models that could
// once loop until the device was lost; the window's particles as one instanced draw.

#include <optional>

#include <gtest/gtest.h>

#include <SDL2/SDL_timer.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/constants.hpp>

#include "entities/ItemEntity.h"
#include "entities/VoxelSprite.h"
#include "foundation/Material.h"
#include "items/Item.h"
#include "sprites/Model.h"
#include "sprites/VoxelSpriteRenderer.h"
#include "view/LightReference.h"
#include "view/ModelStage.h"
#include "view/WorldFrameFixture.h"

namespace quarrytide {

namespace localWorldTest {
namespace {

using LightSource = LightingStage::LightSource;

glm::uvec3 eighths(glm::dvec3 blocks) { return glm::uvec3(glm::ivec3(glm::floor(blocks * 8.0))); }

class WorldLights : public TerrainShader {
protected:
    void SetUp() override
    {
        TerrainShader::SetUp();
        WorldDisplay::initStaticObjects(*context);
    }
    // The cases leave block lights, particles and items in the display's chunk window and world.
    bool keepsDisplayForTheSuite() const override { return false; }

    // Draws the scene with whatever extra the function records into each frame.
    void drawWith(const reference::Tree& tree, const std::vector<reference::Entry>& palette, glm::dvec3 eye,
        float pitch, float yaw, std::function<void(FrameDrawer&)> extra)
    {
        this->tree = tree;
        this->palette = palette;
        scene = std::make_unique<HandBuiltScene>(*context, this->tree, this->palette);
        WorldScene withExtra = scene->scene();
        withExtra.draw = std::move(extra);
        display->setScene(withExtra);
        Player& player = *display->getPlayer();
        player.position += eye - player.getEyePos();
        player.pitch = pitch;
        player.yaw = yaw;
        drawOne();
        drawOne();
        context->getDevice()->waitIdle();
    }

    // Draws the ground without and then with the window's block lights; checks that each pixel of
    // the light target gained what the reference lights add, and returns how many pixels
    // differ (on the quads' edges a pixel centre may fall either way).
    int compareLights(
        const std::vector<LightSource>& lights, glm::dvec3 eye, float pitch, float yaw, const reference::Tree& ground)
    {
        ChunkWindow& window = display->getChunkWindow();
        const auto drawWindow = [&window](FrameDrawer& drawer) { window.draw(drawer); };
        drawWith(ground, grassPalette(), eye, pitch, yaw, drawWindow);
        const GBuffer dark = readBack();
        for (const LightSource& light : lights)
            window.addBlockLight(light);
        drawWith(ground, grassPalette(), eye, pitch, yaw, drawWindow);
        const GBuffer lit = readBack();
        const FrameUniforms frame = lastDrawer().getFrameRecord();
        const reference::Lighter lighter(tree, palette, frame);
        int differing = 0;
        for (uint32_t y = 0; y < lit.size.y; ++y)
            for (uint32_t x = 0; x < lit.size.x; ++x) {
                const size_t i = lit.at(x, y);
                const glm::vec2 ndc((x + 0.5f) / lit.size.x * 2.0f - 1.0f, (y + 0.5f) / lit.size.y * 2.0f - 1.0f);
                glm::vec3 expected = glm::vec3(dark.light[i]);
                for (uint32_t k = 0; k < lights.size(); ++k) {
                    const reference::LightQuad quad = reference::lightQuad(lights[k], k, frame);
                    if (glm::any(glm::lessThan(ndc, quad.low)) || glm::any(glm::greaterThan(ndc, quad.high)))
                        continue;
                    if (const auto added = lighter.shade(quad, glm::vec3(lit.normal[i]), lit.position[i]))
                        expected += *added;
                }
                const glm::vec3 gpu(lit.light[i]);
                if (glm::distance(gpu, expected) > 0.01f + 0.01f * glm::length(expected)) {
                    if (++differing <= 5)
                        ADD_FAILURE() << "light at " << x << "," << y << ": gpu " << gpu.x << " " << gpu.y << " "
                                      << gpu.z << ", reference " << expected.x << " " << expected.y << " "
                                      << expected.z;
                }
                litPixels += glm::distance(gpu, glm::vec3(dark.light[i])) > 0.05f ? 1 : 0;
            }
        return differing;
    }

    int litPixels = 0;
};

reference::Tree groundWithWall()
{
    reference::Tree tree = flatGround();
    // A wall at x = 1, two blocks high, from y = -4 to 4.
    for (int y = -4; y < 4; ++y)
        for (uint32_t z = 0; z < 2; ++z)
            tree.set({ 8, static_cast<uint32_t>(y * 8), z * 8 }, 3, groundRef);
    return tree;
}

TEST_F(WorldLights, ABlockLightLightsTheGroundAroundItAsTheReferenceDoes)
{
    settings.shadows = false;
    const LightSource light(eighths({ 0.5, 2.5, 0.5 }), { 1.0f, 0.6f, 0.2f }, 0.0f);
    EXPECT_LE(compareLights({ light }, { 0.5, 0.5, 6.0 }, glm::half_pi<float>() - 0.01f, 0.0f, flatGround()), 4);
    EXPECT_GT(litPixels, 100);
}

TEST_F(WorldLights, ALightAtTheCameraCoversTheScreenAndItsFlickerFollowsTheClock)
{
    settings.shadows = false;
    const LightSource light(eighths({ 0.5, 0.5, 1.7 }), { 0.5f, 0.5f, 0.5f }, 0.3f);
    EXPECT_LE(compareLights({ light }, { 0.5, 0.5, 2.0 }, 1.0f, 0.3f, flatGround()), 4);
    EXPECT_GT(litPixels, 1000);
}

TEST_F(WorldLights, WithShadowsTheWallKeepsTheFarSideDarkAndWithoutThemItDoesNot)
{
    const LightSource light(eighths({ 2.5, 0.5, 0.5 }), { 1.0f, 1.0f, 1.0f }, 0.0f);
    settings.shadows = false;
    EXPECT_LE(compareLights({ light }, { 1.5, 0.5, 7.0 }, glm::half_pi<float>() - 0.01f, 0.0f, groundWithWall()), 4);
    const int withoutShadows = litPixels;
    display->getChunkWindow().releaseBlockLight(0);
    settings.shadows = true;
    litPixels = 0;
    EXPECT_LE(compareLights({ light }, { 1.5, 0.5, 7.0 }, glm::half_pi<float>() - 0.01f, 0.0f, groundWithWall()), 8);
    EXPECT_LT(litPixels + 50, withoutShadows);
}

TEST_F(WorldLights, ALightWhoseWayOutIsOpaqueLightsNothingBeyondItsExit)
{
    settings.shadows = true;
    // Two blocks down in the ground: its exit point lies in the ground block above it.
    const LightSource light(eighths({ 0.5, 0.5, -1.5 }), { 1.0f, 1.0f, 1.0f }, 0.0f);
    EXPECT_LE(compareLights({ light }, { 0.5, 0.5, 5.0 }, glm::half_pi<float>() - 0.01f, 0.0f, flatGround()), 4);
    EXPECT_EQ(litPixels, 0);
}

// Off the reference path the depth test keeps from each light's square only the pixels whose
// surface can lie within its radius, and a second draw the pixels at depth 1.0. The light target
// must still be the reference path's bit for bit, with a light around the camera (the sky lit), one
// behind a wall, one behind the camera, one far ahead to the side and an entity light. An entity
// light of no colour at the camera itself, as the player carries by day, is drawn on the
// reference path only.
TEST_F(WorldLights, DepthTestedLightsAddExactlyWhatTheReferencePathAdds)
{
    settings.shadows = true;
    ChunkWindow& window = display->getChunkWindow();
    window.addBlockLight(LightSource(eighths({ -3.5, 0.5, 1.5 }), { 0.6f, 0.5f, 0.3f }, 0.0f));
    window.addBlockLight(LightSource(eighths({ 3.5, 0.5, 0.5 }), { 1.0f, 1.0f, 1.0f }, 0.0f));
    window.addBlockLight(LightSource(eighths({ -12.5, 0.5, 0.5 }), { 0.2f, 0.2f, 0.2f }, 0.0f));
    window.addBlockLight(LightSource(eighths({ 20.5, 6.5, 0.5 }), { 0.2f, 0.5f, 0.4f }, 0.0f));
    // The eye on a whole eighth, so that the colourless light stands exactly at it.
    const glm::dvec3 camera { -3.5, 0.5, 1.625 };
    uint64_t entityLights = 0;
    const auto drawLights = [&](FrameDrawer& drawer) {
        window.draw(drawer);
        drawer.lightingStage->addEntityLight(LightSource(eighths({ -1.0, -1.5, 0.7 }), { 0.3f, 0.8f, 0.5f }, 0.0f));
        drawer.lightingStage->addEntityLight(LightSource(eighths(camera), { 0.0f, 0.0f, 0.0f }, 0.0f));
        entityLights = drawer.lightingStage->getEntityLightCount();
    };
    std::vector<GBuffer> drawn;
    for (const bool referencePath : { true, false }) {
        display->setReferencePath(referencePath);
        drawWith(groundWithWall(), grassPalette(), camera, 0.0f, glm::half_pi<float>(), drawLights);
        drawn.push_back(readBack());
        EXPECT_EQ(entityLights, referencePath ? 2u : 1u);
    }
    display->setReferencePath(false);
    const GBuffer& reference = drawn[0];
    const GBuffer& usual = drawn[1];
    ASSERT_EQ(reference.position, usual.position);
    int sky = 0;
    int differing = 0;
    for (size_t i = 0; i < usual.light.size(); ++i) {
        sky += usual.depth[i] == 1.0f ? 1 : 0;
        if (std::memcmp(&reference.light[i], &usual.light[i], sizeof(glm::vec4)) != 0 && ++differing <= 5)
            ADD_FAILURE() << "light at " << i % usual.size.x << "," << i / usual.size.x;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(sky, 1000) << usual.size.x << " x " << usual.size.y;
}

// A 4 x 4 x 4 model: the lower two layers filled with a colour per voxel, but for the column at x = 1,
// which is empty all the way down.
reference::VoxelModel testModel()
{
    reference::VoxelModel model;
    model.size = { 4, 4, 4 };
    model.voxels.resize(64);
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                if (x != 1)
                    model.voxels[x + 4 * (y + 4 * z)]
                        = reference::packBytes(40 + x * 50, 60 + y * 40, 200 - z * 90, 255);
    return model;
}

VoxelSprite spriteOf(const reference::VoxelModel& model)
{
    VoxelSprite sprite(glm::ivec3(model.size));
    for (uint32_t z = 0; z < model.size.z; ++z)
        for (uint32_t y = 0; y < model.size.y; ++y)
            for (uint32_t x = 0; x < model.size.x; ++x) {
                const uint32_t v = model.at({ x, y, z });
                sprite.at(int(x), int(y), int(z))
                    = RGBABytes { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) };
            }
    return sprite;
}

TEST_F(WorldLights, AModelIsMarchedAsTheReferenceDoesAndEmptyColumnsShowWhatWasThere)
{
    const reference::VoxelModel voxels = testModel();
    const std::shared_ptr<Model> model = VoxelSpriteRenderer(*context, spriteOf(voxels)).makeModel();
    // Two blocks wide, below and ahead of the eye, turned a little.
    const glm::mat4 matrix
        = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-0.6f, 1.5f, -1.2f)), 0.3f, glm::vec3(0, 0, 1))
        * glm::scale(glm::mat4(1.0f), glm::vec3(4.0f));
    const std::vector<reference::Entry> air(1);
    drawWith(reference::Tree(), air, { 0.5, 0.5, 10.0 }, 0.6f, 0.1f, [&](FrameDrawer& drawer) {
        drawer.setModelMatrix(matrix);
        model->draw(*context, *display);
    });
    const GBuffer gpu = readBack();
    const FrameUniforms frame = lastDrawer().getFrameRecord();
    const reference::Marcher sky(tree, palette, frame, reference::Sky());
    int hits = 0;
    int differing = 0;
    for (uint32_t y = 0; y < gpu.size.y; ++y)
        for (uint32_t x = 0; x < gpu.size.x; ++x) {
            const size_t i = gpu.at(x, y);
            const glm::vec2 ndc((x + 0.5f) / gpu.size.x * 2.0f - 1.0f, (y + 0.5f) / gpu.size.y * 2.0f - 1.0f);
            const auto hit
                = reference::shadeModel(voxels, matrix, frame, ndc, sky.cameraRay(x, y, gpu.size.x, gpu.size.y));
            const bool gpuHit = gpu.depth[i] < 1.0f;
            if (gpuHit != hit.has_value()) {
                ++differing;
                continue;
            }
            if (!hit)
                continue;
            ++hits;
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(gpu.albedo[i][c], hit->albedo[c], 0.01f) << x << "," << y;
                EXPECT_NEAR(gpu.normal[i][c], hit->normal[c], 1e-3f) << x << "," << y;
                EXPECT_NEAR(gpu.position[i][c], hit->position[c], 2e-3f) << x << "," << y;
                EXPECT_NEAR(gpu.light[i][c], hit->light[c], 1e-3f) << x << "," << y;
            }
            EXPECT_NEAR(gpu.depth[i], hit->depth, 1e-4f) << x << "," << y;
        }
    EXPECT_GT(hits, 100);
    EXPECT_LE(differing, 6);
}

// The player's light at the eye covers the whole window. Off the reference path the terrain pass
// adds it into the light target itself, and the lighting pass draws it only over the pixels model
// draws may cover (the models overwrite the terrain's light). The light target must still be the
// reference path's: bit for bit where no other light reaches, the terrain's sum being the same
// single addition as the lighting pass's blend. Where the block light reaches as well, the carried
// light is now added first rather than last, and the two orders of three fp32 additions may round
// the last bit differently: there the sums may differ by at most 2 units in the last place.
// The scene has ground and a wall within the light's reach, a block floating above the ground that
// shadows the ground behind it (which the eye sees beneath it), the sky and a model.
TEST_F(WorldLights, TheCarriedLightAddedByTheTerrainIsWhatTheLightingPassAdds)
{
    ChunkWindow& window = display->getChunkWindow();
    const LightSource blockLight(eighths({ 0.5, 2.5, 0.5 }), { 0.02f, 0.02f, 0.02f }, 0.0f);
    window.addBlockLight(blockLight);
    const glm::dvec3 camera { -3.5, 0.5, 1.625 };
    // Half a block above the eye, on whole eighths: a radius of 7 blocks.
    const LightSource carried(eighths(camera + glm::dvec3(0.0, 0.0, 0.5)), { 0.15f, 0.12f, 0.1f }, 0.0f);
    ASSERT_EQ(carried.radius, 7u);
    reference::Tree ground = groundWithWall();
    ground.set({ static_cast<uint32_t>(-16), 0, 8 }, 3, groundRef);
    const reference::VoxelModel voxels = testModel();
    const std::shared_ptr<Model> model = VoxelSpriteRenderer(*context, spriteOf(voxels)).makeModel();
    // Two blocks wide, on the ground ahead and to the side of the eye.
    const glm::mat4 matrix = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, -2.5f, -1.625f))
        * glm::scale(glm::mat4(1.0f), glm::vec3(4.0f));
    bool withModel = true;
    bool withCarried = true;
    bool folded = false;
    const auto drawLights = [&](FrameDrawer& drawer) {
        window.draw(drawer);
        if (withModel) {
            drawer.setModelMatrix(matrix);
            model->draw(*context, *display);
        }
        if (withCarried)
            drawer.lightingStage->addEntityLight(carried);
        folded = drawer.lightingStage->getCarriedLight().has_value();
    };
    settings.shadows = true;
    const auto draw = [&](bool referencePath) {
        display->setReferencePath(referencePath);
        drawWith(ground, grassPalette(), camera, 0.35f, glm::half_pi<float>(), drawLights);
        return readBack();
    };
    const GBuffer reference = draw(true);
    EXPECT_FALSE(folded);
    const GBuffer usual = draw(false);
    EXPECT_TRUE(folded);
    withModel = false;
    const GBuffer withoutModel = draw(false);
    withModel = true;
    withCarried = false;
    const GBuffer dark = draw(true);
    display->setReferencePath(false);
    ASSERT_EQ(reference.position, usual.position);

    const FrameUniforms frame = lastDrawer().getFrameRecord();
    const reference::LightQuad blockQuad = reference::lightQuad(blockLight, 0, frame);
    const reference::LightQuad carriedQuad = reference::lightQuad(carried, 0, frame);
    const auto lastPlaces = [](float a, float b) {
        int32_t i;
        int32_t j;
        std::memcpy(&i, &a, 4);
        std::memcpy(&j, &b, 4);
        return std::abs(int64_t { i } - j);
    };
    int exact = 0;
    int overlapped = 0;
    int modelLit = 0;
    int shadowed = 0;
    int sky = 0;
    int differing = 0;
    for (size_t i = 0; i < usual.light.size(); ++i) {
        const glm::vec3 p(usual.position[i]);
        const bool isSky = usual.depth[i] == 1.0f;
        const bool reached = glm::distance(carriedQuad.offset, p) <= carriedQuad.radius;
        const bool alsoBlock = !isSky && glm::distance(blockQuad.offset, p) <= blockQuad.radius + 0.01f;
        sky += isSky ? 1 : 0;
        modelLit += reached && usual.position[i] != withoutModel.position[i] ? 1 : 0;
        // The light adds something to every surface it reaches but where the floating block stops it.
        shadowed += reached && !isSky && reference.light[i] == dark.light[i] ? 1 : 0;
        bool same = std::memcmp(&reference.light[i], &usual.light[i], sizeof(glm::vec4)) == 0;
        if (alsoBlock) {
            ++overlapped;
            same = true;
            for (int c = 0; c < 4; ++c)
                same = same && lastPlaces(reference.light[i][c], usual.light[i][c]) <= 2;
        } else {
            exact += reached ? 1 : 0;
        }
        if (!same && ++differing <= 5)
            ADD_FAILURE() << "light at " << i % usual.size.x << "," << i / usual.size.x << ": reference "
                          << reference.light[i].x << " " << reference.light[i].y << " " << reference.light[i].z
                          << ", usual " << usual.light[i].x << " " << usual.light[i].y << " " << usual.light[i].z;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(exact, 200);
    EXPECT_GT(overlapped, 20);
    EXPECT_GT(modelLit, 20);
    EXPECT_GT(shadowed, 5);
    EXPECT_GT(sky, 200);
}

// Before the march had a step limit, a NaN direction never left the grid and a zero-size model
// read outside its buffer: the frame never finished. Both now leave the sky as it was.
TEST_F(WorldLights, ASingularMatrixOrAZeroSizeModelDrawsNothingAndTheFrameEnds)
{
    const std::shared_ptr<Model> flat = VoxelSpriteRenderer(*context, spriteOf(testModel())).makeModel();
    const std::shared_ptr<Model> empty = VoxelSpriteRenderer(*context, VoxelSprite({ 0, 5, 5 })).makeModel();
    // Flattened in z: the box is a square facing the camera, and the matrix has no inverse.
    const glm::mat4 singular = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-1, -1, -3)), glm::vec3(4, 4, 0));
    const std::vector<reference::Entry> air(1);
    drawWith(reference::Tree(), air, { 0.5, 0.5, 10.0 }, glm::half_pi<float>() - 0.01f, 0.0f, [&](FrameDrawer& drawer) {
        drawer.setModelMatrix(singular);
        flat->draw(*context, *display);
        drawer.setModelMatrix(glm::mat4(1.0f));
        empty->draw(*context, *display);
    });
    const GBuffer gpu = readBack();
    for (float depth : gpu.depth)
        ASSERT_EQ(depth, 1.0f);
}

// An entity that leaves the world drops its models at once, while the frame that drew them may
// still be on the device: the model's set and buffer stay alive until that frame's slot has come
// round again (its fence passed), and are released then. Freed earlier, the validation layer ends
// the process on the next submission or on the free itself.
TEST_F(WorldLights, AModelDroppedRightAfterItsFrameIsReleasedOnlyWhenThatFramesSlotComesRound)
{
    std::shared_ptr<Model> model = VoxelSpriteRenderer(*context, spriteOf(testModel())).makeModel();
    const std::weak_ptr<Vk::Buffer> buffer = model->getBuffer();
    bool withModel = true;
    tree = reference::Tree();
    palette.assign(1, reference::Entry {});
    scene = std::make_unique<HandBuiltScene>(*context, tree, palette);
    WorldScene withExtra = scene->scene();
    withExtra.draw = [&](FrameDrawer& drawer) {
        if (!withModel)
            return;
        drawer.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, 2.0f, -1.0f)));
        model->draw(*context, *display);
    };
    display->setScene(withExtra);
    drawOne();
    withModel = false;
    model.reset();
    EXPECT_FALSE(buffer.expired()) << "the frame just submitted reads the model";
    drawOne();
    EXPECT_FALSE(buffer.expired()) << "the other slot's frame came round, not the model's";
    drawOne();
    EXPECT_TRUE(buffer.expired()) << "the model's slot came round with its fence passed";
    context->getDevice()->waitIdle();
}

// Two dropped items of one kind draw one cached icon model, each half a block wide in front of
// the eye.
TEST_F(WorldLights, DroppedItemsOfOneKindShareTheirIconModel)
{
    std::array<uint8_t, 8 * 8 * 4> pixels;
    pixels.fill(200);
    static Material icon;
    icon.setImage(8, 8, pixels);
    static BasicItem item("main:lightsTestIcon", "Icon", icon);
    auto& world = dynamic_cast<LocalWorld&>(*display->getWorld());
    const glm::dvec3 eye { 0.5, 0.5, 10.0 };
    const uint64_t first
        = world.spawn<ItemEntity>(eye + glm::dvec3(-0.6, 2.0, -0.5), glm::vec3(0.0f), ItemStack(item))->getId();
    const uint64_t second
        = world.spawn<ItemEntity>(eye + glm::dvec3(0.6, 2.0, -0.5), glm::vec3(0.0f), ItemStack(item))->getId();
    WorldDisplay::materialModels.clear();
    const std::vector<reference::Entry> air(1);
    drawWith(reference::Tree(), air, eye, 0.2f, 0.0f, {});
    EXPECT_EQ(WorldDisplay::materialModels.size(), 1u);
    EXPECT_TRUE(WorldDisplay::materialModels.contains(&icon));
    const GBuffer gpu = readBack();
    int left = 0;
    int right = 0;
    for (uint32_t y = 0; y < gpu.size.y; ++y)
        for (uint32_t x = 0; x < gpu.size.x; ++x)
            if (gpu.depth[gpu.at(x, y)] < 1.0f)
                ++(x < gpu.size.x / 2 ? left : right);
    EXPECT_GT(left, 4);
    EXPECT_GT(right, 4);
    world.despawnEntity(first);
    world.despawnEntity(second);
    WorldDisplay::materialModels.clear();
}

TEST_F(WorldLights, TheWindowsParticlesAreOneInstancedDrawThatMovesAndDies)
{
    ChunkWindow& window = display->getChunkWindow();
    // Alive from a second ago: 4 blocks below and 1 ahead of the eye (plus its motion), red.
    const glm::dvec3 eye { 0.5, 0.5, 10.0 };
    ParticlesStage::Particle moving;
    moving.origin = eighths(eye + glm::dvec3(0, 1, -4));
    moving.offset = glm::vec4(0.25f, 0.0f, 0.0f, 0.0f);
    moving.velocity = glm::vec4(0.02f, 0.0f, 0.0f, 0.0f);
    moving.acceleration = glm::vec4(0.0f, 0.002f, 0.0f, 0.0f);
    moving.startColor = { 1, 0, 0, 1 };
    moving.endColor = { 0, 0, 1, 1 };
    moving.startSize = 0.3f;
    moving.endSize = 0.1f;
    moving.birthTime = SDL_GetTicks() - 1000;
    moving.deathTime = moving.birthTime + 100000;
    ParticlesStage::Particle dead = moving;
    dead.origin = eighths(eye + glm::dvec3(0, -1, -4));
    dead.deathTime = 1;
    dead.birthTime = 0;
    // Emitting places a particle at the effect being run; the records are then put in place.
    window.emitParticle(moving);
    window.emitParticle(moving);
    window.getParticles().replace(1, dead);
    const std::vector<reference::Entry> air(1);
    GBuffer gpu;
    FrameUniforms frame;
    std::optional<reference::ParticleAt> at;
    // The pixel where a point falls on the screen; none behind the eye or off the screen.
    const auto pixelAtPoint = [&](glm::vec3 p) -> std::optional<glm::uvec2> {
        const glm::vec4 c = frame.projection * frame.view * glm::vec4(p, 1.0f);
        if (!(c.w > 0.0f))
            return std::nullopt;
        const glm::vec2 ndc = glm::vec2(c) / c.w;
        if (!(ndc.x >= -1.0f && ndc.x < 1.0f && ndc.y >= -1.0f && ndc.y < 1.0f))
            return std::nullopt;
        return glm::min(glm::uvec2((ndc + 1.0f) * 0.5f * glm::vec2(gpu.size)), gpu.size - 1u);
    };
    const auto particleAtPoint = [&](glm::vec3 p) -> std::optional<glm::vec4> {
        const std::optional<glm::uvec2> pixel = pixelAtPoint(p);
        if (!pixel)
            return std::nullopt;
        return gpu.particle[gpu.at(pixel->x, pixel->y)];
    };
    // The frames are drawn at the time a second after the moving particle's birth, however long a
    // busy machine takes to draw them: it stands where its motion has taken it by then.
    display->setFixedFrameTime(moving.birthTime + 1000);
    window.getParticles().replace(0, moving);
    drawWith(reference::Tree(), air, eye, glm::half_pi<float>() - 0.01f, 0.0f,
        [&window](FrameDrawer& drawer) { window.draw(drawer); });
    gpu = readBack();
    frame = lastDrawer().getFrameRecord();
    ASSERT_FALSE(reference::particleAt(dead, frame));
    at = reference::particleAt(moving, frame);
    ASSERT_TRUE(at);
    const std::optional<glm::vec4> colour = particleAtPoint(at->centre);
    ASSERT_TRUE(colour) << "the living particle is on the screen";
    EXPECT_NEAR(colour->r, at->colour.r, 0.02f);
    EXPECT_NEAR(colour->b, at->colour.b, 0.02f);
    EXPECT_GT(colour->r, 0.9f);
    const std::optional<glm::vec4> outside = particleAtPoint(at->centre + glm::vec3(at->halfSize * 3.0f, 0, 0));
    EXPECT_EQ(outside.value_or(glm::vec4(0.0f)), glm::vec4(0.0f));
    // The dead one's place stays clear.
    const std::optional<glm::vec4> gone = particleAtPoint(glm::vec3(0, -1, -4));
    EXPECT_EQ(gone.value_or(glm::vec4(0.0f)), glm::vec4(0.0f));
    // Off the reference path the combine pass reads the particle target only in frames whose
    // particle stage drew: the picture shows the red particle over the blue sky.
    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    context->getDevice()->waitIdle();
    display->setFixedFrameTime(std::nullopt);
    ASSERT_TRUE(shot);
    EXPECT_EQ(lastDrawer().combineStage->getRecord().particlesDrawn, 1);
    frame = lastDrawer().getFrameRecord();
    at = reference::particleAt(moving, frame);
    ASSERT_TRUE(at);
    const std::optional<glm::uvec2> pixel = pixelAtPoint(at->centre);
    ASSERT_TRUE(pixel) << "the living particle is on the screen";
    const glm::vec4 shown = shot->getLinearColor(*pixel);
    EXPECT_GT(shown.r, 0.9f);
    EXPECT_LT(shown.b, 0.1f);
}

// Off the reference path a frame that draws no particle leaves the particle pass out once the
// target holds its clear colour: the frame after the particles go still clears it, and the frames
// after that show the same picture without the pass.
TEST_F(WorldLights, ParticlesThatGoLeaveTheSkyAsItWasAndTheTargetCleared)
{
    ChunkWindow& window = display->getChunkWindow();
    const glm::dvec3 eye { 0.5, 0.5, 10.0 };
    ParticlesStage::Particle still;
    still.origin = eighths(eye + glm::dvec3(0, 1, -4));
    still.startColor = still.endColor = { 1, 0, 0, 1 };
    still.startSize = still.endSize = 0.3f;
    still.deathTime = 0xFFFFFFFFu;
    window.emitParticle(still);
    window.getParticles().replace(0, still);
    const std::vector<reference::Entry> air(1);
    bool emitting = true;
    drawWith(reference::Tree(), air, eye, glm::half_pi<float>() - 0.01f, 0.0f, [&](FrameDrawer& drawer) {
        if (emitting)
            window.draw(drawer);
    });
    const std::optional<Bitmap> shown = drawAndShoot(*frames);
    context->getDevice()->waitIdle();
    ASSERT_TRUE(shown);
    ASSERT_EQ(lastDrawer().combineStage->getRecord().particlesDrawn, 1);
    const FrameUniforms frame = lastDrawer().getFrameRecord();
    const std::optional<reference::ParticleAt> at = reference::particleAt(still, frame);
    ASSERT_TRUE(at);
    const glm::vec4 c = frame.projection * frame.view * glm::vec4(at->centre, 1.0f);
    ASSERT_GT(c.w, 0.0f);
    const glm::uvec2 size = shown->getSize();
    const glm::uvec2 pixel = glm::min(glm::uvec2((glm::vec2(c) / c.w + 1.0f) * 0.5f * glm::vec2(size)), size - 1u);
    EXPECT_GT(shown->getLinearColor(pixel).r, 0.9f);
    // The particles go: the first frame without them clears the target, the next leaves the pass out.
    emitting = false;
    std::optional<Bitmap> gone[2];
    for (std::optional<Bitmap>& shot : gone) {
        shot = drawAndShoot(*frames);
        context->getDevice()->waitIdle();
        ASSERT_TRUE(shot);
        EXPECT_EQ(lastDrawer().combineStage->getRecord().particlesDrawn, 0);
        const GBuffer gpu = readBack();
        for (const glm::vec4& texel : gpu.particle)
            ASSERT_EQ(texel, glm::vec4(0.0f));
        const glm::vec4 sky = shot->getLinearColor(pixel);
        EXPECT_LT(sky.r, sky.b);
    }
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x)
            ASSERT_EQ(gone[0]->getRGBA8({ x, y }), gone[1]->getRGBA8({ x, y })) << x << "," << y;
}

} // namespace
} // namespace localWorldTest
} // namespace quarrytide
