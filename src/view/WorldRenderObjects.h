#pragma once
// The GPU objects of the world frame: the seven 3D targets at the render extent, the five render
// passes, four framebuffers and five pipelines, the descriptor sets over the targets that the
// lighting and combine passes sample, and the two pools the frame drawers allocate from. They are
// built and released as a whole; the world display rebuilds them when the window or the
// resolution changes. Render-internal (Vulkan) header of the in-game view.

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "view/HeldReach.h"

namespace quarrytide {

class GraphicsContext;
class Material;

namespace Vk {
class CommandBuffer;
class DescriptorPool;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class Framebuffer;
class Image;
class ImageView;
class Pipeline;
class RenderPass;
class Sampler;
}

// The descriptor-set layouts of the world pipelines, made once per world display and whole from
// the start: a build of render objects on another thread reads them, so none is ever replaced.
struct WorldSetLayouts {
    // The model layout is the one given (the class-wide layout that models allocate their sets in),
    // or one of its own.
    explicit WorldSetLayouts(
        const std::shared_ptr<Vk::Device>& device, std::shared_ptr<Vk::DescriptorSetLayout> modelLayout = nullptr);

    // Binding 0: a uniform buffer, vertex and fragment stages.
    const std::shared_ptr<Vk::DescriptorSetLayout> frameSetLayout;
    // Bindings 0 and 1: combined image samplers, fragment stage.
    const std::shared_ptr<Vk::DescriptorSetLayout> twoSamplerSetLayout;
    // Binding 0: a uniform buffer (vertex and fragment); 1 (fragment) and 2 (vertex and fragment):
    // combined image samplers.
    const std::shared_ptr<Vk::DescriptorSetLayout> frameTwoSamplerSetLayout;
    // Bindings 0 to 5: combined image samplers, fragment stage.
    const std::shared_ptr<Vk::DescriptorSetLayout> sixSamplerSetLayout;
    // Binding 0: a combined image sampler, fragment stage.
    const std::shared_ptr<Vk::DescriptorSetLayout> oneSamplerSetLayout;
    // Binding 0: a model's storage buffer, vertex and fragment stages.
    const std::shared_ptr<Vk::DescriptorSetLayout> modelSetLayout;
    // Bindings 0 and 1: storage buffers, fragment stage.
    const std::shared_ptr<Vk::DescriptorSetLayout> twoStorageBufferSetLayout;
    // Bindings 0 and 1: storage buffers, fragment stage (the combine pass's targets read as words).
    const std::shared_ptr<Vk::DescriptorSetLayout> targetWordsSetLayout;
};

// A target of its own that one pass writes and later passes read: a colour image of the extent,
// its view, a render pass that leaves it ready to be sampled, and the framebuffer over it.
struct WorldReadTarget {
    glm::uvec2 extent { 0, 0 };
    std::shared_ptr<Vk::Image> image;
    std::shared_ptr<Vk::ImageView> view;
    std::shared_ptr<Vk::RenderPass> renderPass;
    std::shared_ptr<Vk::Framebuffer> framebuffer;

