// The mining rig's drill head: which segments it shows for a view, how a client's copy waits for
// the drill area, and how the local copy follows its rig and goes with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "entities/MiningRigEntity.h"
#include "entities/PlayerFixture.h"
#include "foundation/Log.h"
#include "machines/MMiningRig.h"
#include "machines/components/ElectricComponent.h"
#include "support/CaptureStdout.h"
#include "support/KindsOnce.h"
#include "support/LogLines.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {

using Segment = MiningRigEntity::Segment;
using Kind = Segment::Kind;

// The drill area of a rig here ends at 14 on x and y and at 13 on z, so rig and area stay inside
// chunk (0, 0, 0), the one that open() loads.
constexpr glm::ivec3 rigAt { 8, 8, 8 };

// A block whose cell carries an MMiningRig, which lets placeRig fetch the machine right after
// setting the block.
class RigBlock : public PlainBlock, public MachineBlockMixin<MMiningRig> {
public:
    RigBlock()
        : PlainBlock("main:testRig", 1.0f)
    {
    }
};

// A server's world that notes the messages its entities send.
class RigWorld : public ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override
    {
        // The bytes are copied because the sender's buffer need not outlive the call. Nothing is
        // passed on, so no copy of the entity receives the message.
        const auto* const bytes = static_cast<const uint8_t*>(data);
        sent.push_back({ id, std::vector<uint8_t>(bytes, bytes + size) });
    }

    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> sent;
};

class MiningRigEntityTest : public LocalWorldFixture {
protected:
    MiningRigEntityTest()
    {
        // Each test builds a new fixture, while the registered block kinds outlast it. The static
        // makes the registration run on the first construction only.
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<RigBlock>());
            return true;
        }();
        (void)registered;
    }

    RigWorld& open()
    {
        createWorld();
        RigWorld& opened = openWorld<RigWorld>();
        // The chunk has to be loaded before placeRig can set a block in it.
        loadChunk({ 0, 0, 0 });
        return opened;
    }

    MMiningRig& placeRig(RigWorld& rigWorld)
    {
        rigWorld.setBlockAt(rigAt, "main:testRig", 0, true);
        // The cast to a reference throws when the cell's machine is of another kind, so a wrong
        // setup ends the test here.
        return dynamic_cast<MMiningRig&>(*rigWorld.getMachine(rigAt));
    }

    static bool isGone(RigWorld& rigWorld, uint64_t id)
    {
        // Exactly one deletion counts: an entity deleted twice is reported as not gone.
        return std::count(rigWorld.deleted.begin(), rigWorld.deleted.end(), id) == 1;
    }

    static std::vector<int> xsOf(const std::vector<Segment>& segments, Kind kind)
    {
        // The order of the segments is kept, so the tests check the drawing order along with the
        // cells.
        std::vector<int> xs;
        for (const Segment& segment : segments) {
            if (segment.kind == kind)
                xs.push_back(segment.cell.x);
        }
        return xs;
    }

    // x 10 to 14 and y 20 to 24 at the axles' height 30, the drill at (12, 22, 26).
    const BoundingBox<int> area { { 10, 20, 30 }, { 15, 25, 31 } };
    // Four cells below the axles: the laser takes height 27, the pipe 28 and 29, and the joint 30.
    const glm::ivec3 drill { 12, 22, 26 };
};

} // namespace

TEST_F(MiningRigEntityTest, TheAxlesCrossAtTheJointOverTheDrillAndThePipeHangsDownToIt)
{
    const BoundingBox<int> everything { { 0, 0, 0 }, { 64, 64, 64 } };
    const std::vector<Segment> segments = MiningRigEntity::getSegments(area, drill, everything);
    // Cell 12 is missing because the joint takes the place where the axles cross. The same holds
    // for y 22 on the other axle.
    EXPECT_EQ(xsOf(segments, Kind::AxleX), (std::vector<int> { 10, 11, 13, 14 }));
    std::vector<int> axleYs;
    for (const Segment& segment : segments) {
        if (segment.kind == Kind::AxleY) {
            EXPECT_EQ(segment.cell.x, 12);
            EXPECT_EQ(segment.cell.z, 30);
            axleYs.push_back(segment.cell.y);
        }
        if (segment.kind == Kind::AxleX) {
            EXPECT_EQ(segment.cell.y, 22);
        }
    }
    EXPECT_EQ(axleYs, (std::vector<int> { 20, 21, 23, 24 }));
    // The eight axle segments, four on each axis, come first. What remains is the joint and the
    // column under it.
    const std::vector<Segment> column(segments.begin() + 8, segments.end());
    EXPECT_EQ(column,
        (std::vector<Segment> { { Kind::Joint, { 12, 22, 30 } }, { Kind::Laser, { 12, 22, 27 } },
            { Kind::Pipe, { 12, 22, 28 } }, { Kind::Pipe, { 12, 22, 29 } } }));

    // Right under the frame no pipe is drawn.
    const std::vector<Segment> shallow = MiningRigEntity::getSegments(area, { 12, 22, 29 }, everything);
    // With the drill at 29 the laser would be at 30, the joint's own height, so neither laser nor
    // pipe follows the joint.
    EXPECT_EQ(shallow.back(), (Segment { Kind::Joint, { 12, 22, 30 } }));
}

