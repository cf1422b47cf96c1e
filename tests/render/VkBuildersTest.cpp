// The fixed states that the builders and the recording helpers fill in, read before anything is
// created: no GPU needed.
#include "render/VkPipelines.h"

#include <gtest/gtest.h>

#include "render/VkCommands.h"

namespace quarrytide {

// Each case builds its own temporary builder, so no flag carries over from one case to the next.
// The state is optional: without either depth flag there is none at all, which differs from a
// state with everything switched off.
TEST(VkGraphicsBuilder, DepthFlagsChooseTheDepthState)
{
    EXPECT_FALSE(Vk::Pipeline::GraphicsBuilder().depthStencilState());

    // Vulkan writes depth only while the depth test is enabled. Asking for writes alone therefore
    // still turns the test on, with a comparison that lets every fragment pass.
    const auto writeOnly = Vk::Pipeline::GraphicsBuilder().enableDepthWrite().depthStencilState();
    ASSERT_TRUE(writeOnly);
    EXPECT_TRUE(writeOnly->depthTestEnable);
    EXPECT_TRUE(writeOnly->depthWriteEnable);
    EXPECT_EQ(writeOnly->depthCompareOp, VK_COMPARE_OP_ALWAYS);

    // With the test alone, fragments are compared by LESS and the depth buffer keeps its contents,
    // since writing stays off.
    const auto testOnly = Vk::Pipeline::GraphicsBuilder().enableDepthTest().depthStencilState();
    ASSERT_TRUE(testOnly);
    EXPECT_TRUE(testOnly->depthTestEnable);
    EXPECT_FALSE(testOnly->depthWriteEnable);
    EXPECT_EQ(testOnly->depthCompareOp, VK_COMPARE_OP_LESS);

    // With both flags, LESS from the test has to win over the ALWAYS that writing alone would
    // choose; otherwise nearer geometry could be overwritten by farther geometry.
    const auto both = Vk::Pipeline::GraphicsBuilder().enableDepthTest().enableDepthWrite().depthStencilState();
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->depthWriteEnable);
    EXPECT_EQ(both->depthCompareOp, VK_COMPARE_OP_LESS);
    EXPECT_FALSE(both->depthBoundsTestEnable);
    EXPECT_FALSE(both->stencilTestEnable);
}

// The four attachment recipes are added in the order of the expected table, so the index ties each
// blend state to its row. Reordering the calls means reordering the rows.
TEST(VkGraphicsBuilder, PushConstantRangesAndBlendRecipes)
{
    Vk::Pipeline::GraphicsBuilder builder;
    // The arguments are offset, size and stage flags: the final 1 comes back below as
    // VK_SHADER_STAGE_VERTEX_BIT.
    builder.addPushConstantRange(0, 144, 1)
        .addAlphaBlendedAttachment()
        .addAdditiveBlendedAttachment()
        .addInvertBlendedAttachment()
        .addNonBlendedAttachment();
    ASSERT_EQ(builder.pushConstantRanges().size(), 1u);
    EXPECT_EQ(builder.pushConstantRanges()[0].stageFlags, VK_SHADER_STAGE_VERTEX_BIT);
    EXPECT_EQ(builder.pushConstantRanges()[0].offset, 0u);
    EXPECT_EQ(builder.pushConstantRanges()[0].size, 144u);

    // enabled, colour source, colour destination, alpha source, alpha destination
    const std::tuple<bool, VkBlendFactor, VkBlendFactor, VkBlendFactor, VkBlendFactor> expected[] = {
        { true, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
            VK_BLEND_FACTOR_ZERO },
        { true, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE },
        { true, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ZERO,
            VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA },
        { false, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO },
    };
    // This has to be an assertion rather than an expectation, because the loop below indexes the
    // vector up to 3.
    ASSERT_EQ(builder.blendAttachments().size(), 4u);
    for (size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        // In numbers, the result is source times source factor plus destination times destination
        // factor. In the first row, colour 1.0 with alpha 0.25 over 0.0 gives 0.25, and the stored
        // alpha is the source's 0.25. In the third row, source 0.5 over 0.8 gives 0.8 * (1 - 0.5)
        // = 0.4. In the last row blending is off, so the zero factors have no effect.
        const VkPipelineColorBlendAttachmentState& state = builder.blendAttachments()[index];
        const auto& [enabled, sourceColour, destinationColour, sourceAlpha, destinationAlpha] = expected[index];
        EXPECT_EQ(static_cast<bool>(state.blendEnable), enabled);
        EXPECT_EQ(state.srcColorBlendFactor, sourceColour);
        EXPECT_EQ(state.dstColorBlendFactor, destinationColour);
        EXPECT_EQ(state.srcAlphaBlendFactor, sourceAlpha);
        EXPECT_EQ(state.dstAlphaBlendFactor, destinationAlpha);
        EXPECT_EQ(state.colorBlendOp, VK_BLEND_OP_ADD);
        EXPECT_EQ(state.alphaBlendOp, VK_BLEND_OP_ADD);
        // 0xF is the red, green, blue and alpha bits together. A blend state with an empty write
        // mask would draw nothing, even with blending off.
        EXPECT_EQ(state.colorWriteMask, 0xFu);
    }
}

