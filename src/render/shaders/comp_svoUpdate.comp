#version 450
// Scatters queued node updates into one window of the octree's node buffer: update i writes its
// eight child references into the node it names, when that node lies in the window (bound from
// the window's first node on). Invocations past the total, and updates of nodes outside the
// window, do nothing.

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform Batch {
    uint first;
    uint total;
    uint windowFirst;
    uint windowCount;
} batch;

struct Node {
    uint children[8];
};

struct Update {
    uint index;
    uint children[8];
};

layout(std430, set = 0, binding = 0) buffer Tree {
    Node nodes[];
};

layout(std430, set = 1, binding = 0) readonly buffer Updates {
    Update updates[];
};

void main()
{
    const uint i = gl_GlobalInvocationID.x + batch.first;
    if (i >= batch.total)
        return;
    // Unsigned: a node before the window wraps past its count.
    const uint node = updates[i].index - batch.windowFirst;
    if (node >= batch.windowCount)
        return;
    for (int k = 0; k < 8; ++k)
        nodes[node].children[k] = updates[i].children[k];
}
