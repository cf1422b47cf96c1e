// The game's hand-written Lua design scripts, written into the tree as they stand: the drawing
// kit under "scripts/", the shared scripts of "spritegen/" and the own scripts of the kinds that
// only a script can draw, under "blocksprites/<pure name>/<pure name>Design.lua".

#include <string>
#include <utility>
#include <vector>

#include "AssetFamilies.h"

namespace quarrytide {

namespace {
// Loaded by every script below with use_script: colours, boxes and the dye palette.
const char* const designKit = R"lua(-- Drawing helpers shared by the game's design scripts.
kit = {}

function kit.channels(c)
  return c & 255, (c >> 8) & 255, (c >> 16) & 255, (c >> 24) & 255
end

local function clampByte(v)
  v = math.floor(v + 0.5)
  if v < 0 then return 0 end
  if v > 255 then return 255 end
  return v
end

-- The colour with red, green and blue scaled by f; alpha kept.
function kit.shade(c, f)
  local r, g, b, a = kit.channels(c)
  return color_from_rgba(clampByte(r * f), clampByte(g * f), clampByte(b * f), a)
end

function kit.withAlpha(c, a)
  local r, g, b = kit.channels(c)
  return color_from_rgba(r, g, b, a)
end

-- Fills the voxels from (x0, y0, z0) up to (x1, y1, z1), the upper corner excluded.
function kit.box(id, x0, y0, z0, x1, y1, z1, c)
  vsp_fill_box(id, { [0] = x0, [1] = x1, [2] = y0, [3] = y1, [4] = z0, [5] = z1 }, c)
end

function kit.solid(c)
  local id = vsp_new(8, 8, 8)
  vsp_fill(id, c)
  return id
end

-- Darkens every filled voxel whose position hash falls on the seed: a fixed, even grain.
function kit.grain(id, seed, f)
  local sx, sy, sz = vsp_get_size(id)
  for z = 0, sz - 1 do
    for y = 0, sy - 1 do
      for x = 0, sx - 1 do
        local v = vsp_get_voxel(id, x, y, z)
        if v ~= TRANSPARENT and (x * 7 + y * 13 + z * 5 + seed) % 5 == 0 then
          vsp_set_voxel(id, x, y, z, kit.shade(v, f))
        end
      end
    end
  end
end

-- A full-cell collision mask.
function kit.fullMask()
  return kit.solid(WHITE)
end

-- The 26 dye colours by name.
kit.dyes = {
  blue = { 40, 70, 200 }, red = { 190, 30, 30 }, green = { 40, 140, 50 }, lime = { 130, 220, 40 },
  darkGreen = { 20, 80, 30 }, yellowGreen = { 160, 200, 50 }, yellow = { 230, 210, 40 },
  brown = { 120, 80, 40 }, black = { 30, 30, 34 }, magenta = { 200, 40, 190 }, cyan = { 40, 190, 210 },
  lightRed = { 230, 110, 110 }, lightYellow = { 245, 235, 150 }, coral = { 240, 120, 90 },
  orange = { 235, 130, 30 }, darkYellow = { 180, 150, 20 }, teal = { 30, 120, 120 },
  darkBlue = { 20, 30, 110 }, pink = { 240, 160, 190 }, darkPink = { 190, 70, 120 },
  redOrange = { 230, 80, 30 }, darkRed = { 110, 15, 20 }, darkBrown = { 70, 45, 25 },
  violet = { 140, 80, 200 }, purple = { 100, 40, 140 }, white = { 235, 235, 235 },
}

-- The dye colour that starts the name before the suffix ("bluePlanks" with "Planks"), or nil.
function kit.dyeOf(name, suffix)
  local colour = name:match("^(%a+)" .. suffix .. "$")
  local rgb = colour and kit.dyes[colour]
  if rgb == nil then return nil end
  return color_from_rgb(rgb[1], rgb[2], rgb[3])
end

-- Machine states named by activity, facing side and phase ("activeWest2"), as the machine
-- kinds list them: calls draw(state name, active, side, phase) for each of the 32.
kit.sideNames = { [0] = "West", [1] = "East", [2] = "South", [3] = "North", [4] = "Bottom", [5] = "Top" }
function kit.eachFacingState(draw)
  for state = 0, 31 do
    local active = state >= 16
    local side = state & 3
    local phase = (state >> 2) & 3
    draw((active and "active" or "inactive") .. kit.sideNames[side] .. phase, active, side, phase)
  end
end

-- Sets the voxel at (u, v, z) of a frame whose u axis runs towards the side (0 to 3).
function kit.setFacing(id, side, u, v, z, c)
  if side == 0 then vsp_set_voxel(id, 7 - u, 7 - v, z, c)
  elseif side == 1 then vsp_set_voxel(id, u, v, z, c)
  elseif side == 2 then vsp_set_voxel(id, v, 7 - u, z, c)
  else vsp_set_voxel(id, 7 - v, u, z, c) end
end

-- A machine housing: a full cube with darker edges and a grain.
function kit.housing(c)
  local id = kit.solid(c)
  kit.grain(id, 5, 0.9)
  local edge = kit.shade(c, 0.7)
  for _, e in ipairs({ { 0, 0, 0, 8, 1, 1 }, { 0, 7, 0, 8, 8, 1 }, { 0, 0, 7, 8, 1, 8 }, { 0, 7, 7, 8, 8, 8 },
                       { 0, 0, 0, 1, 8, 1 }, { 7, 0, 0, 8, 8, 1 }, { 0, 0, 7, 1, 8, 8 }, { 7, 0, 7, 8, 8, 8 },
                       { 0, 0, 0, 1, 1, 8 }, { 7, 0, 0, 8, 1, 8 }, { 0, 7, 0, 1, 8, 8 }, { 7, 7, 0, 8, 8, 8 } }) do
    kit.box(id, e[1], e[2], e[3], e[4], e[5], e[6], edge)
  end
  return id
end
)lua";

// The box keys 0 to 5 are the bounds x0, x1, y0, y1, z0, z1, and side // 2 picks the axis. An even
// side keeps the low half by raising the lower bound of the emptied box to 4, an odd side keeps
// the high half by lowering the upper bound to 4. Side 5 gives axis 2 and empties z 0 to 3, so
// "filled5" is the top half. Each cut works on a clone, because the same base sprites serve all
// six sides and then "full". A base map that is nil never enters the table and is left out of the
// frames, but the collision mask is cloned without such a check.
const char* const slabScript
    = R"lua(-- Slabs: the base block's art cut to the half against each side, and whole for a double slab.
use_script("designKit.lua")
if SLAB_BASE_COLORMAP == nil then return end

local maps = {
  colormap = SLAB_BASE_COLORMAP, biasmap = SLAB_BASE_BIASMAP,
  refractmap = SLAB_BASE_REFRACTMAP, lightspecmap = SLAB_BASE_LIGHTSPECMAP,
}

-- A copy of the sprite with the half away from the side emptied.
local function half(source, side)
  local id = vsp_clone(source)
  local box = { [0] = 0, [1] = 8, [2] = 0, [3] = 8, [4] = 0, [5] = 8 }
  local axis = side // 2
  if side % 2 == 0 then box[axis * 2] = 4 else box[axis * 2 + 1] = 4 end
  vsp_fill_box(id, box, TRANSPARENT)
  return id
end

for side = 0, 5 do
  local state = "filled" .. side
  local frame = {}
  for name, id in pairs(maps) do frame[name] = half(id, side) end
  export_frame(state, frame)
  set_collision_mask(state, half(SLAB_BASE_COLLISION_MASK, side))
end
export_frame("full", maps)
set_collision_mask("full", SLAB_BASE_COLLISION_MASK)
)lua";

