// The index slots: the blocks that name the current version's root table and free region table,
// their hash, and the choice of the current one of the two slots.

#include <algorithm>

#include "storage/AtomicDataStoreInternal.h"

namespace quarrytide {

// Converts index blocks to and from their stored bytes and picks the slot that holds the current
// version. A block ends in a SHA-256 hash of the fields before it, and a slot counts only if that
// hash matches. Opening reads both slots at once, and a commit fills in the hash before encoding,
// because encoding copies whatever hash the block holds.
AtomicDataStore::IndexBlock AtomicDataStore::IndexBlock::decode(const uint8_t* bytes)
{
    IndexBlock block;
    block.rootTablePos = decodeInt<uint64_t>(bytes);
    block.rootTableSize = decodeInt<uint32_t>(bytes + 8);
    block.reserved = decodeInt<uint32_t>(bytes + 12);
    block.freeRegionTablePos = decodeInt<uint64_t>(bytes + 16);
    block.freeRegionCount = decodeInt<uint64_t>(bytes + 24);
    block.generation = decodeInt<uint64_t>(bytes + 32);
    std::copy(bytes + hashedSize, bytes + encodedSize, block.hash.bytes.begin());
    return block;
}

void AtomicDataStore::IndexBlock::encode(std::vector<uint8_t>& out) const
{
    // The order and widths here must match the offsets in decode; reserved is kept too, since the
    // hash covers it.
    serializeInto(out, rootTablePos, rootTableSize, reserved, freeRegionTablePos, freeRegionCount, generation);
    out.insert(out.end(), hash.bytes.begin(), hash.bytes.end());
}

SHA256::Digest AtomicDataStore::IndexBlock::computeHash() const
{
    std::vector<uint8_t> bytes;
    encode(bytes);
    SHA256 sha;
    // The encoded bytes end with the block's present hash, so only the part before it is fed in.
    sha.feed(bytes.data(), hashedSize);
    SHA256::Digest digest {};
    sha.digest(digest);
    return digest;
}

bool AtomicDataStore::IndexBlock::isValid() const { return computeHash() == hash; }

void AtomicDataStore::IndexBlock::updateHash() { hash = computeHash(); }

std::optional<std::pair<AtomicDataStore::IndexBlock, uint64_t>> AtomicDataStore::pickCurrentIndexBlock(
    const uint8_t* slots)
{
    const IndexBlock first = IndexBlock::decode(slots);
    const IndexBlock second = IndexBlock::decode(slots + IndexBlock::encodedSize);
    const bool firstValid = first.isValid();
    const bool secondValid = second.isValid();
    if (firstValid && !secondValid)
        return std::pair { first, uint64_t(0) };
    if (secondValid && !firstValid)
        return std::pair { second, uint64_t(1) };
    // The mixed cases have returned, so an invalid first block means both are invalid.
    if (!firstValid)
        return std::nullopt;
    // Both hold only after a commit stopped between writing the new block and wiping the old one.
    if (first.generation - second.generation == 1)
        return std::pair { first, uint64_t(0) };
    // Unsigned subtraction keeps this right across wraparound: generation 0 follows UINT64_MAX, as
    // their difference is 1.
    if (second.generation - first.generation == 1)
        return std::pair { second, uint64_t(1) };
    // Equal generations, or ones further apart, do not show which block is newer.
    return std::nullopt;
}

bool AtomicDataStore::readIndexBlock(IndexBlock& block, uint64_t& nextSlotOut)
{
    uint8_t slots[2 * IndexBlock::encodedSize];
    if (!file.read(indexSlotOffset, slots, sizeof(slots)))
        return false;
    const auto current = pickCurrentIndexBlock(slots);
    if (!current)
        return false;
    block = current->first;
    nextSlotOut = current->second == 0 ? 1 : 0;
    return true;
}

} // namespace quarrytide
