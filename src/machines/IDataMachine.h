#pragma once
// The interface of machines that take part in the data cable network: where their input and
// output faces are and which channels they drive.

#include <string>
#include <string_view>

#include "foundation/Side.h"
#include "world/DataLink.h"

namespace quarrytide {

class IDataMachine {
public:
    virtual ~IDataMachine() = default;

    // The face where data cables bring input to the machine.
    virtual Side getDataInputSide() = 0;
    // The face where the machine's output channels leave. Default: the input face.
    virtual Side getDataOutputSide();
    // One of the player's input rules fired. Default: nothing.
    virtual void onDataInputVerb(const std::string& verb);
    // The channels that the machine drives high on its output now. Default: none.
    virtual DataLink::ChannelSet getActiveChannels();
};

// The verbs of a machine with an on/off switch: "TurnOn" and "TurnOff" set switchedOn; any other
// verb is logged as a warning that names the machine's class and changes nothing.
void applySwitchVerb(const std::string& verb, bool& switchedOn, std::string_view className);

} // namespace quarrytide
