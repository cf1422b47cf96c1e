/*
 * Gives the belt operations defaults that do nothing or refuse, except that one extraction mode is
 * offered, and defines how a mode is written and read back.
 */
#include "machines/IBeltMachine.h"

#include "items/ItemFilter.h"
#include "items/ItemStack.h"
#include "machines/belts/Belt.h"

namespace quarrytide {

void IBeltMachine::onItemStackEntering(Side, ItemStack&) { }

ItemStack IBeltMachine::tryExtractItem(Side, ItemFilter&, unsigned) { return {}; }

bool IBeltMachine::canConnectExtractor(Side) { return false; }

void IBeltMachine::getBeltsBranchingFrom(Side, std::vector<std::shared_ptr<Belt>>&) { }

void IBeltMachine::getExtractionModes(Side, std::vector<ExtractionModeSpec>& out)
{
    // Appends, so modes already in the caller's list stay.
    out.push_back(defaultExtractionMode());
}

IBeltMachine::ExtractionModeSpec IBeltMachine::defaultExtractionMode() { return { 0, "Any slot" }; }

void SerialCodec<IBeltMachine::ExtractionModeSpec>::encode(
    std::vector<uint8_t>& out, const IBeltMachine::ExtractionModeSpec& extractionMode)
{
    // Number first, then label: decode reads the fields in this same order, so the two functions
    // have to change together.
    SerialCodec<uint32_t>::encode(out, extractionMode.mode);
    SerialCodec<std::string>::encode(out, extractionMode.label);
}

size_t SerialCodec<IBeltMachine::ExtractionModeSpec>::decode(
    const uint8_t* data, size_t length, IBeltMachine::ExtractionModeSpec& extractionMode)
{
    return deserialize(data, length, extractionMode.mode, extractionMode.label);
}

} // namespace quarrytide
