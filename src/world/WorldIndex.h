#pragma once
// The world index, "windex.dat": the record that marks a store as a world of this build and says
// which world it is, whether cheats are allowed, its avatar picture, the world type with its
// settings, and the block table whose positions are the world's block numbers. Also the eight
// world avatars and their pictures.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/UniqueID.h"
#include "storage/StoredFileKind.h"

namespace quarrytide {

class Material;
class WorldTypeSettings;

enum class WorldAvatar : uint8_t {
    Quarrytide = 0,
    Blob = 1,
    Zype = 2,
    Frog = 3,
    Tovik = 4,
    Lumbrel = 5,
    Diamond = 6,
    Macerator = 7,
};

// Every avatar a world can carry, in the order the world creation screen offers them.
extern const std::array<WorldAvatar, 8> worldAvatarList;

// The picture of an avatar; any value outside the list gives the bad-avatar picture.
Material& getWorldAvatarMaterial(WorldAvatar avatar);

class WorldIndex {
public:
    static constexpr const char* fileName = "windex.dat";
    static constexpr std::array<uint8_t, 5> magic { 'Q', 'T', 'I', 'D', 'W' };

    // A sound index is its 24-byte header, five bytes of flags and avatar, the type's id and
    // settings (under a hundred bytes for every type of this build) and the block table, which
    // names every block kind the world has met: this build's few hundred names take under 10 KB.
    // 1 MiB holds a hundred times that.
    static constexpr StoredFileKind fileKind { "windex.dat file", uint64_t(1) << 20 };

    // A new record with a fresh id, cheats as given, no world type and an empty block table.
    static WorldIndex create(bool cheats, WorldAvatar avatar);

    void serialize(std::vector<uint8_t>& out) const;

    // Reads the record; the bytes used, or 0 with the reason in error. Fields decoded before a
    // failure keep their new values.
    size_t deserialize(const uint8_t* data, size_t length, std::string& error);

    // Stores the type id and the settings' own encoding.
    void setSettings(const std::string& typeId, const WorldTypeSettings& typeSettings);

    // The world type's settings decoded from the record, or an empty pointer with the reason.
    std::shared_ptr<WorldTypeSettings> loadWorldTypeSettings(std::string& error) const;

    // Makes air block number 0 and appends every block of this build the table lacks.
    void syncBlockTable();
    std::vector<std::string>& getBlockTable() { return blockTable; }

    // The display name of the world's type; a type this build does not know is named by its id.
    std::string getWorldTypeLabel() const;

    UniqueID getID() const { return id; }
    void generateNewID();

    void enableCheats() { flags |= 1; }
    bool areCheatsEnabled() const { return (flags & 1) != 0; }

    void setAvatar(WorldAvatar newAvatar) { avatar = newAvatar; }
    WorldAvatar getAvatar() const { return avatar; }

    const std::string& getWorldTypeId() const { return worldTypeId; }

private:
    UniqueID id;
    uint32_t flags = 0;
    WorldAvatar avatar = WorldAvatar::Quarrytide;
    std::string worldTypeId;
    std::vector<uint8_t> settings;
    std::vector<std::string> blockTable;
};

} // namespace quarrytide
