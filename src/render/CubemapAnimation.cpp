#include "render/CubemapAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/SdlFunctions.h"
#include "foundation/Utilities.h"
#include "render/GraphicsContext.h"
#include "render/MaterialLoading.h"
#include "render/UploadBatches.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"

namespace quarrytide {

const char* const Cubemap::faceFiles[6] = { "right.jpg", "left.jpg", "top.jpg", "bottom.jpg", "front.jpg", "back.jpg" };
Cubemap Cubemap::sky("sky");
Cubemap Cubemap::sunmap("sunmap");
Animation Animation::logo("logo", 33);
Animation Animation::pinging("pinging", 111);

Cubemap::Cubemap(std::string name)
    : name(std::move(name))
{
}

float Cubemap::litAngleOfFace(const Bitmap& face, uint32_t layer)
{
    // A texel's direction has the face's axis as one coordinate and s = 2 (x + 0.5) / width - 1,
    // t = 2 (y + 0.5) / height - 1 as the others, as Vulkan maps cube faces: y is 1 on the top
    // face, -1 on the bottom one and -t on the four sides.
    const glm::uvec2 size = face.getSize();
    const uint8_t* texels = face.data();
    float largestCos = 2.0f;
    for (uint32_t y = 0; y < size.y; ++y) {
        const float t = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(size.y) - 1.0f;
        for (uint32_t x = 0; x < size.x; ++x) {
            const uint8_t* texel = texels + 4 * (size_t { y } * size.x + x);
            if (texel[0] == 0 && texel[1] == 0 && texel[2] == 0)
                continue;
            const float s = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(size.x) - 1.0f;
            const float axisY = layer == 2 ? 1.0f : layer == 3 ? -1.0f : -t;
            largestCos = std::min(largestCos, axisY / std::sqrt(1.0f + s * s + t * t));
        }
    }
    return largestCos > 1.5f ? -1.0f : std::acos(std::clamp(largestCos, -1.0f, 1.0f));
}

void Cubemap::load(GraphicsContext& context, std::atomic<uint32_t>& progress)
{
    Log::info(formatString("Loading cubemap '$+' ...", name));
    const std::shared_ptr<Vk::Device> device = context.getDevice();
    std::shared_ptr<Vk::CommandBuffer> commands = context.createAsyncCommandBuffer();
    commands->reset(0);
    commands->begin(0);
    std::vector<std::shared_ptr<Vk::Buffer>> staging;
    glm::uvec2 size(0);
    float litAngle = -1.0f;
    image.reset();
    view.reset();
    for (uint32_t layer = 0; layer < 6; ++layer) {
        const std::string path = formatString("$+/cubemaps/$+/$+", envVars.assetsDir, name, faceFiles[layer]);
        const std::optional<Bitmap> face = Bitmap::fromFile(path);
        if (!face)
            crash(formatString("Failed to load image file '$+'!", path));
        if (!image) {
            size = face->getSize();
            image = std::make_shared<Vk::Image>(device, VK_IMAGE_TYPE_2D, size.x, size.y, VK_FORMAT_R8G8B8A8_SRGB,
                VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 6, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
            view = std::make_shared<Vk::ImageView>(device, image, VK_IMAGE_VIEW_TYPE_CUBE, VK_IMAGE_ASPECT_COLOR_BIT);
            commands->transitionImageLayout(*image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        }
        // The copy writes width x height texels into the layer: a face of another size would be
        // read past its pixels or leave part of the layer unwritten.
        if (face->getSize() != size)
            crash(formatString("Cube map face '$+' is $+ x $+ pixels, unlike the first face's $+ x $+!", path,
                face->getSize().x, face->getSize().y, size.x, size.y));
        litAngle = std::max(litAngle, litAngleOfFace(*face, layer));
        const uint64_t byteCount = uint64_t { size.x } * size.y * 4;
        auto buffer = std::make_shared<Vk::Buffer>(device, byteCount, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        std::memcpy(buffer->hostdata(), face->data(), byteCount);
        commands->copyBufferToImage(*buffer, *image, size.x, size.y, layer);
        staging.push_back(std::move(buffer));
    }
    commands->transitionImageLayout(
        *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // A filtered read blends texels within one texel of the read's point on each axis, across a
    // face's edge too; on the faces' planes at distance 1 a texel is 2 / size wide, and the angle
    // between two directions is at most pi / 2 times the distance between their points there, so
    // four texels' width (8 / size) covers the blend.
    litReach = litAngle < 0.0f ? -1.0f : litAngle + 8.0f / static_cast<float>(std::max(1u, std::min(size.x, size.y)));
    // The staging buffers go once the GPU has copied them.
    postUpload(std::move(commands), [staging = std::move(staging), &progress](GraphicsContext&) mutable {
        staging.clear();
        ++progress;
    });
}

Animation::Animation(const char* name, uint32_t msPerFrame)
    : name(name)
    , msPerFrame(msPerFrame)
{
}

void Animation::load(GraphicsContext& context, std::atomic<uint32_t>& progress)
{
    for (uint32_t number = 1;; ++number) {
        const std::string path = formatString("$+/animations/$+/$+.png", envVars.assetsDir, name, number);
        if (!std::filesystem::exists(path))
            break;
        frameNames.push_back(formatString("../animations/$+/$+", name, number));
        auto frame = std::make_shared<Material>(frameNames.back().c_str(), 0);
        loadMaterial(context, *frame, framesUploaded);
        frames.push_back(std::move(frame));
    }
    if (frames.empty())
        crash(formatString("No frames found for animation '$+'!", name));
    ++progress;
}

Material& Animation::getCurrentFrame() { return getFrameAt(sdl::SDL_GetTicks()); }

Material& Animation::getFrameAt(uint32_t ticks)
{
    if (frames.empty() || msPerFrame == 0)
        return Material::white;
    return *frames[(ticks / msPerFrame) % frames.size()];
}

} // namespace quarrytide
