#pragma once
// Surface decorations of survival worlds (flowers, bushes, trees, pines, boulders, oil) and the
// sculptors they are built through. A decoration knows how dense it is on a column's terrain and
// how to build itself at a base position; it never writes the world itself but places one named
// block at a time through an ISculptor: Decoration::Builder writes into the chunk being
// generated and drops everything outside it, LiveSculptor writes into the running world.
// Decorations and tree sculptures hold no mutable state, so any thread may use them at once.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "worldgen/GeneratorNode.h"
#include "worldgen/TerrainGenerator.h"

namespace quarrytide {

class Chunk;
class LocalWorld;
class SurvivalWorldGenerator;

class ISculptor {
public:
    virtual void place(glm::ivec3 position, const std::string& blockName, uint8_t meta) = 0;

protected:
    ~ISculptor() = default;
};

// How far any decoration's shape reaches from its base (the cell above the column's top):
// sideways, below and above. The decoration pass skips columns and chunks out of this reach.
struct DecorationReach {
    static constexpr int sideways = 6;
    static constexpr int below = 7;
    static constexpr int above = 32;
};

class Decoration {
public:
    // Writes into one chunk under generation; writes outside it are dropped silently. Block
    // names are resolved through the world's block table once per name and builder.
    class Builder : public ISculptor {
    public:
        Builder(SurvivalWorldGenerator& generator, Chunk& chunk);
        void place(glm::ivec3 position, const std::string& blockName, uint8_t meta) override;

    private:
        int resolve(const std::string& blockName);

        SurvivalWorldGenerator& generator;
        Chunk& chunk;
        std::vector<std::pair<std::string, int>> resolvedIds;
    };

    virtual ~Decoration() = default;
    // Places the structure; node is the column's own node and the only source of randomness.
    virtual void build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const = 0;
    // The expected number of this decoration per 256 columns of this terrain.
    virtual double getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode node) const = 0;
};

using DensityFunction = std::function<double(const TerrainGenerator::Cell&, GeneratorNode)>;

class SingleBlockDecoration : public Decoration {
public:
    SingleBlockDecoration(DensityFunction densityFunction, std::string blockName, uint8_t meta);
    void build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const override;
    double getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode node) const override;

private:
    DensityFunction densityFunction;
    std::string blockName;
    uint8_t meta;
};

class Tree : public Decoration {
public:
    // A trunk with a ball of leaves centred on its top block; the shape of a tree kind, shared by
    // the tree decorations and the saplings.
    class Sculpture {
    public:
        Sculpture(int minTrunkHeight, int maxTrunkHeight, std::string logBlock, int minLeafRadius, int maxLeafRadius,
            std::string leafBlock);

        // Fractions are not clamped: above 1 they give sizes above the maxima.
        void build(ISculptor& sculptor, float leafFraction, float trunkFraction, glm::ivec3 base) const;
        void buildLeaves(ISculptor& sculptor, glm::ivec3 centre, int radius) const;
        void buildTrunk(ISculptor& sculptor, glm::ivec3 column, int fromZ, int toZ) const;

        const int minTrunkHeight;
        const int maxTrunkHeight;
        const std::string logBlock;
        const int minLeafRadius;
        const int maxLeafRadius;
        const std::string leafBlock; // "main:air" for a shape without leaves
    };

    static const Sculpture oak;
    static const Sculpture birch;
    static const Sculpture rubber;
    static const Sculpture cactus;
    static const Sculpture maple;

    Tree(DensityFunction densityFunction, const Sculpture& sculpture);
    void build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const override;
    double getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode node) const override;

private:
    DensityFunction densityFunction;
    const Sculpture& sculpture;
};

class PineTree : public Decoration {
public:
    explicit PineTree(int groundBlock);
    void build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const override;
    double getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode node) const override;

private:
    int32_t groundBlock;
};

class OilReservoir : public Decoration {
public:
    explicit OilReservoir(int groundBlock);
    void build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const override;
    double getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode node) const override;

private:
    int32_t groundBlock;
};

class Boulder : public Decoration {
public:
    void build(ISculptor& sculptor, GeneratorNode node, glm::ivec3 base) const override;
    double getAverageDensity(const TerrainGenerator::Cell& cell, GeneratorNode node) const override;
    static void buildSphere(ISculptor& sculptor, GeneratorNode node, glm::ivec3 centre, int radius);
};

// Writes into the running world with all notifications; used on the world's thread to grow a
// tree. Its constructor requests the chunks the shape may touch and records whether all of them
// were ready. It leaves machine blocks and cells that LocalWorld::canBreak refuses untouched.
class LiveSculptor : public ISculptor {
public:
    LiveSculptor(LocalWorld& world, glm::ivec3 base, int height);
    void place(glm::ivec3 position, const std::string& blockName, uint8_t meta) override;
    bool isReady() const { return ready; }

    // The chunk origins the constructor visits along one axis (x or y) and upward in z.
    static std::vector<int> horizontalOrigins(int baseCoordinate);
    static std::vector<int> verticalOrigins(int baseZ, int height);

private:
    LocalWorld& world;
    bool ready = true;
};

} // namespace quarrytide