// An attachment's index is its place in the order of the add calls, whatever its kind. The
// incoming dependency grows with the kinds of attachment present, while an outgoing one exists
// only after it is asked for.
TEST(VkRenderPassBuilder, ReferencesAndDependencyFollowTheAttachments)
{
    // The helper returns the builder it was given, so that calls nest: in depth(colour(builder))
    // the colour attachment is added first.
    const auto colour = [](Vk::RenderPass::Builder& builder) -> Vk::RenderPass::Builder& {
        return builder.addColorAttachment(VK_FORMAT_R8G8B8A8_UNORM, VK_ATTACHMENT_LOAD_OP_CLEAR,
            VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    };
    const auto depth = [](Vk::RenderPass::Builder& builder) -> Vk::RenderPass::Builder& {
        return builder.addDepthAttachment(VK_FORMAT_D32_SFLOAT, VK_ATTACHMENT_LOAD_OP_CLEAR,
            VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
            VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    };

    Vk::RenderPass::Builder colourOnly;
    colour(colourOnly);
    EXPECT_FALSE(colourOnly.depthReference());
    EXPECT_EQ(colourOnly.dependency().srcSubpass, VK_SUBPASS_EXTERNAL);
    EXPECT_EQ(colourOnly.dependency().dstSubpass, 0u);
    // 0x400 is the colour attachment output stage and 0x100 is the colour attachment write access.
    // The source access is 0 because nothing written before the pass has to be made available to
    // it.
    EXPECT_EQ(colourOnly.dependency().srcStageMask, 0x400u);
    EXPECT_EQ(colourOnly.dependency().dstStageMask, 0x400u);
    EXPECT_EQ(colourOnly.dependency().srcAccessMask, 0u);
    EXPECT_EQ(colourOnly.dependency().dstAccessMask, 0x100u);
    EXPECT_FALSE(colourOnly.outgoingDependency());
    // A copy after the pass waits for the pass's colour writes.
    colourOnly.addOutgoingDependency(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    ASSERT_TRUE(colourOnly.outgoingDependency());
    // The outgoing dependency mirrors the incoming one: subpass 0 is now the source and the
    // outside world the destination.
    EXPECT_EQ(colourOnly.outgoingDependency()->srcSubpass, 0u);
    EXPECT_EQ(colourOnly.outgoingDependency()->dstSubpass, VK_SUBPASS_EXTERNAL);
    EXPECT_EQ(
        colourOnly.outgoingDependency()->srcStageMask, uint32_t { VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT });
    EXPECT_EQ(colourOnly.outgoingDependency()->srcAccessMask, uint32_t { VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT });
    EXPECT_EQ(colourOnly.outgoingDependency()->dstStageMask, uint32_t { VK_PIPELINE_STAGE_TRANSFER_BIT });
    EXPECT_EQ(colourOnly.outgoingDependency()->dstAccessMask, uint32_t { VK_ACCESS_TRANSFER_READ_BIT });

    Vk::RenderPass::Builder colourThenDepth;
    depth(colour(colourThenDepth));
    ASSERT_EQ(colourThenDepth.colorReferences().size(), 1u);
    EXPECT_EQ(colourThenDepth.colorReferences()[0].attachment, 0u);
    EXPECT_EQ(colourThenDepth.colorReferences()[0].layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    ASSERT_TRUE(colourThenDepth.depthReference());
    EXPECT_EQ(colourThenDepth.depthReference()->attachment, 1u);
    EXPECT_EQ(colourThenDepth.depthReference()->layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // The depth attachment adds the early and late fragment test stages: 0x400 | 0x100 | 0x200 =
    // 0x700.
    EXPECT_EQ(colourThenDepth.dependency().srcStageMask, 0x700u);
    EXPECT_EQ(colourThenDepth.dependency().dstStageMask, 0x700u);
    // The source now names depth writes (0x400), so an earlier pass's depth output is finished
    // first. The destination holds depth and colour writes: 0x400 | 0x100 = 0x500.
    EXPECT_EQ(colourThenDepth.dependency().srcAccessMask, 0x400u);
    EXPECT_EQ(colourThenDepth.dependency().dstAccessMask, 0x500u);

    // The same two attachments in the opposite order swap their indices, which shows that neither
    // kind has a fixed slot.
    Vk::RenderPass::Builder depthThenColour;
    colour(depth(depthThenColour));
    EXPECT_EQ(depthThenColour.depthReference()->attachment, 0u);
    EXPECT_EQ(depthThenColour.colorReferences()[0].attachment, 1u);
}

// The four masks are source stage, source access, destination stage and destination access, in
// that order.
TEST(VkBarriers, BufferTransitionMasks)
{
    using Vk::BarrierMasks;
    using Vk::BufferTransition;
    // 0x4001 joins the host stage (0x4000) with the top of the pipe (0x1). The destination is a
    // transfer write, 0x1000 both as stage and as access.
    EXPECT_EQ(Vk::CommandBuffer::bufferTransitionMasks(BufferTransition::ToTransferDst),
        (BarrierMasks { 0x4001, 0, 0x1000, 0x1000 }));
    // After the transfer write the vertex input stage (0x4) reads the data as indices or vertex
    // attributes: 0x2 | 0x4 = 0x6.
    EXPECT_EQ(Vk::CommandBuffer::bufferTransitionMasks(BufferTransition::ToDraw),
        (BarrierMasks { 0x1000, 0x1000, 0x4, 0x6 }));
    // Fragment and compute shaders read uploaded uniform and storage data too.
    EXPECT_EQ(Vk::CommandBuffer::bufferTransitionMasks(BufferTransition::ToShaderRead),
        (BarrierMasks { 0x1000, 0x1000, 0x888, 0x20 }));
}

// The supported pairs return masks in the same order as the buffer transitions; any other pair
// tested here returns an empty result, which the caller has to handle.
TEST(VkBarriers, OnlyThreeLayoutTransitionsAreSupported)
{
    using Vk::BarrierMasks;
    // Coming from UNDEFINED there are no earlier contents to wait for, hence the top of the pipe
    // and no source access.
    EXPECT_EQ(Vk::CommandBuffer::layoutTransitionMasks(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
        (BarrierMasks { 0x1, 0, 0x1000, 0x1000 }));
    // The sampled image is made visible to the fragment stage alone (0x80), unlike the buffer
    // transition for shader reads, which names three shader stages.
    EXPECT_EQ(Vk::CommandBuffer::layoutTransitionMasks(
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL),
        (BarrierMasks { 0x1000, 0x1000, 0x80, 0x20 }));
    EXPECT_EQ(
        Vk::CommandBuffer::layoutTransitionMasks(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR),
        (BarrierMasks { 0x1000, 0x800, 0x2000, 0x8000 }));
    // Direction counts: the first two pairs reverse or undo a supported step, and the other two
    // join layouts that are supported only in other combinations.
    const std::pair<VkImageLayout, VkImageLayout> unsupported[] = {
        { VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL },
        { VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_UNDEFINED },
        { VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL },
        { VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL },
    };
    for (const auto& [from, to] : unsupported)
        EXPECT_FALSE(Vk::CommandBuffer::layoutTransitionMasks(from, to)) << from << " -> " << to;
}

} // namespace quarrytide
