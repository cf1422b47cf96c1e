// What the world's objects ask of the painter while a frame is drawn, on a recording painter:
// the player's avatar and name tag, selector, cracks and carried light; a dropped item; the
// rig's drill; the items on a belt.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <glm/gtc/constants.hpp>

#include "PlayerFixture.h"
#include "entities/ItemEntity.h"
#include "entities/MiningRigEntity.h"
#include "foundation/Sound.h"
#include "items/ITool.h"
#include "machines/belts/BeltView.h"
#include "support/KindsOnce.h"
#include "support/RecordingWorldPainter.h"
#include "support/TestItems.h"

namespace quarrytide {

using namespace playerTest;

namespace {

// Digs anything without breaking it.
class DrawingTestTool : public BasicItem, public ITool {
public:
    DrawingTestTool()
        : BasicItem("main:drawingTestTool", "Digs anything", testItemMaterial())
    {
    }
    // The tool accepts any block with a power of 1, so whether the selector shows as enabled
    // depends on holding the tool and not on the block in view.
    bool canDig(ItemStack&, Block&) override { return true; }
    float getPowerAgainst(ItemStack&, Block&) override { return 1.0f; }
    Sound& getDigSoundFor(ItemStack&, Block&) override { return Sound::NONE; }
    void harvest(ItemStack&, LocalWorld&, glm::ivec3) override { }
};

// The static's initialiser runs on the first call only, so the blocks and this item kind are
// registered once and each test that asks gets the same item.
Item& drawingTool()
{
    static Item& tool = []() -> Item& {
        registerBlocks();
        return kindsOnce::registerItemOnce(std::make_unique<DrawingTestTool>());
    }();
    return tool;
}

// glm matrices are column-major, so the fourth column holds the translation.
glm::vec3 translationOf(const glm::mat4& matrix) { return glm::vec3(matrix[3]); }

// Compares element by element with a tolerance, since the matrices are products of float
// arithmetic; a failure names the column and row that differ.
void expectNear(const glm::mat4& actual, const glm::mat4& expected, const char* what)
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(actual[column][row], expected[column][row], 1e-5f)
                << what << " [" << column << "][" << row << "]";
}

class EntityDrawing : public ::testing::Test {
protected:
    // The tool is requested before the world is set up, and the viewer stands in the middle of
    // cell column (0, 0), on the level z = 0.
    void SetUp() override
    {
        drawingTool();
        world.loadAround({ 0, 0, 0 });
        viewer = world.addPlayer({ 0.5, 0.5, 0.0 });
    }