// Uses the same box layout as the slabs with the test turned round: here the half on the named
// side is emptied, and only from z 4 up. Side 0 empties x 0 to 3, z 4 to 7 for "entryWest"; side 3
// has axis 1 and empties y 4 to 7 for "entryNorth". The mask is cut by the same function as the
// art, so what can be walked on matches what is drawn. Without a base colour map the script ends
// before it exports a state.
const char* const stairsScript
    = R"lua(-- Stairs: the base block's art with the upper quarter on the entry side taken away.
use_script("designKit.lua")
if STAIRS_BASE_COLORMAP == nil then return end

local maps = {
  colormap = STAIRS_BASE_COLORMAP, biasmap = STAIRS_BASE_BIASMAP,
  refractmap = STAIRS_BASE_REFRACTMAP, lightspecmap = STAIRS_BASE_LIGHTSPECMAP,
}
local states = { [0] = "entryWest", [1] = "entryEast", [2] = "entrySouth", [3] = "entryNorth" }

local function step(source, side)
  local id = vsp_clone(source)
  local box = { [0] = 0, [1] = 8, [2] = 0, [3] = 8, [4] = 4, [5] = 8 }
  local axis = side // 2
  if side % 2 == 0 then box[axis * 2 + 1] = 4 else box[axis * 2] = 4 end
  vsp_fill_box(id, box, TRANSPARENT)
  return id
