// The voxel octree and palette as the world shaders walk them. Before including, a shader
// declares the node words `nodes` (eight child references per node, bit 31 marking a leaf), the
// block leaf table `blockLeaves` (see blockLeaf) and the palette words `palette` (five per entry:
// colour, light, bias, refract, frame duration), all uniform texel buffers of 32-bit words, and
// the frame record `frame`; with WORD_ADDRESSES defined, the same words as buffer references
// `nodeWords`, `blockLeafWords` and `paletteWords` (see nodeWord).
// Positions are eighths of a block in wrapping unsigned integers plus a fraction, so no absolute
// position is ever a float.

const uint leafBit = 0x80000000u;
// The bits of a leaf reference that hold the base-2 logarithm of its frame count: set only where
// the leaf is animated, so that its palette entry changes with the clock (see lookUp).
const uint frameBits = 0x70000000u;
const int rootLevel = 15;
const uint maxSteps = 256u;
// A direction component of exactly zero never reaches a face on its axis.
const float never = 1e30;

// The cell reached by a step: position, fraction, face normal and the distance travelled.
struct Cell {
    uvec3 position;
    vec3 fraction;
    vec3 faceNormal;
    float distance;
};

#ifndef WORD_ADDRESSES
uint nodeWord(uint i) { return texelFetch(nodes, int(i)).r; }

uint paletteWord(uint i) { return texelFetch(palette, int(i)).r; }

uint blockLeafWord(uint i) { return texelFetch(blockLeaves, int(i)).r; }
#endif

// With WORD_ADDRESSES every word is read through the buffers' addresses (the references
// `nodeWords`, `blockLeafWords` and `paletteWords`, declared by the includer), by the primary ray
// and the secondary rays alike: the software driver reads varying addresses in the shader's own
// code (a gather where the processor has AVX-512, lane by lane otherwise), where a texel fetch is
// a call out of it with every live vector register saved and restored around it. A word past the
// end reads as 0, as it does through the texel view.
#ifdef WORD_ADDRESSES
// The addresses and counts as the shader read them once from their uniform blocks
// (loadWordAddresses, at the start of main): read in place, every word's read would load them
// again, each load behind the driver's bounds test on the block, since a read inside a branch is
// not moved out of it.
Words primaryNodeWords;
uint primaryNodeWordCount;
Words primaryPaletteWords;
uint primaryPaletteWordCount;
Words primaryBlockLeafWords;
uint primaryBlockLeafWordCount;

void loadWordAddresses()
{
    primaryNodeWords = nodeWords;
    primaryNodeWordCount = nodeWordCount;
    primaryPaletteWords = paletteWords;
    primaryPaletteWordCount = paletteWordCount;
    primaryBlockLeafWords = blockLeafWords;
    primaryBlockLeafWordCount = blockLeafWordCount;
}

uint primaryNodeWord(uint i) { return i < primaryNodeWordCount ? primaryNodeWords.words[i] : 0u; }

uint primaryPaletteWord(uint i) { return i < primaryPaletteWordCount ? primaryPaletteWords.words[i] : 0u; }

uint primaryBlockLeafWord(uint i) { return i < primaryBlockLeafWordCount ? primaryBlockLeafWords.words[i] : 0u; }

uint nodeWord(uint i) { return primaryNodeWord(i); }

uint paletteWord(uint i) { return primaryPaletteWord(i); }

uint blockLeafWord(uint i) { return primaryBlockLeafWord(i); }
#else
void loadWordAddresses() {}

uint primaryNodeWord(uint i) { return nodeWord(i); }

uint primaryPaletteWord(uint i) { return paletteWord(i); }

uint primaryBlockLeafWord(uint i) { return blockLeafWord(i); }
#endif

uint lookUp(uint ref)
{
    const uint first = ref & 0xFFFFFFu;
    const uint frames = 1u << ((ref >> 28) & 7u);
    if (frames == 1u)
        return first;
    const uint duration = max(paletteWord(first * 5u + 4u), 1u);
    return first + ((frame.timeMs / duration) & (frames - 1u));
}

