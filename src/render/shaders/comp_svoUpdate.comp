#version 450
// Scatters queued node updates into the octree's node buffer: update i writes its eight child
// references into the node it names. Invocations past the total do nothing.

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform Batch {
    uint first;
    uint total;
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
    const uint node = updates[i].index;
    for (int k = 0; k < 8; ++k)
        nodes[node].children[k] = updates[i].children[k];
}