TEST_F(MiningRigEntityTest, WithTheFrameOutOfViewOnlyThePipeWithinTheViewsHeightsIsDrawn)
{
    // The view ends at height 28, below the axles at 30. The upper height is exclusive for the
    // column, so the last pipe shown is at 27, and the first segment is the laser at 22, one above
    // the drill.
    const BoundingBox<int> below { { 0, 0, 20 }, { 64, 64, 28 } };
    const std::vector<Segment> deep = MiningRigEntity::getSegments(area, { 12, 22, 21 }, below);
    std::vector<int> heights;
    for (const Segment& segment : deep) {
        EXPECT_NE(segment.kind, Kind::Joint);
        EXPECT_NE(segment.kind, Kind::AxleX);
        heights.push_back(segment.cell.z);
    }
    EXPECT_EQ(heights, (std::vector<int> { 22, 23, 24, 25, 26, 27 }));
    EXPECT_EQ(deep.front().kind, Kind::Laser);

    // A view starting above the laser shows pipe only; the frame touching the view counts, and
    // each axle shows only the cells within the view's extent on its own axis.
    const BoundingBox<int> touching { { 0, 0, 24 }, { 10, 64, 64 } };
    // The axle's cell at x 10 is shown although the view ends at 10, so for the axles the upper
    // bound is inclusive. The other axle and the joint lie at x 12, beyond the view, and are drawn
    // all the same.
    const std::vector<Segment> upper = MiningRigEntity::getSegments(area, { 12, 22, 21 }, touching);
    EXPECT_EQ(xsOf(upper, Kind::AxleX), (std::vector<int> { 10 }));
    // One cell of the x axle, four of the y axle, the joint, and pipe from 24 to 29. The laser at
    // 22 lies below the view, so index 6 is the first pipe.
    EXPECT_EQ(upper.size(), 1u + 4u + 1u + 6u);
    EXPECT_EQ(upper[6], (Segment { Kind::Pipe, { 12, 22, 24 } }));
    const BoundingBox<int> narrow { { 11, 0, 0 }, { 13, 21, 64 } };
    // The x axle keeps 11 and 13, since 12 belongs to the joint, and the y axle keeps 20 and 21.
    const std::vector<Segment> clipped = MiningRigEntity::getSegments(area, drill, narrow);
    EXPECT_EQ(xsOf(clipped, Kind::AxleX), (std::vector<int> { 11, 13 }));
    EXPECT_EQ(std::count_if(
                  clipped.begin(), clipped.end(), [](const Segment& segment) { return segment.kind == Kind::AxleY; }),
        2);

    // A drill at the top of the integers has its laser above them: nothing hangs below the axles.
    const BoundingBox<int> everything { { 0, 0, 0 }, { 64, 64, 64 } };
    // The laser's height is the drill's plus one, which does not fit a 32-bit integer here. A
    // wrapped sum would be the lowest integer and would start a column far below the view.
    const std::vector<Segment> topmost = MiningRigEntity::getSegments(area, { 12, 22, INT32_MAX }, everything);
    EXPECT_EQ(topmost.size(), 4u + 4u + 1u);
    EXPECT_EQ(topmost.back().kind, Kind::Joint);
}