end

for side = 0, 3 do
  local frame = {}
  for name, id in pairs(maps) do frame[name] = step(id, side) end
  export_frame(states[side], frame)
  set_collision_mask(states[side], step(STAIRS_BASE_COLLISION_MASK, side))
end
)lua";

// The wall is built once and cloned for each of the 16 states. Mortar layers lie at z 3 and 7; the
// upright joints stand at 0 and 4 in the lower course and at 2 and 6 in the upper one, so the bond
// is staggered. The rim is a darker line at z 0, drawn on a side whose bit is clear. Mask 5 has
// West and South set, is named "0101" and gets rims on East and North. In Lua & binds tighter than
// ==, so "mask & 1 == 0" needs no brackets, unlike in C++. The plain table is asked first, since
// names such as "stoneBricks" start with no dye.
const char* const dyedBricksScript
    = R"lua(-- Bricks of every colour: courses of bricks in mortar; the mortar rim of a side goes where
-- the neighbour there is solid, so walls of bricks join up.
use_script("designKit.lua")

local plain = {
  bricks = color_from_rgb(150, 70, 50), stoneBricks = color_from_rgb(125, 125, 125),
  marbleBricks = color_from_rgb(225, 222, 215), basaltBricks = color_from_rgb(60, 60, 66),
}
local brick = plain[BLOCK_PURE_NAME] or kit.dyeOf(BLOCK_PURE_NAME, "Bricks")
if brick == nil then return end
local mortar = kit.shade(brick, 0.55)

local wall = kit.solid(brick)
kit.grain(wall, 3, 0.9)
for z = 3, 7, 4 do kit.box(wall, 0, 0, z, 8, 8, z + 1, mortar) end
for course = 0, 1 do
  local offset = course * 2
  for x = offset, 7, 4 do
    kit.box(wall, x, 0, course * 4, x + 1, 8, course * 4 + 3, mortar)
    kit.box(wall, 0, x, course * 4, 8, x + 1, course * 4 + 3, mortar)
  end
end
local light = vsp_new(8, 8, 8)

-- Bit s of the state's number is set when the neighbour on side s (West, East, South, North)
-- is solid; the name is the number in binary, North first.
for mask = 0, 15 do
  local name = ""
  for bit = 3, 0, -1 do name = name .. ((mask >> bit) & 1) end
  local sprite = vsp_clone(wall)
  local rim = kit.shade(brick, 0.7)
  if mask & 1 == 0 then kit.box(sprite, 0, 0, 0, 1, 8, 1, rim) end
  if mask & 2 == 0 then kit.box(sprite, 7, 0, 0, 8, 8, 1, rim) end
  if mask & 4 == 0 then kit.box(sprite, 0, 0, 0, 8, 1, 1, rim) end
  if mask & 8 == 0 then kit.box(sprite, 0, 7, 0, 8, 8, 1, rim) end
  export_frame(name, { colormap = sprite, lightspecmap = light })
end
)lua";

// The order of the steps matters: the fill makes a solid translucent cube, the inner box from 1 to
// 7 empties all but a shell one voxel thick, and the frame then paints over the shell's edges.
// Painted earlier, the frame would be lost under the fill. Its colour gets alpha 255 before it is
// shaded, because kit.shade keeps the alpha it is given. The collision mask is set to a full cube
// of its own, so it does not depend on the hollow sprite.
const char* const glassScript
    = R"lua(-- Glass: an opaque frame around translucent panes, hollow inside; solid to walk against.
use_script("designKit.lua")

local plain = {
  glass = color_from_rgb(200, 225, 235), mirror = color_from_rgb(210, 210, 220),
  temperedGlass = color_from_rgb(120, 140, 160),
}
local tint = plain[BLOCK_PURE_NAME] or kit.dyeOf(BLOCK_PURE_NAME, "Glass")
if tint == nil then return end

