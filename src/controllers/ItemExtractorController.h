#pragma once
// The item extractor's panel: its switch, which items it may take (all, only the listed ones, or
// all but the listed ones), the extraction mode its source machine offers, and its data input
// rules. The side that owns the world pushes the whole state when anything in it changed, and
// the mode list once, when the extractor has asked its source for it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controllers/MachineControllers.h"
#include "controllers/RemoteDataComponent.h"
#include "machines/MItemExtractor.h"

namespace quarrytide {

class ItemExtractorController : public MachineController {
public:
    using FilterType = MItemExtractor::FilterType;
    using ModeSpec = IBeltMachine::ExtractionModeSpec;
    using InputRule = DataCableComponent::InputRule;
    // An entry of the mode drop-down: the code the mode sends and its label.
    struct ModeOption {
        unsigned int value;
        std::string label;
    };

    explicit ItemExtractorController(Player& player);

    // Binds the extractor at the connected position; another machine there is not bound.
    void onConnect(const uint8_t* arguments, size_t length) override;
    Widget* getWidget() override;
    // The close check; then, on the side that owns the world, one state push when anything
    // differs from the mirror, and the mode list once it is known.
    void update() override;

    // Builds the drop-down's options from the stored modes, once.
    void parseModeSpecs();

    std::shared_ptr<MItemExtractor> extractor;
    bool switchedOn = false;
    FilterType filterType = FilterType::All;
    std::vector<ItemStack> filterStacks;
    // -1 is no extractor's counter, so the first update sends everything.
    int filterUpdateCounter = -1;
    // Empty until the extractor's modes are known; never replaced once held.
    std::optional<std::vector<ModeSpec>> modeSpecs;
    std::vector<ModeOption> modeOptions;
    uint32_t modeCode = 0;
    std::vector<InputRule> inputRules;

    Command<uint32_t, bool> setSwitch;
    Command<uint32_t, FilterType> setFilterType;
    Command<uint32_t, ItemStack> addItemFilter;
    Command<uint32_t, uint32_t> removeItemFilter;
    Command<uint32_t, bool, FilterType, std::vector<InputRule>, int32_t, std::vector<ItemStack>, uint32_t>
        updateExtractorState;
    Command<uint32_t, std::vector<ModeSpec>> onModeSpecsLoaded;
    Command<uint32_t, uint32_t> setModeCode;
    RemoteDataComponent dataComponent;
};

} // namespace quarrytide
