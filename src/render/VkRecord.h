#pragma once
// Vulkan's create and info records: built with their structure type set and every other member
// zero, the state each fixed setting starts from.

#include <vulkan/vulkan.h>

namespace quarrytide::Vk {

template <typename Record> Record makeRecord(VkStructureType type)
{
    Record record {};
    record.sType = type;
    return record;
}

} // namespace quarrytide::Vk