local sprite = vsp_new(8, 8, 8)
-- The panes: every voxel on a face of the cube, translucent.
vsp_fill(sprite, kit.withAlpha(tint, BLOCK_PURE_NAME == "mirror" and 230 or 110))
kit.box(sprite, 1, 1, 1, 7, 7, 7, TRANSPARENT)
-- The frame along the twelve edges.
local frame = kit.shade(kit.withAlpha(tint, 255), 0.6)
for _, e in ipairs({
  { 0, 0, 0, 8, 1, 1 }, { 0, 7, 0, 8, 8, 1 }, { 0, 0, 7, 8, 1, 8 }, { 0, 7, 7, 8, 8, 8 },
  { 0, 0, 0, 1, 8, 1 }, { 7, 0, 0, 8, 8, 1 }, { 0, 0, 7, 1, 8, 8 }, { 7, 0, 7, 8, 8, 8 },
  { 0, 0, 0, 1, 1, 8 }, { 7, 0, 0, 8, 1, 8 }, { 0, 7, 0, 1, 8, 8 }, { 7, 7, 0, 8, 8, 8 },
}) do
  kit.box(sprite, e[1], e[2], e[3], e[4], e[5], e[6], frame)
end
local shine = vsp_new(8, 8, 8)
vsp_fill(shine, color_from_rgba(40, 40, 40, 200))
export_frame("default", { colormap = sprite, lightspecmap = shine })
set_collision_mask("default", kit.fullMask())
)lua";

// The wood is 65 percent dye and 35 percent brown (176, 136, 80): red (190, 30, 30) becomes (185,
// 67, 47). Seams run at z 1, 3, 5 and 7. The joint of each board sits at z * 3 modulo 8, which
// gives 0, 6, 4 and 2 from the bottom up, so no two boards break at the same place. The joints are
// drawn after the seams and cover them where they cross.
const char* const dyedPlanksScript
    = R"lua(-- Planks of every dye colour: boards two voxels high with dark seams and a grain.
use_script("designKit.lua")
local dye = kit.dyeOf(BLOCK_PURE_NAME, "Planks")
if dye == nil then return end
-- Stained wood: the dye over the wood's own brown, so that dark dyes still show the boards and
-- planks never pass for clay of the same dye.
local dr, dg, db = kit.channels(dye)
local wood = color_from_rgb(math.floor(dr * 0.65 + 176 * 0.35), math.floor(dg * 0.65 + 136 * 0.35),
  math.floor(db * 0.65 + 80 * 0.35))

local sprite = kit.solid(wood)
kit.grain(sprite, 1, 0.88)
for z = 1, 7, 2 do kit.box(sprite, 0, 0, z, 8, 8, z + 1, kit.shade(wood, 0.8)) end
for z = 0, 6, 2 do
  local x = (z * 3) % 8
  kit.box(sprite, x, 0, z, x + 1, 8, z + 2, kit.shade(wood, 0.65))
  kit.box(sprite, 0, x, z, 8, x + 1, z + 2, kit.shade(wood, 0.65))
end
export_frame("default", { colormap = sprite })
)lua";

// The two grain passes use seeds that differ modulo 5, so they never touch the same voxel: along a
// row one voxel in five is darkened, another is lightened and the rest keep the plain dye. Seeds
// five apart would fall on the same voxels. Lightening can pass the top of a channel, which
// kit.shade clamps: the 245 red of light yellow times 1.06 is 259.7 and ends at 255.
const char* const dyedClayScript = R"lua(-- Clay of every dye colour: the dye over a fine, even grain.
use_script("designKit.lua")
local clay = kit.dyeOf(BLOCK_PURE_NAME, "Clay")
if clay == nil then return end

local sprite = kit.solid(clay)
kit.grain(sprite, 2, 0.92)
kit.grain(sprite, 4, 1.06)
export_frame("default", { colormap = sprite })
)lua";

// The belt and its motor share their shape: rails along both sides, a roller at each end and the
// belt surface between them on top. Their collision masks mark the rollers red and the surface
// green, the colours a player's ray reports there.
const char* const beltShape = R"lua(
local rail = color_from_rgb(70, 72, 78)
local roller = color_from_rgb(150, 150, 156)
local rubber = color_from_rgb(38, 36, 34)
local stripe = color_from_rgb(66, 62, 58)
local maskRoller = color_from_rgb(255, 0, 0)
local maskSurface = color_from_rgb(0, 255, 0)
local maskBody = color_from_rgb(0, 0, 160)

