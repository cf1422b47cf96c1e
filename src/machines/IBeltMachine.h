#pragma once
// The interface of machines that take items from belts and give items to item extractors.
// Every operation has a default, so a machine overrides only what it does.

#include <memory>
#include <string>
#include <vector>

#include "foundation/Side.h"
#include "storage/Serialization.h"

namespace quarrytide {

class Belt;
class ItemFilter;
class ItemStack;

class IBeltMachine {
public:
    // One way in which a machine gives up items to an item extractor; `mode` is passed back to
    // tryExtractItem and `label` is what the extractor's panel shows.
    struct ExtractionModeSpec {
        uint32_t mode = 0;
        std::string label;
        bool operator==(const ExtractionModeSpec&) const = default;
    };

    virtual ~IBeltMachine() = default;

    // A stack arrives through `side`; the machine takes what it accepts out of `stack` and
    // leaves the remainder. Default: takes nothing.
    virtual void onItemStackEntering(Side side, ItemStack& stack);
    // An extractor at `side` asks for items matching `filter` by the machine's mode `mode`.
    // Returns what was taken (empty when nothing matches). Default: nothing.
    virtual ItemStack tryExtractItem(Side side, ItemFilter& filter, unsigned mode);
    // Whether an item extractor may be placed against `side`. Default: false.
    virtual bool canConnectExtractor(Side side);
    // Appends the belts that carry on from this machine for items entering through `side`.
    // Default: none.
    virtual void getBeltsBranchingFrom(Side side, std::vector<std::shared_ptr<Belt>>& out);
    // Appends the extraction modes offered at `side`. Default: the one mode {0, "Any slot"}.
    virtual void getExtractionModes(Side side, std::vector<ExtractionModeSpec>& out);

    // The mode every belt machine offers unless it lists its own.
    static ExtractionModeSpec defaultExtractionMode();
};

// A mode is its number (u32) and its label (bytes and a 0x00); a list is a u32 count and the
// elements (the vector rule: fewer than 4 bytes, a count with bit 31 or a cut element fail).
template <> struct SerialCodec<IBeltMachine::ExtractionModeSpec> {
    static void encode(std::vector<uint8_t>& out, const IBeltMachine::ExtractionModeSpec& extractionMode);
    static size_t decode(const uint8_t* data, size_t length, IBeltMachine::ExtractionModeSpec& extractionMode);
};

} // namespace quarrytide