// The node a descent last passed through just above its leaf, with that node's level and the
// corner of the cell it covers (low 15 bits). A march steps mostly into neighbouring cells, which
// the same node still covers: the next descent starts there instead of at the root. Besides, the
// node the last descent from higher up passed at the level `farLevel` (a block's cell) with its
// corner: a step out of the first node most often stays inside that one, and the descent starts
// there; only a step out of both starts at the root.
// The level of a block's node: below it lies the block atlas's art, which the block leaf table
// holds (see blockLeaf).
const int blockLevel = 3;
const int farLevel = blockLevel;
struct Ancestor {
    uint node;
    int level;
    uvec3 corner;
    uint farNode;
    uvec3 farCorner;
};

// No cell's corner has bits above the low 15: a far corner of all ones matches nothing until a
// descent passes the far level.
const uvec3 noCorner = uvec3(0xFFFFFFFFu);

Ancestor rootAncestor() { return Ancestor(0u, rootLevel, uvec3(0), 0u, noCorner); }

uvec3 cornerAt(uvec3 cell, int level) { return cell & ~((1u << uint(level)) - 1u); }

// Off the reference path the far node is kept at this level instead (see descendNear).
const int nearFarLevel = 6;

uint blockLeaf(uint node, uvec3 position, out int level, const bool primary);

// The leaf containing the position and its level, as a descent from the root finds them, starting
// from the deepest remembered node that covers the position; the ancestor becomes the leaf's parent.
// Off the reference path a descent that reaches a block's node reads the leaf and its level from
// the block leaf table (blockLeaf) and the ancestor becomes the block's node, and the far node is
// the one at nearFarLevel: a step out of a leaf most often stays in its block, which then costs
// one table word, and a step out of the block most often stays in the far node's cube, a few
// levels down to a block rather than a descent from the root.
uint descendNear(uvec3 position, inout Ancestor near, out int level)
{
    const uvec3 cell = position & 0x7FFFu;
    const int far = referencePath ? farLevel : nearFarLevel;
    uint ref = 0u;
    level = rootLevel;
    if (all(equal(cornerAt(cell, near.level), near.corner))) {
        ref = near.node;
        level = near.level;
    } else if (all(equal(cornerAt(cell, far), near.farCorner))) {
        ref = near.farNode;
        level = far;
    }
    if (!referencePath) {
        // The descent down to the block's node keeping only the last node passed and the node
        // passed at the far level; the ancestors are written once after it. The software driver
        // blends every variable a loop writes with the loop's lane mask on each iteration: here
        // two a level where the reference form writes six. Every start lies at or above the
        // block's level: the root, the far node, or a remembered node, which is a block's node or
        // the parent of a leaf at or above that level.
        const int start = level;
        uint parent = near.node;
        uint farNode = near.farNode;
        while ((ref & leafBit) == 0u && level > blockLevel) {
            parent = ref;
            farNode = level == nearFarLevel ? ref : farNode;
            level -= 1;
            const uvec3 bits = (position >> uint(level)) & 1u;
            ref = nodeWord(ref * 8u + (bits.x | (bits.y << 1) | (bits.z << 2)));
        }
        const bool inBlock = (ref & leafBit) == 0u;
        if (inBlock) {
            near.node = ref;
            near.level = blockLevel;
        } else if (level < start) {
            near.node = parent;
            near.level = level + 1;
        }
        if (start >= nearFarLevel && level < nearFarLevel) {
            near.farNode = farNode;
            near.farCorner = cornerAt(cell, nearFarLevel);
        }
        near.corner = cornerAt(cell, near.level);
        if (inBlock)
            ref = blockLeaf(ref, position, level, false);
        return ref;
    }
    while ((ref & leafBit) == 0u) {
        if (level == 0)
            return leafBit; // a malformed tree reads as air
        near.node = ref;
        near.level = level;
        if (level == farLevel) {
            near.farNode = ref;
            near.farCorner = cornerAt(cell, level);
        }
        level -= 1;
        const uvec3 bits = (position >> uint(level)) & 1u;
        ref = nodeWord(ref * 8u + (bits.x | (bits.y << 1) | (bits.z << 2)));
    }
    near.corner = cornerAt(cell, near.level);
    return ref;
}