-- Draws the belt of the facing side into a colour map and its mask; u runs with the belt.
function drawBelt(colormap, mask, side, phase)
  for u = 0, 7 do
    for v = 0, 7 do
      for z = 0, 3 do
        local colour, hit = nil, maskBody
        if v == 0 or v == 7 then
          colour = rail
        elseif u == 0 or u == 7 then
          colour = ((z + phase) % 2 == 0) and roller or kit.shade(roller, 0.75)
          hit = maskRoller
        elseif z == 3 then
          colour = ((u + phase) % 4 == 0) and stripe or rubber
          hit = maskSurface
        elseif z == 0 then
          colour = rail
        end
        if colour then
          kit.setFacing(colormap, side, u, v, z, colour)
          kit.setFacing(mask, side, u, v, z, hit)
        end
      end
    end
  end
end
)lua";

// The state number holds the side in bits 0 and 1, the phase in bits 2 and 3 and the activity in
// bit 4: state 25 is "activeEast2". Stripes lie where u + phase divides by 4, so the one at u 4 in
// phase 0 is at u 3 in phase 1, and after four phases the pattern repeats without a jump. Activity
// changes the name and not the drawing. Both shared scripts must be loaded before the first state
// is drawn, since drawBelt looks up the global kit when it runs.
const char* const conveyorBeltScript = R"lua(-- The conveyor belt: its surface stripes move on with the phase.
use_script("designKit.lua")
use_script("beltShape.lua")
kit.eachFacingState(function(name, active, side, phase)
  local colormap = vsp_new(8, 8, 8)
  local mask = vsp_new(8, 8, 8)
  drawBelt(colormap, mask, side, phase)
  export_frame(name, { colormap = colormap })
  set_collision_mask(name, mask)
end)
)lua";

// The housing is drawn after the belt because it replaces voxels of it: at u 3 and 4 it covers the
// rail at v 0 and a strip of the surface at v 1, up to z 6. The mask is overwritten in the same
// places, so that a ray which meets the housing reports body blue and not the green of the surface
// below. That blue is spelled out again here because maskBody is local to the belt shape script.
// The lamp is the housing's top layer, z 6, green only when active.
const char* const beltMotorScript
    = R"lua(-- The belt motor: a belt with the motor's housing over its middle; a lamp shows activity.
use_script("designKit.lua")
use_script("beltShape.lua")
local housing = color_from_rgb(200, 150, 40)
kit.eachFacingState(function(name, active, side, phase)
  local colormap = vsp_new(8, 8, 8)
  local mask = vsp_new(8, 8, 8)
  drawBelt(colormap, mask, side, phase)
  for u = 3, 4 do
    for v = 0, 1 do
      for z = 0, 6 do
        kit.setFacing(colormap, side, u, v, z, z == 6 and active and color_from_rgb(90, 230, 90) or housing)
        kit.setFacing(mask, side, u, v, z, color_from_rgb(0, 0, 160))
      end
    end
  end
  export_frame(name, { colormap = colormap })
  set_collision_mask(name, mask)
end)
)lua";

// The front is the layer u 7, where kit.setFacing turns u towards the facing side. A dark plate
// covers v and z from 1 to 6, and the drill bar is centred on 3 and reaches two voxels each way,
// so it spans 1 to 5 and stays on the plate. As the bar is symmetric, it stands upright in phases
// 0 and 2 and lies flat in phases 1 and 3. Lua tables count from 1, hence phase + 1.
const char* const blockBreakerScript
    = R"lua(-- The block breaker: a housing whose front shows a drill head that turns with the phase.
use_script("designKit.lua")
local body = color_from_rgb(150, 90, 60)
local steel = color_from_rgb(190, 190, 200)
kit.eachFacingState(function(name, active, side, phase)
  local colormap = kit.housing(body)
  for v = 1, 6 do
    for z = 1, 6 do kit.setFacing(colormap, side, 7, v, z, color_from_rgb(40, 34, 30)) end
  end
  local arms = { { 0, 1 }, { 1, 0 }, { 0, -1 }, { -1, 0 } }
  local arm = arms[phase + 1]
  for reach = -2, 2 do
    kit.setFacing(colormap, side, 7, 3 + arm[1] * reach, 3 + arm[2] * reach, active and kit.shade(steel, 1.2) or steel)
  end
  export_frame(name, { colormap = colormap })
end)
)lua";