TEST_F(MiningRigEntityTest, AClientCopyDrawsNothingUntilTheDrillAreaArrives)
{
    RigWorld& rigWorld = open();
    playerTest::BlockWorld clientWorld;
    clientWorld.local = false;
    // This head is never updated, so it has not attached to a rig. Its record therefore starts
    // with flag 0 even though an area and a drill position are set.
    MiningRigEntity server(rigWorld, rigWorld.allocEntityId(), rigAt);
    server.drillArea = area;
    server.drillPosition = drill;
    std::vector<uint8_t> state;
    server.serializeState(state);
    // One byte for the flag, 24 for the two corners of the area and 12 for the drill position.
    ASSERT_EQ(state.size(), 37u);
    ASSERT_EQ(state[0], 0);

    MiningRigEntity client(clientWorld, MiningRigEntity::typeName, server.getId());
    // The record is read to its end even when the flag is 0, yet the client still shows no
    // segments.
    EXPECT_EQ(client.deserializeState(state.data(), state.size()), 37u);
    const BoundingBox<int> everything { { 0, 0, 0 }, { 64, 64, 64 } };
    EXPECT_TRUE(client.getSegmentsInView(everything).empty());

    const std::vector<uint8_t> attach = serialize(MiningRigEntity::MessageType::Attach, area, drill);
    client.onMessage(attach.data(), attach.size());
    EXPECT_EQ(client.getSegmentsInView(everything), MiningRigEntity::getSegments(area, drill, everything));

    const std::vector<uint8_t> moved = serialize(MiningRigEntity::MessageType::DrillMoved, glm::ivec3(13, 22, 20));
    client.onMessage(moved.data(), moved.size());
    EXPECT_EQ(client.drillPosition, glm::ivec3(13, 22, 20));
    // No known message has type 7, so the client must leave its drill where the last move put it.
    const std::vector<uint8_t> unknown { 7, 1, 2, 3 };
    client.onMessage(unknown.data(), unknown.size());
    EXPECT_EQ(client.drillPosition, glm::ivec3(13, 22, 20));
}

// What a hostile peer may send: the local world's copy takes no message at all, and a client's
// copy refuses a drill area no rig frame has, from a message or from a record, keeping its own.
TEST_F(MiningRigEntityTest, ForgedDrillAreasAndMessagesToTheLocalCopyChangeNothing)
{
    RigWorld& rigWorld = open();
    // This copy belongs to a local world, unlike the clients below, whose world has local set to
    // false. Even the well-formed messages sent to it must change nothing.
    MiningRigEntity local(rigWorld, 5, rigAt);
    const std::vector<uint8_t> attach = serialize(MiningRigEntity::MessageType::Attach, area, drill);
    local.onMessage(attach.data(), attach.size());
    const std::vector<uint8_t> moved = serialize(MiningRigEntity::MessageType::DrillMoved, drill);
    local.onMessage(moved.data(), moved.size());
    EXPECT_FALSE(local.attached);
    EXPECT_EQ(local.drillArea, (BoundingBox<int> { glm::ivec3(0), glm::ivec3(0) }));
    EXPECT_EQ(local.drillPosition, glm::ivec3(0));

    playerTest::BlockWorld clientWorld;
    clientWorld.local = false;
    // A rig's frame measures 5 by 5 by 1. The first three are one cell too large on x, y or z, and
    // the fourth has its x corners swapped. In the last two a difference between corners does not
    // fit an int, so a plain subtraction would overflow.
    const BoundingBox<int> forged[] = {
        { { 10, 20, 30 }, { 16, 25, 31 } },
        { { 10, 20, 30 }, { 15, 26, 31 } },
        { { 10, 20, 30 }, { 15, 25, 32 } },
        { { 15, 20, 30 }, { 10, 25, 31 } },
        { glm::ivec3(INT32_MIN), glm::ivec3(INT32_MAX) },
        { { INT32_MAX, 0, 0 }, { INT32_MIN, 5, 1 } },
    };
    for (size_t index = 0; index < std::size(forged); ++index) {
        SCOPED_TRACE(index);
        const BoundingBox<int>& bad = forged[index];
        EXPECT_FALSE(MiningRigEntity::fitsRigFrame(bad));
        MiningRigEntity client(clientWorld, MiningRigEntity::typeName, 6);
        const std::vector<uint8_t> badAttach = serialize(MiningRigEntity::MessageType::Attach, bad, drill);
        // The bad area is sent before and after a good one: the first time the client must stay
        // unattached, the second time it must keep the area it has.
        client.onMessage(badAttach.data(), badAttach.size());
        EXPECT_FALSE(client.attached);
        client.onMessage(attach.data(), attach.size());
        client.onMessage(badAttach.data(), badAttach.size());
        EXPECT_EQ(client.drillArea, area);

        // The flag is 1 here, so it is the area that makes the record fail. The result 0 stands
        // for a refused record, where an accepted one gives its length of 37.
        const std::vector<uint8_t> record = serialize(uint8_t(1), bad, drill);
        MiningRigEntity fresh(clientWorld, MiningRigEntity::typeName, 7);
        EXPECT_EQ(fresh.deserializeState(record.data(), record.size()), 0u);
        EXPECT_FALSE(fresh.attached);
        EXPECT_TRUE(fresh.getSegmentsInView({ glm::ivec3(INT32_MIN), glm::ivec3(INT32_MAX) }).empty());
    }
    EXPECT_TRUE(MiningRigEntity::fitsRigFrame(area));
}