    // Records a pass over the whole target: the pipeline with the sets bound from set 0 up, and
    // its two triangles; with areas, the triangles are drawn once for each and only the texels
    // inside them are written (those outside are left undefined).
    void recordPass(Vk::CommandBuffer& primary, Vk::Pipeline& pipeline,
        std::initializer_list<const Vk::DescriptorSet*> sets, const std::vector<VkRect2D>& areas = {},
        uint32_t vertices = 6) const;
};

struct WorldRenderObjects {
    // Builds everything for targets of the given extent (both sides at least 1) and a combine
    // pass that writes images of the swapchain's format and of the window's extent. On the
    // reference path every pass computes its pixels the direct way, every ray and tap at full
    // resolution, with no shortcut; the tests hold the usual path's picture against it.
    // With previous (the objects these replace, of the same device; left untouched, so they may
    // still be drawn with meanwhile), the pipelines that depend on neither extent are taken over
    // instead of built again. builtPipelines, when given, grows by one as each pipeline is ready
    // (pipelineCount in all); the pipelines are built several at once, on the calling thread and
    // helpers it starts. Any thread: the context's shared objects are only read.
    // Which pipelines to build: every one, or (for the shaders' warm-up, which compiles them in
    // two batches on devices of their own) only those a world's first frame draws, or only the
    // others (isLaterPipeline). The pipelines left out stay empty.
    // Once `abandoned` is set, no further pipeline is begun: a build nobody waits for any more
    // ends after the ones in progress, and its objects are incomplete (isComplete) and not to be
    // drawn with.
    enum class PipelineSet { All, FirstFrame, Later };
    WorldRenderObjects(GraphicsContext& context, const WorldSetLayouts& layouts, VkFormat swapchainFormat,
        glm::uvec2 extent, glm::uvec2 windowExtent, bool referencePath = false,
        const WorldRenderObjects* previous = nullptr, std::atomic<uint32_t>* builtPipelines = nullptr,
        PipelineSet pipelineSet = PipelineSet::All, const std::atomic<bool>* abandoned = nullptr);
    ~WorldRenderObjects();
    WorldRenderObjects(const WorldRenderObjects&) = delete;
    WorldRenderObjects& operator=(const WorldRenderObjects&) = delete;

    static constexpr VkFormat albedoFormat = VK_FORMAT_R8G8B8A8_SRGB;
    static constexpr VkFormat floatFormat = VK_FORMAT_R32G32B32A32_SFLOAT;

    // The shaders' specialisation constant that selects the reference path (a bool).
    static constexpr uint32_t referencePathConstant = 0;
    // The width and height of the targets a world shader reads or writes, as specialisation
    // constants: the render extent for the beam, terrain and combine shaders, the window extent for
    // FXAA. Off the reference path they stand for size look-ups, which the software driver makes
    // through a call for every pixel.
    static constexpr uint32_t renderWidthConstant = 2;
    static constexpr uint32_t renderHeightConstant = 3;

    // Whether the combine pass may write a swapchain image of this extent and format: only one
    // these objects were made for. Otherwise the frame resolves the composite, which the GUI pass
    // shows scaled to the window.
    bool fitsSwapchain(glm::uvec2 swapchainExtent, VkFormat format) const
    {
        return swapchainExtent == windowExtent && format == swapchainFormat;
    }

    // The pipelines the constructor makes on that path, where fragment shaders can store or not.
    static uint32_t pipelineCount(bool referencePath, bool fragmentStores);
    // How many sets of objects have been made in this process: a world display that takes the
    // objects made ahead or kept from the last one makes none.
    static inline std::atomic<uint32_t> madeCount { 0 };

    // Every pipeline these objects built (not those taken over from the objects they replace).
    std::vector<std::shared_ptr<Vk::Pipeline>> madePipelines;
    // False when the build was abandoned before every pipeline was made.
    bool isComplete() const { return complete; }
    // Whether the field, or the pipeline, is one that a software device's first world frame does
    // not draw: the terrain's without held hits, the debug views', the models' or the particles'.
    bool isLaterPipeline(const std::shared_ptr<Vk::Pipeline>& field) const;
    bool isLaterPipeline(const Vk::Pipeline& pipeline) const;

    glm::uvec2 extent;
    const bool referencePath;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    VkFormat swapchainFormat = VK_FORMAT_UNDEFINED;