// The primary ray's descent keeps every node above its leaf, one per level (the root, node 0, at
// the top): a step leaves the leaf for a cell whose position differs from the last in no bit
// above some level, so the node kept at the level above the highest differing bit covers both
// cells and the descent starts there. A step into a neighbour most often reads one or two nodes
// where a descent from the leaf's parent or the root reads several. On the software driver the
// array indexed by level costs less than a few fixed levels (3, 6, 9, 12, or fewer) in plain
// variables chosen with selects, with or without the parent kept beside them: the selects on every
// descent's iteration and the extra node reads from the coarser start outweigh the indexed stores.
// Off the reference path the nodes are kept down to the block's node (level 3) only: the levels
// below it are one read of the block leaf table (see descendPathReading).
uint pathNodes[rootLevel + 1];

// One level of descendPath's descent, for the lanes whose descent has reached level k (a
// constant) above their leaf: keeps the node and reads its child at level k - 1, as the primary
// ray reads words where `primary` (a constant) is set.
void descendPathAt(const int k, uvec3 position, inout uint ref, inout int level, const bool primary)
{
    if (level == k && (ref & leafBit) == 0u) {
        pathNodes[k] = ref;
        level = k - 1;
        const uvec3 bits = (position >> uint(k - 1)) & 1u;
        const uint i = ref * 8u + (bits.x | (bits.y << 1) | (bits.z << 2));
        ref = primary ? primaryNodeWord(i) : nodeWord(i);
    }
}

// The leaf containing the position below a block's node (a node at level 3 covering it) and
// the leaf's level, in one read of the block leaf table: the word the table holds for the node and
// the voxel's offset in the block is the leaf reference and level that the descent through levels
// 2, 1 and 0 finds (VoxelTree::blockLeafTable; a malformed tree reads as air there too). The
// table covers the block atlas's nodes; a block's node of the world's own (a belt's view, which
// holds a copy of a sprite's node) lies past its end, where the read gives 0, which no table word
// is (a leaf reference has bit 31 set): such a node is descended. So is a node from
// tableNodeLimit on, which no table reaches (the atlas's nodes number some tens of thousands):
// its words would start past 2^31, where a texel fetch's index turns negative, or wrap around
// into the table. The primary ray (`primary`, a constant) reads the words as primaryNodeWord does.
const uint tableNodeLimit = 0x400000u;
uint blockLeaf(uint node, uvec3 position, out int level, const bool primary)
{
    const uvec3 offset = position & 7u;
    const uint i = node * 512u + (offset.x | (offset.y << 3) | (offset.z << 6));
    uint word = 0u;
    if (node < tableNodeLimit)
        word = primary ? primaryBlockLeafWord(i) : blockLeafWord(i);
    level = int((word >> 24) & 3u);
    uint ref = word & ~0x03000000u;
    if (word == 0u) {
        ref = node;
        level = blockLevel;
        while ((ref & leafBit) == 0u) {
            if (level == 0)
                return leafBit;
            level -= 1;
            const uvec3 bits = (position >> uint(level)) & 1u;
            const uint child = ref * 8u + (bits.x | (bits.y << 1) | (bits.z << 2));
            ref = primary ? primaryNodeWord(child) : nodeWord(child);
        }
    }
    return ref;
}

// descendPathAt's levels from the top down to the one whose child is at level 3 (a block): a
// level no lane is at costs a compare and a jump; the high levels are passed with one test.
void descendPathLevels(uvec3 position, inout uint ref, inout int level, const bool primary)
{
    if (level > 7 && (ref & leafBit) == 0u) {
        descendPathAt(15, position, ref, level, primary);
        descendPathAt(14, position, ref, level, primary);
        descendPathAt(13, position, ref, level, primary);
        descendPathAt(12, position, ref, level, primary);
        descendPathAt(11, position, ref, level, primary);
        descendPathAt(10, position, ref, level, primary);
        descendPathAt(9, position, ref, level, primary);
        descendPathAt(8, position, ref, level, primary);
    }
    descendPathAt(7, position, ref, level, primary);
    descendPathAt(6, position, ref, level, primary);
    descendPathAt(5, position, ref, level, primary);
    descendPathAt(4, position, ref, level, primary);
}

