#pragma once
// The machine of the item-extractor block. It sits against a source machine, or a casing of a
// multi-block machine, faces away from it (meta bits 0-1: the output side) and, while switched
// on and powered, takes one item at a time out of the source onto its own output belt, which it
// drives like a belt motor (meta bit 2: running). A filter of item stacks says which items may
// be taken, and one of the extraction modes that the source offers says from where. Data verbs
// switch it on and off; its panel sets the switch, the filter and the mode.
//
// The owner of a casing is found by searching the cube of 15 blocks around the casing. The
// answer is kept until a block changes within that cube: the extractor watches the cube's chunks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/kinds/Casing.h"
#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/IDataMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class Belt;
class ItemFilter;

class MItemExtractor : public Machine, public IElectricMachine, public IBeltMachine, public IDataMachine {
public:
    // Stored in one byte.
    enum class FilterType : uint8_t {
        All = 0,
        Only = 1,
        Except = 2,
    };

    static constexpr int32_t energyPerItem = 5;
    // The filter list comes from clients; this bound keeps the machine and its file small.
    static constexpr size_t maxFilterStacks = 64;
    // How far from a casing its owner may stand, on each axis.
    static constexpr int casingReach = Casing::ownerReach;
    // The belt position where an extracted item lands, and the position the item before it must
    // have reached, so that items keep 4 eighths apart.
    static constexpr int32_t entryPosition = 5;
    static constexpr int32_t clearPosition = 9;
    static constexpr uint8_t runningBit = 4;

    MItemExtractor(LocalWorld& world, glm::ivec3 pos);
    ~MItemExtractor() override;

    void update() override;
    // The switch and the filter type as a byte each, the filter list, the mode code as a u32.
    void serializeState(std::vector<uint8_t>& out) override;
    // Stops at the first field that is missing or fails. A filter type above 2 reads as All; a
    // filter list longer than 64 fails.
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectElectricWire(Side side) override;
    Side getDataInputSide() override;
    // "TurnOn" and "TurnOff", spelled exactly so; any other verb is logged and ignored.
    void onDataInputVerb(const std::string& verb) override;

    // A new filter for the current type and list.
    std::unique_ptr<ItemFilter> computeFilter() const;
    // The machine that items are taken from: the one behind the extractor, or the owner of the
    // casing behind it; null when there is none or it takes no part in belt logistics.
    std::shared_ptr<Machine> findSource(Side output);

    // The panel's operations. The setters that check their input answer false, and change
    // nothing, for a value they refuse.
    bool isSwitchedOn() const { return switchedOn; }
    void setSwitch(bool on) { switchedOn = on; }
    FilterType getFilterType() const { return filterType; }
    bool setFilterType(FilterType type);
    uint32_t getFilterUpdateCounter() const { return filterUpdateCounter; }
    std::vector<ItemStack> getFilterItemStacks() const { return filterStacks; }
    // Refuses a stack past the 64th.
    bool addItemFilter(ItemStack stack);
    // An index outside the list does nothing.
    void removeItemFilter(int index);
    void markFilterUpdated();
    bool areModeSpecsLoaded() const { return modeSpecsLoaded; }
    const std::vector<ExtractionModeSpec>& getModeSpecs() const { return modeSpecs; }
    uint32_t getModeCode() const { return modeCode; }
    void setModeCode(uint32_t code) { modeCode = code; }

    static bool isValidFilterType(FilterType type);

private:
    // The casing's owner as last found: kept until a block changes within reach of the casing.
    struct CasingOwner {
        glm::ivec3 casing { 0 };
        std::optional<glm::ivec3> owner;
    };

    std::shared_ptr<Machine> findCasingOwner(glm::ivec3 casing);
    // Keeps the answer when every chunk within reach was ready, and watches those chunks.
    void rememberCasingOwner(glm::ivec3 casing, std::optional<glm::ivec3> owner);
    void forgetCasingOwnerNear(glm::ivec3 changed);
    void tryExtract(IBeltMachine& source, Side output, Belt& belt);

    bool switchedOn = false;
    FilterType filterType = FilterType::All;
    std::vector<ItemStack> filterStacks;
    uint32_t filterUpdateCounter = 0;
    std::unique_ptr<ItemFilter> filter;
    uint32_t modeCode = 0;
    bool modeSpecsLoaded = false;
    std::vector<ExtractionModeSpec> modeSpecs;
    std::optional<CasingOwner> casingOwner;
};

} // namespace quarrytide