    BlockWorld world;
    std::shared_ptr<Player> viewer;
};

// Draws the same player twice and swaps the avatar in between. Since only one avatar model is
// built, of size 8x8x16, the 4x4x4 sprite set after the first draw must not lead to a new model.
TEST_F(EntityDrawing, TheAvatarIsBuiltOnceFromTheBuiltInSpriteAndFacesTheLook)
{
    RecordingWorldPainter painter(*viewer);
    painter.thirdPerson = true;
    viewer->yaw = glm::half_pi<float>();
    // The built-in sprite is static and shared with other tests. Its size is kept here, and a
    // sprite of that size is put back before the first ASSERT, which could otherwise leave the
    // test early with the changed one.
    const glm::ivec3 builtIn = VoxelSprite::player.getSize();
    VoxelSprite::player = VoxelSprite({ 8, 8, 16 });
    viewer->draw(painter);
    viewer->avatar = VoxelSprite({ 4, 4, 4 });
    viewer->draw(painter);
    VoxelSprite::player = VoxelSprite(builtIn);

    // The avatar (a singular one: the built-in sprite) and the name tag, once each.
    ASSERT_EQ(painter.builtFrom.size(), 2u);
    EXPECT_EQ(painter.builtFrom[0], glm::ivec3(8, 8, 16));
    EXPECT_EQ(painter.builtFrom[1], glm::ivec3(6 * 4, 1, 6));
    // With a 24x1x6 tag this is -(1.5, 0.0625, 0.375). Dividing by 16 is exact in binary floating
    // point, so no tolerance is needed.
    EXPECT_EQ(viewer->nameTagOffset, -glm::vec3(24, 1, 6) / 16.0f);
    // In third-person view the own avatar is drawn; its name tag is not (the eyes coincide).
    ASSERT_EQ(painter.draws.size(), 2u);
    EXPECT_EQ(painter.draws[0].model, "built 1");
    // Looking along +x: the model's +y goes to +x, its +x to -y; centred on the position.
    const glm::mat4& avatar = painter.draws[0].matrix;
    // A fourth component of 0 makes the vector a direction, which the translation leaves alone;
    // the point below uses 1 so that the translation counts.
    EXPECT_NEAR(glm::distance(glm::vec3(avatar * glm::vec4(0, 1, 0, 0)), glm::vec3(1, 0, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(glm::vec3(avatar * glm::vec4(1, 0, 0, 0)), glm::vec3(0, -1, 0)), 0.0f, 1e-6f);
    // Matrices handed to the painter are relative to the viewer's eye. The subtraction is done in
    // doubles and only the small result is narrowed to float.
    const glm::vec3 feet(viewer->position - viewer->getEyePos());
    EXPECT_NEAR(glm::distance(glm::vec3(avatar * glm::vec4(0.5f, 0.5f, 0, 1)), feet), 0.0f, 1e-6f);

    // First person: the own avatar is the world's to draw, and the base world draws none.
    painter.thirdPerson = false;
    // The painter keeps adding to its lists, so they are cleared before each new expectation.
    painter.draws.clear();
    viewer->draw(painter);
    EXPECT_TRUE(painter.draws.empty());
}

// For another player, draw() puts down no model; drawModel() puts down the avatar first and the
// name tag second. The tag needs a horizontal direction to the viewer, which the last part takes
// away.
TEST_F(EntityDrawing, TheNameTagFloatsThreeBlocksUpFacingTheViewer)
{
    // Four blocks along +x with the same y, so the direction back to the viewer is exactly -x.
    const std::shared_ptr<Player> other = world.addPlayer({ 4.5, 0.5, 0.0 });
    RecordingWorldPainter painter(*viewer);
    other->draw(painter);
    ASSERT_TRUE(painter.draws.empty());
    other->drawModel(painter, *viewer);
    ASSERT_EQ(painter.draws.size(), 2u);
    EXPECT_EQ(painter.draws[0].model, "built 1");
    EXPECT_EQ(painter.draws[1].model, "built 2");
    const glm::mat4& tag = painter.draws[1].matrix;
    // The tag's centre (the offset's negation, in blocks) sits 3 blocks over the feet.
    const glm::vec3 centre = -other->nameTagOffset;
    const glm::vec3 above = glm::vec3(other->position - viewer->getEyePos()) + glm::vec3(0, 0, 3);
    EXPECT_NEAR(glm::distance(glm::vec3(tag * glm::vec4(centre, 1)), above), 0.0f, 1e-5f);
    // The viewer stands at -x: the tag's +y (its face's normal side) turns towards it.
    EXPECT_NEAR(glm::distance(glm::vec3(tag * glm::vec4(0, 1, 0, 0)), glm::vec3(-0.5f, 0, 0)), 0.0f, 1e-6f);
    // Both axes come out with length 0.5, so the tag is drawn at half its model's size, and +z
    // stays upright whatever way it turns.
    EXPECT_NEAR(glm::distance(glm::vec3(tag * glm::vec4(0, 0, 1, 0)), glm::vec3(0, 0, 0.5f)), 0.0f, 1e-6f);

    // Straight above: no horizontal direction, no tag this frame.
    other->position = viewer->position + glm::dvec3(0, 0, 5);
    painter.draws.clear();
    other->drawModel(painter, *viewer);
    ASSERT_EQ(painter.draws.size(), 1u);
    EXPECT_EQ(painter.draws[0].model, "built 1");
}

// The selector depends on the look and the held item, the cracks on the dig fields alone. Both
// take the box of the block's shape: the half block ends at z = -0.5, not at the cell's top.
TEST_F(EntityDrawing, TheSelectorFollowsTheToolAndCracksFollowTheDigProgress)
{
    RecordingWorldPainter painter(*viewer);
    // A positive pitch looks down, here at the cell under the player's feet; the negative one
    // further on looks up.
    viewer->pitch = glm::half_pi<float>();
    world.setBlock({ 0, 0, -1 }, half);
    viewer->drawBlockSelector(painter);
    ASSERT_EQ(painter.boxes.size(), 1u);
    EXPECT_EQ(painter.boxes[0].model, "blockSelectorDisabled");
    EXPECT_EQ(painter.boxes[0].box.min, glm::dvec3(0, 0, -1));
    EXPECT_EQ(painter.boxes[0].box.max, glm::dvec3(1, 1, -0.5));

    viewer->holdingStack() = ItemStack(drawingTool());
    painter.boxes.clear();
    viewer->drawBlockSelector(painter);
    ASSERT_EQ(painter.boxes.size(), 1u);
    EXPECT_EQ(painter.boxes[0].model, "blockSelectorEnabled");

    // Looking up at nothing: no selector.
    viewer->pitch = -glm::half_pi<float>();
    painter.boxes.clear();
    viewer->drawBlockSelector(painter);
    EXPECT_TRUE(painter.boxes.empty());

    struct Case {
        float progress;
        const char* model;
    };
    // The stage is the number of whole eighths done, at most 7: 0.1 gives 0.8 and no cracks, 0.125
    // gives exactly 1, 0.9 gives 7.2 and so 7, and 1.0 would give 8 but stays at 7.
    const Case cases[]
        = { { 0.1f, nullptr }, { 0.125f, "cracks1" }, { 0.5f, "cracks4" }, { 0.9f, "cracks7" }, { 1.0f, "cracks7" } };
    // The dig state is set by hand instead of through digging. With 1 required, the progress
    // values of the table read directly as fractions.
    viewer->digActive = 1;
    viewer->digPosition = { 0, 0, -1 };
    viewer->digRequired = 1.0f;
    for (const Case& c : cases) {
        viewer->digProgress = c.progress;
        painter.boxes.clear();
        // The player is still looking up here, so the cracks must come from digPosition and not
        // from the block in view.
        viewer->draw(painter);
        if (!c.model) {
            EXPECT_TRUE(painter.boxes.empty()) << c.progress;
            continue;
        }
        ASSERT_EQ(painter.boxes.size(), 1u) << c.progress;
        EXPECT_EQ(painter.boxes[0].model, c.model) << c.progress;
        EXPECT_EQ(painter.boxes[0].box.max, glm::dvec3(1, 1, -0.5));
    }
    // A block that is not loaded shows no cracks.
    viewer->digPosition = { 1000, 0, 0 };
    painter.boxes.clear();
    viewer->draw(painter);
    EXPECT_TRUE(painter.boxes.empty());
}

TEST_F(EntityDrawing, TheCarriedLightSitsAtTheEyesEighthWithTheHotbarsGlow)
{
    // The negative x tells floor from truncation: an eye x of -0.3 is -2.4 eighths, which floors
    // to -3, while a plain cast would give -2.
    viewer->position = { -0.3, 2.05, 1.0 };
    RecordingWorldPainter painter(*viewer);
    viewer->draw(painter);
    ASSERT_EQ(painter.lights.size(), 1u);
    const glm::dvec3 eye = viewer->getEyePos();
    // The step through ivec3 is needed because converting a negative floating-point value straight
    // to unsigned is undefined; from int it wraps, so -3 becomes 4294967293.
    EXPECT_EQ(painter.lights[0].position, glm::uvec3(glm::ivec3(glm::floor(eye * 8.0))));
    const float intensity = world.getPlayerLightIntensity(*viewer);
    EXPECT_EQ(painter.lights[0].colour, glm::vec3(intensity) + viewer->getGlowColor());
    EXPECT_EQ(painter.lights[0].variance, 0.0f);
}

TEST_F(EntityDrawing, ADroppedItemAndTheItemsOnABeltDrawTheirIconsRelativeToTheEye)
{
    const glm::dvec3 eye = viewer->getEyePos();
    RecordingWorldPainter painter(*viewer);
    // The entities are built on the stack and never added to the world, since only draw() is
    // wanted of them.
    ItemEntity dropped(world, world.allocEntityId(), { 3.0, 4.0, 5.0 }, glm::vec3(0), ItemStack(drawingTool()));
    dropped.draw(painter);
    // An empty stack has no icon, so the single recorded item after both calls belongs to the
    // first entity.
    ItemEntity empty(world, world.allocEntityId(), { 3.0, 4.0, 5.0 }, glm::vec3(0), ItemStack());
    empty.draw(painter);
    ASSERT_EQ(painter.items.size(), 1u);
    EXPECT_EQ(painter.items[0].what, "icon");
    EXPECT_EQ(translationOf(painter.items[0].matrix), glm::vec3(glm::dvec3(3, 4, 5) - eye));

    BeltView view;
    view.belt.start = { 10, 20, 30 };
    view.belt.direction = Side::East;
    view.belt.length = 4;
    view.belt.time = 3;
    // The item's 5 and the belt's time of 3 add up to the 8 eighths expected below: x is 10 + 1 +
    // 0.25 = 11.25.
    view.belt.items.push_back({ 5, ItemStack(drawingTool()) });
    painter.items.clear();
    view.draw(painter);
    ASSERT_EQ(painter.items.size(), 1u);
    EXPECT_EQ(painter.items[0].what, "flat icon");
    // One block along (8 eighths), a quarter past the entry face, centred across, 3/8 up.
    EXPECT_EQ(translationOf(painter.items[0].matrix), glm::vec3(glm::dvec3(11.25, 20.5, 30.375) - eye));
    // Out of view, neither drawing nor animating may reach the painter.
    painter.inView = false;
    painter.items.clear();
    view.draw(painter);
    view.updateAnimation(painter, 7);
    EXPECT_TRUE(painter.items.empty());
    EXPECT_TRUE(painter.nodes.empty());
}

TEST_F(EntityDrawing, TheRigDrawsOneModelPerSegmentAtItsCell)
{
    RecordingWorldPainter painter(*viewer);
    // Built from type name and id alone, the rig has no drill area yet and must draw nothing until
    // its fields are filled in below.
    MiningRigEntity rig(world, MiningRigEntity::typeName, 99);
    rig.draw(painter);
    EXPECT_TRUE(painter.draws.empty()) << "nothing before the drill area arrived";

    rig.attached = true;
    rig.drillArea = { { -2, -2, 0 }, { 3, 3, 1 } };
    rig.drillPosition = { 0, 1, -3 };
    rig.draw(painter);
    // The rig's own segment list serves as the expectation, so the draws must come in the same
    // order as the segments.
    const std::vector<MiningRigEntity::Segment> segments = rig.getSegmentsInView(viewer->getViewBox());
    ASSERT_EQ(painter.draws.size(), segments.size());
    // Without a default label, compilers can warn when a new kind has no case here.
    const auto modelOf = [](MiningRigEntity::Segment::Kind kind) -> std::string {
        switch (kind) {
        case MiningRigEntity::Segment::Kind::AxleX:
            return "miningRigAxelX";
        case MiningRigEntity::Segment::Kind::AxleY:
            return "miningRigAxelY";
        case MiningRigEntity::Segment::Kind::Joint:
            return "miningRigJoint";
        case MiningRigEntity::Segment::Kind::Laser:
            return "miningRigLaser";
        case MiningRigEntity::Segment::Kind::Pipe:
            return "miningRigPipe";
        }
        return "";
    };
    const glm::dvec3 eye = viewer->getEyePos();
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(painter.draws[i].model, modelOf(segments[i].kind)) << i;
        expectNear(painter.draws[i].matrix,
            glm::translate(glm::mat4(1.0f), glm::vec3(glm::dvec3(segments[i].cell) - eye)), "segment");
    }
    // A fixed total, because comparing with the rig's own list would also pass if segments were
    // missing from both. The area is 3 - (-2) = 5 cells wide each way, which leaves 4 cells for
    // each axle beside the joint; 2 more make 11.
    EXPECT_EQ(painter.draws.size(), 4u + 4u + 1u + 2u);
}

} // namespace

} // namespace quarrytide
