#include "worldgen/GeneratorNode.h"

#include "foundation/SHA256.h"

namespace quarrytide {

uint64_t GeneratorNode::operator[](uint64_t key) const
{
    uint8_t message[16];
    for (int i = 0; i < 8; ++i) {
        message[i] = static_cast<uint8_t>(key >> (8 * i));
        message[8 + i] = static_cast<uint8_t>(seed >> (8 * i));
    }
    SHA256 hash;
    hash.feed(message, sizeof message);
    SHA256::Digest digest;
    hash.digest(digest);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(digest.bytes[i]) << (8 * i);
    return value;
}

}  // namespace quarrytide
