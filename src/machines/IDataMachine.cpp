#include "machines/IDataMachine.h"

Side IDataMachine::getDataOutputSide() { return getDataInputSide(); }

void IDataMachine::onDataInputVerb(const std::string&) { }

DataLink::ChannelSet IDataMachine::getActiveChannels() { return {}; }