    // The targets; their images are held by these views. Every target can also be copied out
    // (the tests read the G-buffer back).
    std::shared_ptr<Vk::ImageView> albedoView;
    std::shared_ptr<Vk::ImageView> normalView;
    std::shared_ptr<Vk::ImageView> positionView;
    std::shared_ptr<Vk::ImageView> lightView;
    std::shared_ptr<Vk::ImageView> depthView;
    std::shared_ptr<Vk::ImageView> particleView;
    std::shared_ptr<Vk::ImageView> sunView;
    // The sun target's texels as whole words (R32_UINT), for the sun mask to test exactly which are
    // black; the set holds it for the mask pass's third set.
    std::shared_ptr<Vk::ImageView> sunBitsView;
    std::shared_ptr<Vk::DescriptorSet> sunBitsSet;
    std::unique_ptr<Vk::Sampler> sunBitsSampler;
    std::shared_ptr<Vk::Image> albedoImage;
    std::shared_ptr<Vk::Image> normalImage;
    std::shared_ptr<Vk::Image> positionImage;
    std::shared_ptr<Vk::Image> lightImage;
    std::shared_ptr<Vk::Image> depthImage;
    std::shared_ptr<Vk::Image> particleImage;
    std::shared_ptr<Vk::Image> sunImage;

    std::shared_ptr<Vk::RenderPass> lightingRenderPass;
    std::shared_ptr<Vk::Framebuffer> lightingFramebuffer;
    std::shared_ptr<Vk::Pipeline> lightingPipeline;
    std::shared_ptr<Vk::DescriptorPool> lightingDescriptorPool;
    std::shared_ptr<Vk::DescriptorSet> lightingDescriptorSet;
    // Whether the particle target holds only its clear colour, in the layout the combine pass reads
    // it in, as the last particle pass recorded into the frames left it (see ParticlesStage); set by
    // the stages of both frame drawers, which share the target.
    bool particleTargetClear = false;
    std::shared_ptr<Vk::RenderPass> particlesRenderPass;
    std::shared_ptr<Vk::Framebuffer> particlesFramebuffer;
    std::shared_ptr<Vk::Pipeline> particlesPipeline;
    std::shared_ptr<Vk::RenderPass> terrainRenderPass;
    std::shared_ptr<Vk::Framebuffer> terrainFramebuffer;
    std::shared_ptr<Vk::Pipeline> terrainPipeline;
    // Off the reference path, the terrain pipeline of the frames that read or write the held hits
    // (heldHits below): the same shader with its code for them switched on by a specialisation
    // constant, which terrainPipeline leaves off, so that a frame of a moving camera runs none of it.
    static constexpr uint32_t holdsRaysConstant = 12;
    std::shared_ptr<Vk::Pipeline> terrainHeldPipeline;
    std::shared_ptr<Vk::RenderPass> modelRenderPass;
    std::shared_ptr<Vk::Framebuffer> modelFramebuffer;
    std::shared_ptr<Vk::Pipeline> modelPipeline;
    std::shared_ptr<Vk::RenderPass> combineRenderPass;
    std::shared_ptr<Vk::Pipeline> combinePipeline;
    std::shared_ptr<Vk::DescriptorPool> combineDescriptorPool;
    std::shared_ptr<Vk::DescriptorSet> combineDescriptorSet;
    // On a software device (off the reference path) the light and position targets are linear
    // images, and the combine pass (and the composite's; not their debug views) reads their texels
    // as the words of storage buffers over their memory (frag_combine's TARGET_WORDS, the fourth
    // set), a row every targetRowTexels texels: the driver samples a texture through a call out of
    // the shader with every live register saved around it, and reads a buffer in the shader's own
    // code. Their float texels are read bit for bit; the 8-bit sRGB targets stay sampled, whose
    // decoding the driver approximates in its own way. Those two targets are then left in the
    // general layout, in which a linear image's memory holds its texels as its layout says
    // (wordTargetLayout: shader-read-only otherwise). Null elsewhere.
    static constexpr uint32_t floatRowTexelsConstant = 12;
    VkImageLayout wordTargetLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    uint32_t targetRowTexels = 0;
    std::shared_ptr<Vk::Buffer> lightWords;
    std::shared_ptr<Vk::Buffer> positionWords;
    std::shared_ptr<Vk::DescriptorPool> targetWordsPool;
    std::shared_ptr<Vk::DescriptorSet> targetWordsSet;