// Draws 64 frames, the 32 machine states once per reach, with the reach added at the end of the
// name, as in "activeEast2Pos". The reach moves the hand across the front, to v 3 for Neg and v 4
// for Pos. The hand is two voxels whose heights over phases 0 to 3 are 2 and 4, 3 and 5, 4 and 3,
// 5 and 4: they never coincide and stay inside the dark opening, which spans 2 to 5. Only the
// first of them brightens when active.
const char* const itemDeployerScript
    = R"lua(-- The item deployer: a housing with a hand on its front that reaches out to the Pos side or
-- back to the Neg side, and moves with the phase.
use_script("designKit.lua")
local body = color_from_rgb(70, 110, 150)
local hand = color_from_rgb(230, 200, 160)
for _, reach in ipairs({ "Neg", "Pos" }) do
  kit.eachFacingState(function(name, active, side, phase)
    local colormap = kit.housing(body)
    for v = 2, 5 do
      for z = 2, 5 do kit.setFacing(colormap, side, 7, v, z, color_from_rgb(30, 40, 50)) end
    end
    local v = reach == "Pos" and 4 or 3
    kit.setFacing(colormap, side, 7, v, 2 + phase, active and kit.shade(hand, 1.1) or hand)
    kit.setFacing(colormap, side, 7, v, 3 + (phase + 1) % 3, hand)
    export_frame(name .. reach, { colormap = colormap })
  end)
end
)lua";

// This machine also faces down and up, which kit.setFacing does not handle, so each side has its
// own box, listed as lower corner and then excluded upper corner. Box 1 covers x 7 with y and z
// from 2 to 5: a nozzle of four by four voxels painted flush into the east face. The housing is
// made anew for each side, so no nozzle carries over from the side before.
const char* const fluidDispenserScript = R"lua(-- The fluid dispenser: a tank with a nozzle on its output side.
use_script("designKit.lua")
local body = color_from_rgb(90, 140, 170)
local nozzle = color_from_rgb(50, 60, 70)
local boxes = {
  [0] = { 0, 2, 2, 1, 6, 6 }, [1] = { 7, 2, 2, 8, 6, 6 }, [2] = { 2, 0, 2, 6, 1, 6 },
  [3] = { 2, 7, 2, 6, 8, 6 }, [4] = { 2, 2, 0, 6, 6, 1 }, [5] = { 2, 2, 7, 6, 6, 8 },
}
for side = 0, 5 do
  local colormap = kit.housing(body)
  local b = boxes[side]
  kit.box(colormap, b[1], b[2], b[3], b[4], b[5], b[6], nozzle)
  export_frame("output" .. kit.sideNames[side], { colormap = colormap })
end
)lua";

// The frame fills z 0 and 1 and the cells lie on it at z 2, so the panel is three voxels high.
// Seams run where x or y is 0 or 4, which leaves four cells of three by three voxels. The shine
// map is filled at z 2 alone and so leaves the frame's sides out.
const char* const solarPanelScript = R"lua(-- The solar panel: a low frame carrying a grid of dark blue cells.
use_script("designKit.lua")
local colormap = vsp_new(8, 8, 8)
kit.box(colormap, 0, 0, 0, 8, 8, 2, color_from_rgb(120, 120, 128))
for x = 0, 7 do
  for y = 0, 7 do
    local seam = x % 4 == 0 or y % 4 == 0
    vsp_set_voxel(colormap, x, y, 2, seam and color_from_rgb(170, 170, 180) or color_from_rgb(25, 40, 110))
  end
end
local shine = vsp_new(8, 8, 8)
kit.box(shine, 0, 0, 2, 8, 8, 3, color_from_rgba(30, 30, 60, 220))
export_frame("default", { colormap = colormap, lightspecmap = shine })
)lua";

// Each blade is x, y and height. A height of 8 reaches z 7, the top of the sprite, so no blade may
// be taller. The shade rises with z from 0.8 at the ground through 1.0 at z 4 to 1.15 at z 7,
// which makes the tips lighter than the roots.
const char* const tallGrassScript = R"lua(-- Tall grass: blades of several heights.
use_script("designKit.lua")
local colormap = vsp_new(8, 8, 8)
local blades = { { 1, 1, 5 }, { 3, 2, 7 }, { 6, 1, 4 }, { 2, 5, 6 }, { 5, 4, 8 }, { 6, 6, 5 }, { 4, 6, 3 }, { 1, 3, 3 } }
for _, b in ipairs(blades) do
  for z = 0, b[3] - 1 do
    vsp_set_voxel(colormap, b[1], b[2], z, kit.shade(color_from_rgb(70, 160, 50), 0.8 + z * 0.05))
  end
