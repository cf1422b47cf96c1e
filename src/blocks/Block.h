#pragma once
// One block kind, registered once in the block registry under its full id ("main:" and a
// lowerCamelCase word). Kinds derive from it; the behaviour hooks arrive with the block kinds.

#include <string>

class Block {
public:
    Block(std::string id, float hardness);
    virtual ~Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    const std::string& getId() const { return id; }
    float getHardness() const { return hardness; }

    // True when the part of the id after the first ':' ends with the given text.
    bool isSuffixed(const std::string& suffix) const;

private:
    const std::string id;
    const float hardness;
};
