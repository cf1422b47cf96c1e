#pragma once
// Two image assets beside plain materials. A cube map is one six-layer, cube-compatible texture
// read from six face files; an animation is a named run of frame materials shown for a fixed
// number of milliseconds each. Both are filled once by the preloader's loading tasks.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace quarrytide {

class Bitmap;
class GraphicsContext;
class Material;

namespace Vk {
class Image;
class ImageView;
}

class Cubemap {
public:
    explicit Cubemap(std::string name);

    // The face files, in the order of the image's layers.
    static const char* const faceFiles[6];

    // Reads "<assets>/cubemaps/<name>/<face>" for the six faces (all of the first face's size) and
    // records their upload on the context's device; progress grows by one once it has run on the
    // main thread.
    void load(GraphicsContext& context, std::atomic<uint32_t>& progress);
    Vk::ImageView& imageView() const { return *view; }

    // The largest angle (radians) between the direction of one face's texel centre and the map's
    // +y axis among the face's texels whose red, green or blue is not 0, for a face of the given
    // layer (in the order of faceFiles); negative when all are black.
    static float litAngleOfFace(const Bitmap& face, uint32_t layer);

    std::string name;
    // Set by load: the largest angle from the map's +y axis of a direction at which a filtered read
    // of the map can return a colour other than black, that is the largest litAngleOfFace with a
    // margin of four texels for the texels a filtered read blends; negative when every texel is
    // black.
    float litReach = -1.0f;
    std::shared_ptr<Vk::Image> image;
    std::shared_ptr<Vk::ImageView> view;

    static Cubemap sky;
    static Cubemap sunmap;
};

class Animation {
public:
    Animation(const char* name, uint32_t msPerFrame);

    // Loads "<assets>/animations/<name>/1.png", 2.png, ... up to the first missing number; no
    // frame at all stops the program. progress grows by one when every frame is recorded.
    void load(GraphicsContext& context, std::atomic<uint32_t>& progress);
    // The frame for SDL's current ticks; Material::white while there are no frames.
    Material& getCurrentFrame();
    // The frame shown at the given milliseconds since SDL started.
    Material& getFrameAt(uint32_t ticks);

    const char* name;
    uint32_t msPerFrame;
    std::vector<std::shared_ptr<Material>> frames;

    static Animation logo;
    static Animation pinging;

private:
    // The frames' names, which their materials point to, and the counter their uploads count on.
    std::deque<std::string> frameNames;
    std::atomic<uint32_t> framesUploaded { 0 };
};

} // namespace quarrytide
