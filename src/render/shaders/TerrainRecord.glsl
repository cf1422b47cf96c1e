// The terrain stage's record (set 2, binding 0), which its vertex and fragment shaders read.
// Its tail, from byte 176, names off the reference path the light the player carries where the
// terrain adds it itself, instead of the lighting pass drawing it over the whole window: a light
// whose square covers the window and whose colour does not flicker. It is written after the frame's
// entities are drawn, before the frame is submitted (TerrainStage::setCarriedLight).
layout(std140, set = 2, binding = 0) uniform Terrain {
    mat4 skyboxTransform;
    mat4 inverseSkyboxTransform;
    vec3 skyColor;
    // The light's position in eighths and its radius in blocks; radius 0: no such light.
    layout(offset = 176) uvec4 carriedLight;
    vec4 carriedColor;
    // The pixels (x, y from the first, up to the second, not included) where the terrain leaves the
    // light out: the lighting pass adds it there, as model draws may cover the terrain's pixels.
    uvec4 carriedLeftOut;
    // Off the reference path, what the pass does with the held hits (heldHits in frag_terrain):
    // 0 nothing, 1 write every pixel's, 2 read them, 3 read the hits nearer than the reach of the
    // pixel's tile and march and write the other pixels.
    uint heldHitMode;
    // Off the reference path, 1 where the view moved since the last frame: the pass then keeps the
    // hits that its marches from the beams' starts meet (see frag_terrain), 0 where it marches
    // every ray that meets anything from the camera.
    uint beamHits;
    // The reach in voxels, one float per tile of the screen (heldReachColumns x heldReachRows
    // tiles, row after row, the first four in the first word): the nearest change any ray of the
    // tile can meet, less a margin for the occlusion rays; infinite where nothing changed for any.
    layout(offset = 240) vec4 heldReach[576];
} terrain;

const uint heldReachColumns = 64u;
const uint heldReachRows = 36u;

// The held hits' reach for the pixel whose clip-space position is given.
float heldReachAt(vec2 clip)
{
    const vec2 tiles = vec2(heldReachColumns, heldReachRows);
    const uvec2 tile = uvec2(clamp(floor((clip + 1.0) * 0.5 * tiles), vec2(0.0), tiles - 1.0));
    const uint index = tile.y * heldReachColumns + tile.x;
    return terrain.heldReach[index >> 2][index & 3u];
}

// The falloff of a light whose square covers the window (vert_light.vert).
const float carriedFalloff = 0.8;