    // With FXAA on, the combine pass resolves the composite into a target of the window's size
    // and format (its own pass and a pipeline built for it), and the FXAA pass smooths that
    // target into the swapchain image, reading it through its own set.
    glm::uvec2 windowExtent;
    WorldReadTarget composite;
    std::shared_ptr<Vk::Pipeline> compositePipeline;
    // The composite as a material of the window's size, for the GUI to show it scaled over a
    // window whose size these objects were not made for (see fitsSwapchain).
    std::shared_ptr<Material> compositePicture;
    // Off the reference path the two pipelines above are built without the combine shader's
    // debug views (a specialisation constant), which spares the usual frame their branches; a
    // frame in a debug mode draws with these instead. On the reference path they are the same.
    static constexpr uint32_t debugViewsConstant = 7;
    std::shared_ptr<Vk::Pipeline> combineDebugPipeline;
    std::shared_ptr<Vk::Pipeline> compositeDebugPipeline;
    std::shared_ptr<Vk::Pipeline> fxaaPipeline;
    std::shared_ptr<Vk::DescriptorPool> fxaaDescriptorPool;
    std::shared_ptr<Vk::DescriptorSet> fxaaDescriptorSet;

    // Off the reference path the god rays' far taps are gathered at a lower resolution: a pass
    // with the combine pipeline's layout and shader (its gather constant set) writes them into a
    // target of a godRayScale-th of the render extent (sides rounded up), whose alpha holds each
    // texel's largest channel. A second pass of that size (the bend constant set too) reads it
    // through the third set and writes the bend target: the same taps, with alpha holding the
    // bends that the combine pass would otherwise gather for every pixel. The combine pass reads
    // the bend target filtered (clamped at the edges) through its third set. The combine pass
    // binds the stand-in set there (the sun target) when no gather ran, and the gather pass binds
    // it while it writes the target.
    static constexpr uint32_t gatherScaleConstant = 1;
    static constexpr uint32_t bendPassConstant = 4;
    // Before the gather a pass (the sun-copy constant set) copies the sun target, decoded, into a
    // float target of the render extent; the gather pass, and the combine pass after it, read it
    // through the linear sun set, the combine pass's six targets with that copy in the sun
    // target's place. The copy holds 32-bit floats: with the decoded texels rounded to half
    // floats the picture test's tree scene had a pixel 60/255 from the reference path's picture.
    // The copy is drawn after the bound passes below, over their box only (see CombineStage).
    static constexpr uint32_t sunCopyPassConstant = 5;
    // The combine shader's gather scale, which with the render extent (renderWidthConstant)
    // stands for the gather target's size off the reference path.
    static constexpr uint32_t godRayScaleConstant = 9;
    static constexpr VkFormat linearSunFormat = VK_FORMAT_R32G32B32A32_SFLOAT;
    WorldReadTarget linearSun;
    std::shared_ptr<Vk::Pipeline> linearSunPipeline;
    std::shared_ptr<Vk::DescriptorSet> linearSunSet;
    // Before the copy two small passes (the sun-bound constant set to their number) bound where
    // the sun target is lit, each reading the last one's target through its third set (the mask
    // reads the sun target's words, sunBitsSet): the mask marks the blocks of sunMaskBlock x
    // sunMaskBlock texels that are not all black, with a texel's reach around them, a texel per
    // block (laid out as sunMaskRow says); the bound pass writes the box of marked blocks into one
    // texel. The passes from the copy on read that texel in their vertex shader, through binding 2
    // of their first set (see CombineStage): the copy is drawn over the box, and the gather skips
    // the taps outside it.
    struct SunBoundStep {
        WorldReadTarget target;
        std::shared_ptr<Vk::Pipeline> pipeline;
        std::shared_ptr<Vk::DescriptorSet> set;
    };
    static constexpr uint32_t sunBoundStepConstant = 6;
    static constexpr uint32_t sunMaskBlock = 16;
    // The mask's target holds its blocks in square groups of sunMaskGroup a side, spread over a
    // row of the software rasteriser's 64-texel tiles sunMaskRow texels wide, so that the few
    // blocks near the sun are shaded by several of its threads (see frag_combine's maskTexelOf).
    static constexpr uint32_t sunMaskGroup = 4;
    static constexpr uint32_t sunMaskRow = 768;
    static constexpr uint32_t sunMaskBlockConstant = 10;
    // How far past the box of marked blocks the sun copy is drawn (see CombineStage::sunCopyReach),
    // and the specialisation constant that gives it to the copy pass's vertex shader.
    static constexpr int sunCopyReach = 3;
    static constexpr uint32_t sunCopyReachConstant = 11;
    static constexpr VkFormat sunMaskFormat = VK_FORMAT_R8_UNORM;
    SunBoundStep sunMask;
    SunBoundStep sunBound;
    static constexpr uint32_t godRayScale = 2;
    static constexpr VkFormat godRayFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
    WorldReadTarget godRays;
    std::shared_ptr<Vk::Pipeline> godRayPipeline;
    std::shared_ptr<Vk::DescriptorPool> godRayDescriptorPool;
    std::shared_ptr<Vk::DescriptorSet> godRayDescriptorSet;
    std::shared_ptr<Vk::DescriptorSet> godRayStandInSet;
    WorldReadTarget godRayBends;
    std::shared_ptr<Vk::Pipeline> godRayBendPipeline;
    std::shared_ptr<Vk::DescriptorSet> godRayBendSet;
    std::unique_ptr<Vk::Sampler> godRaySampler;

