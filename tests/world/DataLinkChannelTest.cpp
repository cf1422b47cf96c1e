// The encodings of data channels in machine records.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "storage/Serialization.h"
#include "world/DataLink.h"

namespace quarrytide {

TEST(DataLinkChannel, ChannelsEncodeAsOneByteAndOptionalsWithTheirTag)
{
    using Channel = DataLink::Channel;
    EXPECT_EQ(serialize(std::optional<Channel>()), std::vector<uint8_t>({ 0x00 }));
    EXPECT_EQ(serialize(std::optional<Channel>(Channel::Blue)), std::vector<uint8_t>({ 0xFF, 0x02 }));
    const std::vector<std::optional<Channel>> list = { Channel::Magenta, std::nullopt, Channel::Red };
    const std::vector<uint8_t> bytes = serialize(list);
    EXPECT_EQ(bytes, std::vector<uint8_t>({ 3, 0, 0, 0, 0xFF, 3, 0x00, 0xFF, 0 }));
    std::vector<std::optional<Channel>> read;
    EXPECT_EQ(deserialize(bytes.data(), bytes.size(), read), bytes.size());
    EXPECT_EQ(read, list);

    // A set of channels holds channel c in bit c.
    DataLink::ChannelSet set;
    set.set(Channel::Green);
    set.set(Channel::Magenta);
    EXPECT_EQ(set.getBits(), 0x0A);
}

} // namespace quarrytide