// The leaf containing the position and its level, descending from the kept node at level `from`
// (which covers the position) and keeping the nodes passed; a malformed tree reads as air. The
// primary ray's descent (`primary`, a constant) reads the words as primaryNodeWord does.
uint descendPathReading(uvec3 position, int from, out int level, const bool primary)
{
    if (!referencePath) {
        // The same leaf and level, with the levels below a block's node read at once from the
        // block leaf table (blockLeaf): pathNodes keeps the nodes from the root down to the
        // block's node only, at level blockLevel, and a descent from a kept node at or below that
        // level starts there. That node covers the position too: a step leaves its leaf, so from
        // lies above the last leaf's level, which lay below blockLevel, and the last descent passed
        // the block's node and kept it.
        // Above the block the descent goes one level at a time from the top, each level's store
        // at a constant index: the software driver stores to a varying index one lane at a time,
        // with a branch per lane, and to a constant one as a single masked vector store
        // (descendPathLevels).
        uint ref = pathNodes[blockLevel];
        level = blockLevel;
        if (from > blockLevel) {
            // The first level for every lane above the block at once, whatever its level: the
            // node kept at `from` is already in pathNodes, so this level stores nothing. A step
            // out of a block most often reads its one word here, where the lanes' levels would
            // each take a level's turn below (each a lane-by-lane load for the lanes there, or
            // for the texel fetches a call with every live register saved around it).
            ref = pathNodes[from];
            level = from - 1;
            const uvec3 bits = (position >> uint(level)) & 1u;
            const uint i = ref * 8u + (bits.x | (bits.y << 1) | (bits.z << 2));
            ref = primary ? primaryNodeWord(i) : nodeWord(i);
            if (level > blockLevel && (ref & leafBit) == 0u)
                descendPathLevels(position, ref, level, primary);
        }
        // Every lane whose descent reached a block's node, together: one read of the table.
        if (level == blockLevel && (ref & leafBit) == 0u) {
            pathNodes[blockLevel] = ref;
            ref = blockLeaf(ref, position, level, primary);
        }
        return (ref & leafBit) == 0u ? leafBit : ref;
    }
    uint ref = pathNodes[from];
    level = from;
    while ((ref & leafBit) == 0u) {
        if (level == 0)
            return leafBit;
        pathNodes[level] = ref;
        level -= 1;
        const uvec3 bits = (position >> uint(level)) & 1u;
        const uint i = ref * 8u + (bits.x | (bits.y << 1) | (bits.z << 2));
        ref = primary ? primaryNodeWord(i) : nodeWord(i);
    }
    return ref;
}

uint descendPath(uvec3 position, int from, out int level) { return descendPathReading(position, from, level, false); }

uint descendPrimary(uvec3 position, int from, out int level) { return descendPathReading(position, from, level, true); }

// The level of the lowest kept node that covers both cells: the one above the highest bit in
// which the two positions' cells differ.
int commonLevel(uvec3 from, uvec3 to)
{
    const uvec3 moved = (from ^ to) & 0x7FFFu;
    if (referencePath)
        return min(findMSB(moved.x | moved.y | moved.z) + 1, rootLevel);
    // The same level without findMSB, which the software driver builds from a dozen byte
    // shuffles: a cell's bits stop below bit 15, so the bits moved convert to a float exactly and
    // its exponent is the highest bit's index (none moved: a zero float, and level 0).
    const uint moves = moved.x | moved.y | moved.z;
    return max((floatBitsToInt(float(int(moves))) >> 23) - 126, 0);
}

// int(f) for a whole float f below 2^22 in magnitude, and 0 for NaN, as the driver converts it,
// without the conversion: the software driver converts a float to an int one lane at a time to
// saturate it. Adding 1.5 * 2^23 leaves f's value in the low bits of the sum's mantissa, exactly.
ivec3 wholeToInt(vec3 f)
{
    const ivec3 i = floatBitsToInt(f + 12582912.0) - 0x4B400000;
    return ivec3(isnan(f.x) ? 0 : i.x, isnan(f.y) ? 0 : i.y, isnan(f.z) ? 0 : i.z);
}

