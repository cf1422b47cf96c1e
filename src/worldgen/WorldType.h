#pragma once
// A kind of world (flat, survival): its display name and the decoding of its settings blob.
// WorldTypeSettings is one world's settings of its type; it encodes itself into that blob.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarrytide {

class LocalWorld;
class WorldGenerator;

class WorldTypeSettings {
public:
    virtual ~WorldTypeSettings() = default;

    // Appends the settings' own encoding, the blob that WorldType::deserializeSettings reads back.
    virtual void serialize(std::vector<uint8_t>& out) const = 0;

    // The generator that fills the chunks of a world with these settings.
    virtual std::unique_ptr<WorldGenerator> makeWorldGenerator(LocalWorld& world) const = 0;
};

class WorldType {
public:
    virtual ~WorldType() = default;

    virtual std::string getName() const = 0;

    // New settings decoded from the blob; an empty pointer when it cannot be decoded.
    virtual std::shared_ptr<WorldTypeSettings> deserializeSettings(const uint8_t* data, size_t length) const = 0;
};

} // namespace quarrytide