end
export_frame("default", { colormap = colormap })
)lua";

// The cup spans x and y from 2 to 4, centred on the stem at 3, 3, and sits directly on the stem's
// end at z 5. The yellow voxel comes last because it replaces the middle petal of the cup's top
// layer; drawn before the cup it would be covered.
const char* const tulipScript = R"lua(-- The tulip: a stem with two leaves and a red cup of petals.
use_script("designKit.lua")
local colormap = vsp_new(8, 8, 8)
kit.box(colormap, 3, 3, 0, 4, 4, 5, color_from_rgb(60, 140, 40))
vsp_set_voxel(colormap, 2, 3, 1, color_from_rgb(70, 160, 50))
vsp_set_voxel(colormap, 4, 3, 2, color_from_rgb(70, 160, 50))
kit.box(colormap, 2, 2, 5, 5, 5, 7, color_from_rgb(210, 40, 50))
vsp_set_voxel(colormap, 3, 3, 6, color_from_rgb(240, 200, 60))
export_frame("default", { colormap = colormap })
)lua";

// One function draws all four states from the same stalk positions, so the plants stay in place as
// they grow and only height and colour change. The ear colour is optional: without it every voxel
// takes the stalk colour, and only "stage2" passes one, which lands on the top voxel at z 6.
const char* const wheatScript = R"lua(-- Wheat: stalks that grow over three stages and turn brown when dead.
use_script("designKit.lua")
local stalks = { { 1, 1 }, { 4, 1 }, { 6, 3 }, { 2, 4 }, { 5, 6 }, { 1, 6 } }
local function field(height, stalk, ear)
  local colormap = vsp_new(8, 8, 8)
  for _, s in ipairs(stalks) do
    for z = 0, height - 1 do
      vsp_set_voxel(colormap, s[1], s[2], z, (ear and z == height - 1) and ear or stalk)
    end
  end
  return colormap
end
export_frame("stage0", { colormap = field(2, color_from_rgb(90, 170, 60)) })
export_frame("stage1", { colormap = field(4, color_from_rgb(110, 170, 60)) })
export_frame("stage2", { colormap = field(7, color_from_rgb(190, 170, 70), color_from_rgb(220, 190, 90)) })
export_frame("dead", { colormap = field(3, color_from_rgb(110, 80, 40)) })
)lua";

// One text serves every tree: the look is chosen at run time from BLOCK_PURE_NAME. A sapling
// without an entry in looks is drawn as an oak, so a new tree needs a line here as well as its
// name in kindDesignScripts. The dead state passes no leaves, which skips the tuft, and uses one
// brown for all trees.
const char* const saplingScript
    = R"lua(-- A sapling: a thin trunk with a tuft of its tree's leaves, brown and bare when dead.
use_script("designKit.lua")
local looks = {
  oakSapling = { color_from_rgb(100, 70, 40), color_from_rgb(60, 140, 40) },
  birchSapling = { color_from_rgb(220, 220, 210), color_from_rgb(110, 170, 60) },
  mapleSapling = { color_from_rgb(110, 70, 50), color_from_rgb(200, 70, 30) },
  rubberSapling = { color_from_rgb(80, 70, 50), color_from_rgb(30, 110, 50) },
  cactusSapling = { color_from_rgb(60, 130, 60), color_from_rgb(80, 160, 70) },
}
local look = looks[BLOCK_PURE_NAME] or looks.oakSapling
local function sapling(trunk, leaves)
  local colormap = vsp_new(8, 8, 8)
  kit.box(colormap, 3, 3, 0, 5, 5, 4, trunk)
  if leaves then
    kit.box(colormap, 2, 2, 4, 6, 6, 6, leaves)
    kit.box(colormap, 3, 3, 6, 5, 5, 7, leaves)
  end
  return colormap
end
export_frame("alive", { colormap = sapling(look[1], look[2]) })
export_frame("dead", { colormap = sapling(color_from_rgb(90, 70, 50)) })
)lua";

