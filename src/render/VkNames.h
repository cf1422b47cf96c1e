#pragma once
// The Vulkan enumerant names of the formats, colour spaces and present modes a surface reports,
// for the start-up log. Values without a name here print as "Unhandled Vk<Type>".

#include <vulkan/vulkan.h>

namespace quarrytide::Vk {

const char* formatName(VkFormat format);
const char* colorSpaceName(VkColorSpaceKHR colorSpace);
const char* presentModeName(VkPresentModeKHR mode);

} // namespace quarrytide::Vk
