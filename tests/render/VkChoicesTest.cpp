// The choices of the Vulkan bring-up, over plain records: no GPU needed.
#include "render/VkCore.h"

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/DebugLines.h"

namespace quarrytide {

namespace {
// Builds a record that meets each condition of the ranking, so that a test can spoil one property
// and know what caused the rejection. A shared family means that graphics and present both use
// index 0; otherwise present uses index 1.
Vk::PhysicalDeviceRecord suitable(const std::string& name, VkPhysicalDeviceType type, bool sharedFamily = true)
{
    Vk::PhysicalDeviceRecord device;
    device.name = name;
    device.type = type;
    // 64 is the smallest accepted size: the rejection test below uses 63.
    device.maxComputeWorkGroupSizeX = 64;
    device.families = { 0u, sharedFamily ? 0u : 1u };
    device.extensionsSupported = true;
    device.hasSurfaceFormats = true;
    device.hasPresentModes = true;
    return device;
}

// The extents are chosen so that the current, minimum and maximum sizes differ in both directions,
// which makes it visible which one a result came from. A maximum image count of 0 is Vulkan's way
// of saying there is no limit.
VkSurfaceCapabilitiesKHR capabilities(uint32_t minImages, uint32_t maxImages)
{
    VkSurfaceCapabilitiesKHR result {};
    result.minImageCount = minImages;
    result.maxImageCount = maxImages;
    result.currentExtent = { 640, 480 };
    result.minImageExtent = { 100, 50 };
    result.maxImageExtent = { 1000, 800 };
    return result;
}
} // namespace

// The type gives 1000, 100, 10 or 1 and a shared family adds 1. The bonus can thus settle a tie
// within a type but never lift a device over a better type: 101 stays below 1000.
TEST(VkDeviceChoice, ScoresByTypePlusOneForASharedFamily)
{
    const std::tuple<VkPhysicalDeviceType, bool, int> cases[] = {
        { VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true, 1001 },
        { VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false, 1000 },
        { VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true, 101 },
        { VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, false, 100 },
        { VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, true, 11 },
        { VK_PHYSICAL_DEVICE_TYPE_CPU, true, 2 },
        { VK_PHYSICAL_DEVICE_TYPE_CPU, false, 1 },
    };
    for (const auto& [type, shared, score] : cases) {
        SCOPED_TRACE(score);
        EXPECT_EQ(Vk::Device::rankPhysicalDevice(suitable("gpu", type, shared)), score);
    }
}

TEST(VkDeviceChoice, UnsuitableDevices)
{
    // Seven copies of an acceptable device, each then spoiled in exactly one property. The result
    // must be empty, not a low score, so that such a device can't be chosen even when it is the
    // only one.
    std::vector<Vk::PhysicalDeviceRecord> cases(7, suitable("gpu", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU));
    cases[0].type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    cases[1].maxComputeWorkGroupSizeX = 63;
    cases[2].families.graphicsFamily.reset();
    cases[3].families.presentFamily.reset();
    cases[4].extensionsSupported = false;
    cases[5].hasSurfaceFormats = false;
    cases[6].hasPresentModes = false;
    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(Vk::Device::rankPhysicalDevice(cases[index]));
    }
}