// The grain is laid before the stubs and the band, so it marks the drum alone and those stay even.
// The band replaces the drum's layer at z 6 and is the only difference between the two states.
const char* const centrifugeScript
    = R"lua(-- The centrifuge: a drum on a core with a stub on each side; a glowing band when on.
use_script("designKit.lua")
local metal = color_from_rgb(160, 165, 175)
local function centrifuge(band)
  local colormap = vsp_new(8, 8, 8)
  kit.box(colormap, 1, 1, 0, 7, 7, 8, metal)
  kit.grain(colormap, 1, 0.9)
  kit.box(colormap, 0, 3, 3, 1, 5, 5, kit.shade(metal, 0.7))
  kit.box(colormap, 7, 3, 3, 8, 5, 5, kit.shade(metal, 0.7))
  kit.box(colormap, 3, 0, 3, 5, 1, 5, kit.shade(metal, 0.7))
  kit.box(colormap, 3, 7, 3, 5, 8, 5, kit.shade(metal, 0.7))
  kit.box(colormap, 1, 1, 6, 7, 7, 7, band)
  return colormap
end
export_frame("off", { colormap = centrifuge(color_from_rgb(60, 60, 70)) })
export_frame("on", { colormap = centrifuge(color_from_rgb(90, 220, 255)) })
)lua";

// One script to write. Both pointers refer to string literals, which live as long as the program,
// so nothing here owns or frees them.
struct Script {
    // The full path inside the asset tree, folder and extension included, unlike the bare pure
    // names of kindDesignScripts.
    const char* path;
    const char* text;
};

// A shared script reaches the tree only through this table. The kit and the belt shape are loaded
// by file name alone, as in use_script("designKit.lua"), so renaming either here means changing
// each script that loads it.
const Script sharedScripts[] = {
    { "scripts/designKit.lua", designKit },
    { "scripts/beltShape.lua", beltShape },
    { "spritegen/slab.lua", slabScript },
    { "spritegen/stairs.lua", stairsScript },
    { "spritegen/dyedBricks.lua", dyedBricksScript },
    { "spritegen/glass.lua", glassScript },
    { "spritegen/dyedPlanks.lua", dyedPlanksScript },
    { "spritegen/dyedClay.lua", dyedClayScript },
};
// The own scripts of the kinds that only a script draws, by pure name.
const std::vector<std::pair<std::string, const char*>>& kindDesignScripts()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The lambda lets the list be completed by a loop and still be const afterwards. Names
    // are std::string because the sapling names are put together at run time, while the texts
    // remain pointers to literals.
    static const std::vector<std::pair<std::string, const char*>> scripts = [] {
        // The name becomes both folder and file name, so it must be the block's pure name and not
        // that of the script: the wheat script is listed under "wheatSeeds".
        std::vector<std::pair<std::string, const char*>> list = {
            { "conveyorBelt", conveyorBeltScript },
            { "beltMotor", beltMotorScript },
            { "blockBreaker", blockBreakerScript },
            { "itemDeployer", itemDeployerScript },
            { "fluidDispenser", fluidDispenserScript },
            { "solarPanel", solarPanelScript },
            { "tallGrass", tallGrassScript },
            { "tulip", tulipScript },
            { "wheatSeeds", wheatScript },
            { "centrifuge", centrifugeScript },
        };
        // Adds five entries that share one text, "oak" giving "oakSapling" and so on. Each still
        // gets a file of its own, because the path is formed from the pure name.
        for (const char* tree : { "oak", "birch", "maple", "rubber", "cactus" })
            list.emplace_back(std::string(tree) + "Sapling", saplingScript);
        return list;
    }();
    return scripts;
}
} // namespace

// Writes 23 files: the 8 shared scripts and 15 for single kinds, of which 5 are saplings. The Lua
// is handed on as plain text and is neither run nor parsed here, so a mistake in a script does not
// show up in this step.
void generateDesignScripts(AssetTree& tree)
{
    for (const Script& script : sharedScripts)
        tree.writeText(script.path, script.text);
    // The pure name goes in twice: "tulip" is written to "blocksprites/tulip/tulipDesign.lua".
    for (const auto& [pureName, text] : kindDesignScripts())
        tree.writeText("blocksprites/" + pureName + "/" + pureName + "Design.lua", text);
}

} // namespace quarrytide