// The rest of a step out of the cell of the given size at `base`, from the position inside it
// (`local`): per axis the distance to the exit face, the crossing axis, the cell entered and the
// fraction in it. With `wholeVectors` the cell reached, a whole float within a few cells of the
// position, converts back to integers by wholeToInt instead of the driver's lane-by-lane
// conversion; callers pass a constant, so only one conversion is compiled.
Cell stepFrom(vec3 local, uvec3 base, uint size, float sizeF, vec3 direction, bool wholeVectors)
{
    vec3 toFace;
    for (int axis = 0; axis < 3; ++axis) {
        const float d = direction[axis];
        toFace[axis] = d == 0.0 ? never : (d > 0.0 ? sizeF - local[axis] : local[axis]) / abs(d);
    }
    const float dt = min(toFace.x, min(toFace.y, toFace.z));
    const int crossing = dt == toFace.x ? 0 : (dt == toFace.y ? 1 : 2);
    Cell cell;
    cell.distance = dt;
    cell.faceNormal = vec3(0);
    const vec3 q = local + direction * dt;
    cell.position = base + uvec3(wholeVectors ? wholeToInt(floor(q)) : ivec3(floor(q)));
    cell.fraction = fract(q);
    const bool forward = direction[crossing] > 0.0;
    cell.faceNormal[crossing] = forward ? -1.0 : 1.0;
    cell.position[crossing] = forward ? base[crossing] + size : base[crossing] - 1u;
    cell.fraction[crossing] = forward ? 0.0 : 0.9999;
    return cell;
}

// The same step as stepOut's reference form below, in operations the software driver runs as
// whole vectors: a cell's offsets and size stay below 2^16, so they convert to floats as signed
// integers (one instruction where an unsigned conversion takes four), and the cell reached
// converts back by wholeToInt.
Cell stepOutFast(uvec3 position, vec3 fraction, vec3 direction, int level)
{
    const uint size = 1u << uint(level);
    const vec3 local = fraction + vec3(ivec3(position & (size - 1u)));
    return stepFrom(local, position & ~(size - 1u), size, float(int(size)), direction, true);
}

Cell stepOut(uvec3 position, vec3 fraction, vec3 direction, int level)
{
    if (!referencePath)
        return stepOutFast(position, fraction, direction, level);
    const uint size = 1u << uint(level);
    const vec3 local = fraction + vec3(position & (size - 1u));
    return stepFrom(local, position & ~(size - 1u), size, float(size), direction, false);
}