// The choice returns an index into the given list, so the unsuitable entry in the middle still
// counts as a position.
TEST(VkDeviceChoice, HighestScoreWinsAndTiesGoToTheFirst)
{
    // The ranking reports through the log, so standard output is captured before the first choice
    // and read once after the second.
    CaptureStdout capture;
    const std::vector<Vk::PhysicalDeviceRecord> tie = { suitable("first", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
        suitable("second", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) };
    // Both score 1001; the later one must exceed the best so far, not merely equal it, to replace
    // it.
    EXPECT_EQ(Vk::Device::choosePhysicalDevice(tie), 0u);
    Vk::PhysicalDeviceRecord odd = suitable("odd", VK_PHYSICAL_DEVICE_TYPE_OTHER);
    const std::vector<Vk::PhysicalDeviceRecord> mixed
        = { suitable("integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU), odd,
              suitable("discrete", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false) };
    // The scores are 101, none and 1000: the discrete device wins at index 2 although it lacks a
    // shared family.
    EXPECT_EQ(Vk::Device::choosePhysicalDevice(mixed), 2u);
    const std::string output = capture.finish();
    for (const char* line : { "[INFO] Ranking physical devices...\n", "[INFO] first -> 1001\n",
             "[INFO] Using device 'first'\n", "[INFO] integrated -> 101\n", "[INFO] odd -> unsuitable\n",
             "[INFO] discrete -> 1000\n", "[INFO] Using device 'discrete'\n" })
        EXPECT_NE(output.find(line), std::string::npos) << line;
}

// An empty list is covered as well as lists whose entries are all rejected, for there is no index
// to return in either case.
TEST(VkDeviceChoice, OnlyUnsuitableDevicesEndTheProcess)
{
    Vk::PhysicalDeviceRecord small = suitable("small", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    small.maxComputeWorkGroupSizeX = 63;
    Vk::PhysicalDeviceRecord noPresent = suitable("noPresent", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    noPresent.hasPresentModes = false;
    const std::vector<std::vector<Vk::PhysicalDeviceRecord>> cases
        = { {}, { small }, { noPresent }, { suitable("other", VK_PHYSICAL_DEVICE_TYPE_OTHER), small } };
    for (const auto& devices : cases) {
        // The choice is expected to abort, so it runs in a child process; in this one it would
        // take the whole test program down.
        const ChildCrash result = runInChildExpectingCrash([&] { Vk::Device::choosePhysicalDevice(devices); });
        EXPECT_TRUE(result.aborted);
        EXPECT_NE(result.log.find("[CRASH] Failed to find any suitable GPU!"), std::string::npos) << result.log;
    }
}

// A family that can do both is preferred, even when separate ones come earlier: in the first case
// index 2 beats 0 and 1. A kind that no family offers stays empty, and the ranking then rejects
// the device.
TEST(VkDeviceChoice, QueueFamilies)
{
    using Families = std::vector<Vk::QueueFamilyRecord>;
    const std::pair<Families, Vk::QueueFamilyIndices> cases[] = {
        { { { true, false }, { false, true }, { true, true } }, { 2u, 2u } },
        { { { true, false }, { false, true } }, { 0u, 1u } },
        // Without a family that does both, the last of each kind.
        { { { true, false }, { true, false }, { false, true }, { false, true } }, { 1u, 3u } },
        { { { true, false } }, { 0u, std::nullopt } },
        { {}, {} },
    };
    for (const auto& [families, expected] : cases) {
        SCOPED_TRACE(families.size());
        EXPECT_EQ(Vk::Device::findQueueFamilies(families), expected);
    }
    // Images used by a single family can be exclusive to it; with two different families they are
    // shared concurrently, which avoids ownership transfers.
    EXPECT_EQ(Vk::Swapchain::chooseSharingMode({ 2u, 2u }), VK_SHARING_MODE_EXCLUSIVE);
    EXPECT_EQ(Vk::Swapchain::chooseSharingMode({ 0u, 1u }), VK_SHARING_MODE_CONCURRENT);
}

TEST(VkSwapchainChoice, ImageCount)
{
    // One image more than the minimum is asked for, capped by a maximum other than 0: 2 + 1 = 3
    // without a limit, 3 capped to 2, and 3 again below a limit of 8.
    EXPECT_EQ(Vk::Swapchain::chooseImageCount(capabilities(2, 0)), 3u);
    EXPECT_EQ(Vk::Swapchain::chooseImageCount(capabilities(2, 2)), 2u);
    EXPECT_EQ(Vk::Swapchain::chooseImageCount(capabilities(2, 8)), 3u);
}

// A surface that states its extent decides it, and the requested 5000 x 5000 is ignored. Only an
// open extent lets the request through, clamped per axis.
TEST(VkSwapchainChoice, ExtentClampsOnlyWhenTheSurfaceLeavesItOpen)
{
    VkSurfaceCapabilitiesKHR fixed = capabilities(2, 0);
    const VkExtent2D kept = Vk::Swapchain::chooseSwapExtent(fixed, 5000, 5000);
    EXPECT_EQ(kept.width, 640u);
    EXPECT_EQ(kept.height, 480u);

    VkSurfaceCapabilitiesKHR open = capabilities(2, 0);
    // This value of the current extent is how Vulkan says that the swapchain determines the
    // surface's size.
    open.currentExtent = { 0xFFFFFFFF, 0xFFFFFFFF };
    const std::tuple<int, int, uint32_t, uint32_t> cases[]
        = { { 5000, 5000, 1000, 800 }, { 10, 10, 100, 50 }, { 300, 200, 300, 200 } };
    for (const auto& [width, height, expectedWidth, expectedHeight] : cases) {
        const VkExtent2D extent = Vk::Swapchain::chooseSwapExtent(open, width, height);
        EXPECT_EQ(extent.width, expectedWidth);
        EXPECT_EQ(extent.height, expectedHeight);
    }
}

TEST(VkSwapchainChoice, FormatAndPresentMode)
{
    const VkSurfaceFormatKHR unorm { VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR };
    const VkSurfaceFormatKHR srgbOtherSpace { VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT };
    const VkSurfaceFormatKHR wanted { VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR };
    // The second entry has the wanted format in another colour space, so matching by format alone
    // would stop there. Both parts must match; if no entry does, the first of the list is taken.
    EXPECT_EQ(Vk::Swapchain::chooseSwapSurfaceFormat({ unorm, srgbOtherSpace, wanted }).colorSpace, wanted.colorSpace);
    EXPECT_EQ(Vk::Swapchain::chooseSwapSurfaceFormat({ unorm, srgbOtherSpace, wanted }).format, wanted.format);
    EXPECT_EQ(Vk::Swapchain::chooseSwapSurfaceFormat({ unorm, srgbOtherSpace }).format, unorm.format);

    // Mailbox is taken wherever it is offered. Without it the choice falls back to FIFO, the mode
    // Vulkan requires to be supported, even when immediate is listed first.
    EXPECT_EQ(Vk::Swapchain::chooseSwapPresentMode({ VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR }),
        VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(Vk::Swapchain::chooseSwapPresentMode({ VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR }),
        VK_PRESENT_MODE_FIFO_KHR);
}

TEST(VkSwapchainChoice, SupportDetailsPrintWithEnumerantNames)
{
    Vk::Device::SwapchainSupportDetails details;
    // ASTC is a real format without a printed name, while 77 and 99 are no listed enumerants.
    // Either kind must print a placeholder instead of failing.
    details.formats = { { VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR },
        { VK_FORMAT_ASTC_4x4_SRGB_BLOCK, static_cast<VkColorSpaceKHR>(77) } };
    details.presentModes = { VK_PRESENT_MODE_FIFO_KHR, static_cast<VkPresentModeKHR>(99) };
    std::ostringstream printed;
    printed << details;
    EXPECT_EQ(printed.str(),
        "SwapchainSupportDetails:\n  Surface formats:\n"
        "    - format=VK_FORMAT_B8G8R8A8_SRGB colorSpace=VK_COLOR_SPACE_SRGB_NONLINEAR_KHR\n"
        "    - format=Unhandled VkFormat colorSpace=Unhandled VkColorSpaceKHR\n"
        "  Present modes:\n    - VK_PRESENT_MODE_FIFO_KHR\n    - Unhandled VkPresentModeKHR\n");
}

TEST(VkDebugMessages, SeverityChoosesTheLogLevelAndAnErrorEndsTheProcess)
{
    const ScopedDebugLines debugLines;
    VkDebugUtilsMessengerCallbackDataEXT data {};
    data.pMessage = "something happened";
    // The type is a bit mask, and only a single known bit has a name: 3 combines general and
    // validation and so prints as unknown, just like 8. Verbose and info messages share the debug
    // level.
    const std::tuple<VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT, std::string> cases[] = {
        { VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, 1, "[DEBUG] [Vulkan] [General] something happened\n" },
        { VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, 2, "[DEBUG] [Vulkan] [Validation] something happened\n" },
        { VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, 4, "[WARN] [Vulkan] [Performance] something happened\n" },
        { VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, 3, "[DEBUG] [Vulkan] [???] something happened\n" },
        { VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, 8, "[DEBUG] [Vulkan] [???] something happened\n" },
    };
    for (const auto& [severity, type, line] : cases) {
        CaptureStdout capture;
        // Vulkan wants VK_FALSE from an application's callback, since VK_TRUE would make the call
        // that caused the message fail.
        EXPECT_EQ(Vk::Instance::debugCallback(severity, type, &data, nullptr), VK_FALSE);
        const std::string output = capture.finish();
        EXPECT_NE(output.find(line), std::string::npos) << output;
    }
    // The error severity ends the process, which is what turns any validation error into a failed
    // test elsewhere.
    const ChildCrash result = runInChildExpectingCrash(
        [&] { Vk::Instance::debugCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, 2, &data, nullptr); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] [Vulkan] [Validation] something happened"), std::string::npos) << result.log;
}

TEST(VkDebugMessages, AMissingMessengerEntryPointEndsTheProcessInsteadOfCallingThroughNull)
{
    // Without an instance the extension's function can't be looked up, which stands in for a
    // loader that doesn't offer it.
    const ChildCrash result
        = runInChildExpectingCrash([] { Vk::Instance::createDebugMessenger(VK_NULL_HANDLE, nullptr); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] Failed to create the debug messenger!"), std::string::npos) << result.log;
}

} // namespace quarrytide
