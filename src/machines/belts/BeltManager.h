#pragma once
// Owns every belt of one local world and keeps them in the world file as "belts.dat": a u32
// count, then the belt records in the manager's order. The world builds it and loads it when it
// opens, and saves it at every commit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machines/belts/Belt.h"

namespace quarrytide {

class LocalWorld;

class BeltManager {
public:
    static constexpr const char* fileName = "belts.dat";

    explicit BeltManager(LocalWorld& world);
    ~BeltManager();
    BeltManager(const BeltManager&) = delete;
    BeltManager& operator=(const BeltManager&) = delete;

    // Reads "belts.dat" through the world's plan; gives every belt a fresh id and reports it to
    // the world. A missing or damaged file gives no belts at all.
    void load();
    // Plans "belts.dat" with every belt.
    void save();

    const std::vector<std::shared_ptr<Belt>>& getBelts() const { return belts; }

    // The whole file: every belt is read, or none.
    static size_t decodeBelts(const uint8_t* data, size_t length, std::vector<std::shared_ptr<Belt>>& belts);
    static void encodeBelts(std::vector<uint8_t>& out, const std::vector<std::shared_ptr<Belt>>& belts);

private:
    LocalWorld& world;
    std::vector<std::shared_ptr<Belt>> belts;
};

}  // namespace quarrytide
