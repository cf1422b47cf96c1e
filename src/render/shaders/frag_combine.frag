#version 450
// Placeholder for the world renderer's combine stage: adds the six input images. Keeps the
// stage's resource interface until the world renderer brings its own source.

layout(set = 1, binding = 0) uniform sampler2D image0;
layout(set = 1, binding = 1) uniform sampler2D image1;
layout(set = 1, binding = 2) uniform sampler2D image2;
layout(set = 1, binding = 3) uniform sampler2D image3;
layout(set = 1, binding = 4) uniform sampler2D image4;
layout(set = 1, binding = 5) uniform sampler2D image5;

layout(location = 0) in vec2 screenCoordinate;
layout(location = 0) out vec4 outColor;

void main()
{
    outColor = texture(image0, screenCoordinate) + texture(image1, screenCoordinate)
        + texture(image2, screenCoordinate) + texture(image3, screenCoordinate)
        + texture(image4, screenCoordinate) + texture(image5, screenCoordinate);
}