TEST_F(MiningRigEntityTest, FollowsItsRigWithOneMessagePerDrillMoveAndGoesWithIt)
{
    RigWorld& rigWorld = open();
    MMiningRig& rig = placeRig(rigWorld);
    // The charge comes before the first tick, because that same tick is expected to spawn the head
    // and drill a cell.
    rig.getComponent<ElectricComponent>().addEnergy(1000);
    rig.update();
    const std::shared_ptr<MiningRigEntity> head = rig.getEntity();
    ASSERT_NE(head, nullptr);
    // The spawning tick drilled the first cell already.
    const glm::ivec3 second = rig.getDrillPos();

    head->update();
    // The first update finds the rig and sends the area and drill position together, with no
    // separate move message.
    ASSERT_EQ(rigWorld.sent.size(), 1u);
    EXPECT_EQ(rigWorld.sent[0].first, head->getId());
    EXPECT_EQ(rigWorld.sent[0].second, serialize(MiningRigEntity::MessageType::Attach, rig.getDrillAreaBB(), second));
    EXPECT_EQ(rigWorld.sent[0].second.size(), 37u);
    EXPECT_TRUE(head->attached);
    // The area starts one cell beyond the rig on x and y and four cells above it, and measures the
    // 5 by 5 by 1 that fitsRigFrame accepts.
    EXPECT_EQ(head->drillArea, (BoundingBox<int> { rigAt + glm::ivec3(1, 1, 4), rigAt + glm::ivec3(6, 6, 5) }));

    // The rig has not ticked in between, so the drill is where it was and nothing is sent.
    head->update();
    EXPECT_EQ(rigWorld.sent.size(), 1u);
    rig.update();
    head->update();
    ASSERT_EQ(rigWorld.sent.size(), 2u);
    EXPECT_EQ(rigWorld.sent[1].second, serialize(MiningRigEntity::MessageType::DrillMoved, rig.getDrillPos()));
    // One byte for the type and 12 for the position; the area is not sent again.
    EXPECT_EQ(rigWorld.sent[1].second.size(), 13u);
    EXPECT_EQ(head->drillPosition, rig.getDrillPos());

    // Removing the block does not delete the head. The head finds its rig missing on its own next
    // update, and it leaves without sending a message.
    rigWorld.setBlockAt(rigAt, "main:air", 0, true);
    EXPECT_FALSE(isGone(rigWorld, head->getId()));
    head->update();
    EXPECT_TRUE(isGone(rigWorld, head->getId()));
    EXPECT_EQ(rigWorld.sent.size(), 2u);
}

TEST_F(MiningRigEntityTest, AHeadThatFindsNoRigOnItsFirstUpdateDespawnsWithAWarning)
{
    RigWorld& rigWorld = open();
    // Spawned directly, with no rig block placed at the position.
    const std::shared_ptr<MiningRigEntity> head = rigWorld.spawn<MiningRigEntity>(rigAt);
    CaptureStdout capture;
    head->update();
    // The log is flushed before the capture ends, since a line still waiting to be written could
    // otherwise miss it.
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_TRUE(isGone(rigWorld, head->getId()));
    EXPECT_FALSE(head->attached);
    EXPECT_TRUE(rigWorld.sent.empty());
    EXPECT_EQ(countOccurrences(log, "[WARN]"), 1u) << log;
    EXPECT_NE(log.find("No mining rig machine at expected position (8, 8, 8)"), std::string::npos) << log;
}

} // namespace quarrytide
