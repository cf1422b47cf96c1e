#pragma once
// Loading a material from its image file on a loader thread: the decode and the recording of the
// upload (on the given context's device) happen there, the submission on the main thread in the
// next batch of uploads (render/UploadBatches.h), which counts the material on the loader's
// progress counter once the GPU has run it.
// The context must outlive the counting.

#include <atomic>
#include <cstdint>
#include <string>

namespace quarrytide {

class GraphicsContext;
class Material;

// Logs "Loading material '<name>' ..." and loads "<assets>/images/<name>.png".
void loadMaterial(GraphicsContext& context, Material& material, std::atomic<uint32_t>& counter);
// Reads the file (stopping the program with its full path when that fails) into five components:
// the image, then the 1 x 1 default normal, the material's constant colour, the default specular
// and the default bias; records their upload and posts its submission. The material must stay
// where it is until counter has grown by one.
void loadMaterialFile(
    GraphicsContext& context, Material& material, const std::string& path, std::atomic<uint32_t>& counter);

} // namespace quarrytide