uint mixBits(uint h)
{
    h += h << 10;
    h ^= h >> 6;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

float signedUnit(uint h) { return (uintBitsToFloat((h & 0x7FFFFFu) | 0x3F800000u) - 1.0) * 2.0 - 1.0; }

vec3 byteChannels(uint word) { return vec3((word >> 24) & 255u, (word >> 16) & 255u, (word >> 8) & 255u) / 255.0; }

float indexOfRefractWord(uint refractWord) { return float((refractWord >> 16) & 255u) / 255.0 * 10.0; }

float refractiveIndex(uint entry) { return indexOfRefractWord(paletteWord(entry * 5u + 3u)); }

// The voxel's random tilt in [-1, 1) per axis, the same for every ray that meets the voxel.
vec3 voxelTilt(uvec3 position)
{
    const uint g = mixBits(position.x ^ 0x525AF2C0u) ^ mixBits(position.y ^ 0xBD2B0122u)
        ^ mixBits(position.z ^ 0xA71F6637u);
    return vec3(signedUnit(mixBits(g ^ 0x9EE52A1Cu)), signedUnit(mixBits(g ^ 0x10AAB71Du)),
        signedUnit(mixBits(g ^ 0xB99A2626u)));
}

// The face normal of a voxel's surface moved by the entry's wave (R of the refract word, waves
// running along x and y with the clock) and tilted at random (B), normalised.
vec3 surfaceNormal(uint refractWord, uvec3 position, vec3 fraction, vec3 faceNormal, vec3 tilt)
{
    const vec3 refract = byteChannels(refractWord);
    const float phase = float(frame.timeMs) * 0.005;
    const float a1 = (float(position.x & 4095u) + fraction.x) * 0.25 + phase;
    const vec3 n1 = faceNormal + faceNormal.yzx * refract.x * vec3(sin(a1), cos(a1), sin(a1));
    const float a2 = (float(position.y & 4095u) + fraction.y) * 0.25 + phase;
    const vec3 n2 = n1 + n1.zxy * refract.x * vec3(sin(a2), cos(a2), sin(a2));
    return normalize(n2 + tilt * refract.z);
}

// Whether entering a medium of index entered from one of index left changes the direction: equal
// indices leave it as it is, and an index of zero never divides.
bool bends(float left, float entered) { return left != entered && entered > 0.0; }

// Bends the direction on entering a medium of index entered from one of index left.
vec3 bend(vec3 direction, vec3 normal, float left, float entered)
{
    if (!bends(left, entered))
        return direction;
    const float eta = left / entered;
    const float c = dot(normal, direction);
    const float k = 1.0 - eta * eta * (1.0 - c * c);
    const vec3 bent = k < 0.0 ? direction - 2.0 * c * normal : eta * direction - (eta * c + sqrt(k)) * normal;
    return normalize(bent);
}

// marchToOpaque's march, each step's leaf found as `kept` (a constant) says: from `near` (the
// leaf's parent, the node at the far level or the root), or from the lowest node kept in
// pathNodes that covers both the new cell and the last (`last`, whose leaf is at `level`), as the
// primary ray descends. A step leaves the last leaf, so the new cell differs from it in a bit at
// or above the leaf's level and the kept node above that bit covers both. The palette words of
// the entry `lastEntry` are given (an entry no cell has, where there are none yet).
bool marchToOpaqueFrom(const bool kept, inout Cell cell, inout int level, inout vec3 direction, inout float t,
    float limit, float medium, inout Ancestor near, uvec3 last, uint lastEntry, uint refractWord, uint colourWord)
{
    uint steps = 0u;
    for (;;) {
        bool stopped = false;
        float index;
        bool opaque;
        while (t < limit && steps < maxSteps) {
            ++steps;
            cell = stepOut(cell.position, cell.fraction, direction, level);
            t += cell.distance;
            uint leaf;
            if (kept) {
                const int from = commonLevel(last, cell.position);
                last = cell.position;
                leaf = descendPath(cell.position, from, level);
            } else {
                leaf = descendNear(cell.position, near, level);
            }
            const uint entry = lookUp(leaf);
            if (referencePath || entry != lastEntry) {
                lastEntry = entry;
                refractWord = paletteWord(entry * 5u + 3u);
                colourWord = paletteWord(entry * 5u);
            }
            index = indexOfRefractWord(refractWord);
            opaque = (colourWord & 255u) == 255u;
            if (opaque || bends(medium, index)) {
                stopped = true;
                break;
            }
            medium = index;
        }
        if (!stopped)
            return false;
        if (opaque)
            return true;
        const vec3 normal
            = surfaceNormal(refractWord, cell.position, cell.fraction, cell.faceNormal, voxelTilt(cell.position));
        direction = bend(direction, normal, medium, index);
        medium = index;
    }
}

// Marches on from the cell (its leaf at `level`, in a medium of index `medium`) one leaf cell at a
// time, adding each step's length to t, until an opaque voxel, t reaching the limit or the step
// cap; entering a voxel of another index bends the direction. Returns whether an opaque voxel
// stopped it; cell, level, direction and t are where the march ended.
// The inner loop only crosses voxels that neither stop nor bend the ray; the surface normal and
// the bend, the costly part, run once per change of index instead of on every step (the software
// rasteriser runs a branch's code for all its lanes whenever any lane takes it). Off the
// reference path an entry's palette words are read only when the entry changes from one step to
// the next (a ray mostly stays in air): the same steps and result with fewer texel reads.
bool marchToOpaque(inout Cell cell, inout int level, inout vec3 direction, inout float t, float limit, float medium,
    inout Ancestor near)
{
    return marchToOpaqueFrom(false, cell, level, direction, t, limit, medium, near, uvec3(0u), 0xFFFFFFFFu, 0u, 0u);
}