    // Off the reference path the terrain's primary rays start where a beam pass proved them clear:
    // a pass (vert_fxaa, frag_beam) writes one texel per beam of beamSize x beamSize pixels (the
    // screen's beams in square blocks of beamBlock beams a side, the screen's blocks row after
    // row, beamRow texels to a row of its target, so that every thread of the software rasteriser
    // gets a share and the lanes it shades together hold neighbouring beams), which the terrain
    // pass reads through its fifth set.
    // Its pipeline's sets: the frame record, the octree, the palette and the other beam target
    // (the frame before's texels, a hint); its push constants: whether the hint holds and which
    // share of the hinted beams to march again (frag_beam.frag). The render extent reaches both
    // shaders as constants (renderWidthConstant).
    static constexpr uint32_t beamSize = 8;
    static constexpr uint32_t beamRow = 3072;
    static constexpr uint32_t beamBlock = 4;
    // Two targets, written in turn: each frame's beam pass writes one and reads the other.
    // beamDescriptorSets[k] reads beams[k].
    WorldReadTarget beams[2];
    std::shared_ptr<Vk::Pipeline> beamPipeline;
    std::shared_ptr<Vk::DescriptorPool> beamDescriptorPool;
    std::shared_ptr<Vk::DescriptorSet> beamDescriptorSets[2];
    // What the last beam pass was computed from; its texels are a hint for the next pass only
    // while all of it is unchanged. Both frame drawers share it, as they share the targets.
    struct BeamSource {
        glm::mat4 inverseViewProjection { 1.0f };
        glm::uvec3 cameraVoxel { 0 };
        glm::vec3 cameraVoxelFraction { 0.0f };
        float viewDistance = 0.0f;
        const void* treeSet = nullptr;
        const void* paletteSet = nullptr;
        // The octree's count of uploads; unknown (never equal) when the scene does not count them.
        std::optional<uint64_t> treeUploads;
        bool operator==(const BeamSource&) const = default;
    };
    struct BeamHistory {
        // The target the next beam pass writes.
        uint32_t next = 0;
        // Beam passes recorded since the targets were made; the first finds no hint.
        uint32_t passes = 0;
        BeamSource source;
    };
    BeamHistory beamHistory;

