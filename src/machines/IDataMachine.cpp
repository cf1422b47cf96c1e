#include "machines/IDataMachine.h"

namespace quarrytide {

Side IDataMachine::getDataOutputSide() { return getDataInputSide(); }

void IDataMachine::onDataInputVerb(const std::string&) { }

DataLink::ChannelSet IDataMachine::getActiveChannels() { return {}; }

}  // namespace quarrytide
