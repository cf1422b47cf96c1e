/*
 * Supplies defaults for a machine that drives no channels and ignores verbs, and a helper that
 * applies the two switch verbs to a bool.
 */
#include "machines/IDataMachine.h"

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

Side IDataMachine::getDataOutputSide() { return getDataInputSide(); }

void IDataMachine::onDataInputVerb(const std::string&) { }

DataLink::ChannelSet IDataMachine::getActiveChannels() { return {}; }

void applySwitchVerb(const std::string& verb, bool& switchedOn, std::string_view className)
{
    if (verb == "TurnOn") {
        switchedOn = true;
        return;
    }
    if (verb == "TurnOff") {
        switchedOn = false;
        return;
    }
    // Matching is exact, so "turnOn" also ends up here with the switch unchanged.
    Log::warn(formatString("$+::onDataInputVerb(): received an unknown verb '$+'", std::string(className), verb));
}

} // namespace quarrytide