    // Off the reference path, while the camera, the view and the octree stay as they were, the
    // terrain pass takes each pixel's primary ray from the frame before where its march could not
    // have come out otherwise: a pixel's march from the camera is a function of those alone, but
    // for the clock, which reaches it only through animated leaves and bent rays. Two storage
    // buffers of a texel per pixel of the render extent, row after row (read and written by the
    // terrain pass through its sixth set), hold, per pixel, where its ray ended: the hit's position relative to the
    // camera, its fraction on the two axes it did not cross, the axis it crossed and its leaf, or the sky; or nothing,
    // where the march met an animated leaf, bent, or crossed a medium that absorbs. Likewise the hit's occlusion, where
    // its rays met no animated leaf and did not bend and the hit's surface has no waves (frag_terrain's heldHits and
    // heldLeaves). The terrain record's mode word says what the pass does with it: writes every pixel's (the camera
    // held still since the frame before, its hits not yet held), reads them (they were written from this frame's
    // source), updates them (the octree changed since, but only farther from the camera than the record's reach for the
    // pixel's tile of the screen (HeldReach): a hit nearer than that, with its occlusion rays, read nothing that
    // changed and is kept, and every other pixel is marched afresh and written), or none of these (the camera moves: no
    // pass writes what the next would read). Built only where fragment shaders may write storage buffers; without,
    // every ray is marched. A texel of the hits is four words, one of the leaves two.
    static constexpr uint64_t heldHitTexelBytes = 16;
    static constexpr uint64_t heldLeafTexelBytes = 8;
    enum class HeldHitMode : uint32_t { none = 0, write = 1, read = 2, update = 3 };
    // How far short of the nearest change a held hit must lie to be kept, in voxels: its
    // occlusion rays reach 4 voxels past it, and its texel rounds its fraction off.
    static constexpr double heldReachMargin = 10.0;
    std::shared_ptr<Vk::Buffer> heldHitBuffer;
    std::shared_ptr<Vk::Buffer> heldLeafBuffer;
    std::shared_ptr<Vk::DescriptorPool> heldHitPool;
    std::shared_ptr<Vk::DescriptorSet> heldHitSet;
    struct HeldHitHistory {
        // What the held hits were computed from, once a pass wrote them: after a pass that
        // updates them, every texel is what that pass's source gives.
        std::optional<BeamSource> written;
        // The source of the last terrain pass.
        std::optional<BeamSource> last;
        // What the last terrain pass did with them, and, where it updated them, how far from the
        // camera each tile of the screen kept them (HeldReach, less the margin; infinite where
        // every hit and sky of the tile was kept).
        HeldHitMode lastMode = HeldHitMode::none;
        std::array<float, HeldReach::columns * HeldReach::rows> lastReach {};
        // The first frame's march spread over the loading frames before it (FrameDrawer::marchAhead):
        // the source of its first band and how many bands were written from that view since (all
        // of them once the view changed, which ends it). Once the last is written, `written` is
        // that first band's source: a later band, written from a newer octree, holds hits that
        // are right for it, and the changes since the first band include every change since its
        // own.
        std::optional<BeamSource> aheadFrom;
        uint32_t aheadBands = 0;
    };
    HeldHitHistory heldHits;

    // Shared by both frame drawers: frame sets and entity-light sets; combine sets.
    std::shared_ptr<Vk::DescriptorPool> frameDrawerPool;
    std::shared_ptr<Vk::DescriptorPool> combineStagePool;

private:
    void makeTargetWords(const std::shared_ptr<Vk::Device>& device, const WorldSetLayouts& layouts);
    bool complete = true;
};

} // namespace quarrytide
