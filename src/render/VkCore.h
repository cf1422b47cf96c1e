#pragma once
// The Vulkan bring-up for the client's window: the instance with its debug messenger, the window
// surface, the physical and logical device with its queues and memory allocator, and the
// swapchain. Render-internal: only sources under src/render include Vulkan headers.
//
// The choices made during bring-up (device ranking, queue families, swapchain format, present
// mode, extent and image count) are static functions over plain records, so they can be checked
// without a GPU. Every failed creation ends the process through crash().

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "render/ValidationLayers.h"

struct SDL_Window;

namespace quarrytide::Vk {

class Allocator;

class Instance {
public:
    // Without a window (null), the instance has no surface extensions: its devices draw only into
    // images of their own.
    Instance(SDL_Window* window, ValidationLayers validation);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    static const std::vector<const char*> validationLayers;
    // Entry points of this instance's extension, loaded from it: another instance's may differ.
    PFN_vkCreateDebugUtilsMessengerEXT vkCreateDebugUtilsMessengerEXT = nullptr;
    PFN_vkDestroyDebugUtilsMessengerEXT vkDestroyDebugUtilsMessengerEXT = nullptr;

    void loadExtFuncs();
    PFN_vkVoidFunction loadExtFunc(const char* name);
    std::vector<VkPhysicalDevice> getPhysicalDevices() const;

    VkInstance inner() const { return m_instance; }
    bool areValidationLayersEnabled() const { return m_validation == ValidationLayers::On; }
    // True when the instance could enable VK_KHR_get_physical_device_properties2, which the
    // memory budget query needs.
    bool hasProperties2() const { return m_hasProperties2; }
    bool hasDeviceGroups() const { return m_hasDeviceGroups; }

    // Creates the messenger through the given entry point; a missing entry point (a loader
    // without VK_EXT_debug_utils) ends the process like any other failed creation.
    static VkDebugUtilsMessengerEXT createDebugMessenger(
        VkInstance instance, PFN_vkCreateDebugUtilsMessengerEXT create);
    // Writes Vulkan's messages into the log: warnings as warnings, information and verbose
    // messages at the debug level; an error message ends the process.
    static VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
        VkDebugUtilsMessageTypeFlagsEXT type, const VkDebugUtilsMessengerCallbackDataEXT* data, void* userData);

private:
    VkInstance m_instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    ValidationLayers m_validation = ValidationLayers::Off;
    bool m_hasProperties2 = false;
    bool m_hasDeviceGroups = false;
};

class Surface {
public:
    Surface(SDL_Window* window, std::shared_ptr<Instance> instance);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    VkSurfaceKHR inner() const { return m_surface; }

private:
    std::shared_ptr<Instance> m_instance;
    VkSurfaceKHR m_surface = VK_NULL_HANDLE;
};

struct QueueFamilyIndices {
    std::optional<uint32_t> graphicsFamily;
    std::optional<uint32_t> presentFamily;

    bool isComplete() const { return graphicsFamily && presentFamily; }
    bool operator==(const QueueFamilyIndices&) const = default;
};

// What the family search needs to know of one queue family.
struct QueueFamilyRecord {
    bool graphics = false;
    bool present = false;
};

// What the ranking needs to know of one physical device.
struct PhysicalDeviceRecord {
    std::string name;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    uint32_t maxComputeWorkGroupSizeX = 0;
    QueueFamilyIndices families;
    bool extensionsSupported = false;
    bool hasSurfaceFormats = false;
    bool hasPresentModes = false;
};

// Set in the environment, the device reads no buffer by address even where it could (see
// Device::hasBufferAddresses).
inline constexpr const char* noBufferAddressesVariable = "QUARRYTIDE_NO_BUFFER_ADDRESSES";

class Device {
public:
    class Queue {
    public:
        Queue() = default;
        explicit Queue(VkQueue queue)
            : m_queue(queue)
        {
        }
        VkQueue inner() const { return m_queue; }

    private:
        VkQueue m_queue = VK_NULL_HANDLE;
    };

    struct SwapchainSupportDetails {
        VkSurfaceCapabilitiesKHR capabilities {};
        std::vector<VkSurfaceFormatKHR> formats;
        std::vector<VkPresentModeKHR> presentModes;
    };

    // Without a surface (null), the device has no swapchain and presents nothing; it is chosen as
    // a device with a surface would be, and its queue family is the graphics one.
    Device(std::shared_ptr<Instance> instance, std::shared_ptr<Surface> surface);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    static const std::vector<const char*> deviceExtensions;

    // The pure parts of the choice, over records.
    static QueueFamilyIndices findQueueFamilies(const std::vector<QueueFamilyRecord>& families);
    static std::optional<int> rankPhysicalDevice(const PhysicalDeviceRecord& device);
    // Logs the ranking and returns the index of the chosen device; none suitable is fatal.
    static size_t choosePhysicalDevice(const std::vector<PhysicalDeviceRecord>& devices);

    VkPhysicalDevice pickPhysicalDevice() const;
    QueueFamilyIndices findQueueFamilies(VkPhysicalDevice device) const;
    bool areDeviceExtensionsSupported(VkPhysicalDevice device) const;
    SwapchainSupportDetails querySwapchainSupport(VkPhysicalDevice device) const;
    SwapchainSupportDetails getSwapchainSupportDetails() const { return querySwapchainSupport(m_physicalDevice); }
    VkFormat findSupportedFormat(
        const std::vector<VkFormat>& candidates, VkImageTiling tiling, uint32_t features) const;
    VkFormat findDepthFormat() const;

    VkDevice inner() const { return m_device; }
    VkPhysicalDevice getPhysicalDevice() const { return m_physicalDevice; }
    const QueueFamilyIndices& getQueueFamilies() const { return m_queueFamilies; }
    // Thread-safe; used by the main thread and loader threads.
    Allocator& getAllocator() const { return *m_allocator; }
    uint32_t getNumMemoryHeaps() const { return m_memoryProperties.memoryHeapCount; }
    // Whether one memory type is both device-local and host-visible (a software or integrated
    // device, or a mapped window into video memory): a buffer there is written without a copy.
    bool hasHostVisibleDeviceMemory() const
    {
        constexpr uint32_t both = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        for (uint32_t type = 0; type < m_memoryProperties.memoryTypeCount; ++type)
            if ((m_memoryProperties.memoryTypes[type].propertyFlags & both) == both)
                return true;
        return false;
    }
    const VkPhysicalDeviceProperties& getProperties() const { return m_properties; }
    const VkPhysicalDeviceFeatures& getFeatures() const { return m_features; }
    // Whether the device is a software rasteriser on the host's processor: its memory is the
    // process's own, it compiles a shader's code at the first draw, and it presents on the host.
    bool isSoftware() const { return m_properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU; }
    // Whether a 2D image of the format, usage and extent may have linear tiling.
    bool supportsLinearImage(VkFormat format, uint32_t usage, glm::uvec2 extent) const;
    // Whether shaders can read buffers made with VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT through
    // their device address (bufferAddress).
    bool hasBufferAddresses() const { return m_bufferAddresses; }
    // Whether fragment shaders may write storage images (fragmentStoresAndAtomics is on).
    bool hasFragmentStores() const { return m_fragmentStores; }
    uint64_t bufferAddress(VkBuffer buffer) const;
    bool areTimerQueriesEnabled() const { return m_properties.limits.timestampComputeAndGraphics; }
    // Milliseconds between two timestamps that the device wrote.
    double timestampSpanMs(uint64_t start, uint64_t end) const
    {
        return static_cast<double>(end - start) * m_properties.limits.timestampPeriod * 0.000001;
    }
    const Queue& getGraphicsQueue() const { return m_graphicsQueue; }
    const Queue& getPresentQueue() const { return m_presentQueue; }
    // Held around every use of the queue and of the swapchain (submission, presentation,
    // acquisition, waiting for the device to go idle), which Vulkan requires the application to
    // serialise: the frame loop presents from a thread of its own, and loader threads submit.
    std::mutex& queueMutex() const { return m_queueMutex; }
    const std::shared_ptr<Instance>& getInstance() const { return m_instance; }
    const std::shared_ptr<Surface>& getSurface() const { return m_surface; }
    // Takes the queue lock.
    void waitIdle() const;

    glm::uvec3 maxComputeWorkGroupCount { 0 };
    glm::uvec3 maxComputeWorkGroupSize { 0 };
    uint32_t maxComputeWorkGroupInvocations = 0;

private:
    PhysicalDeviceRecord describe(VkPhysicalDevice device) const;
    void logSelectedDevice() const;
    void createLogicalDevice();

    VkDevice m_device = VK_NULL_HANDLE;
    std::shared_ptr<Instance> m_instance;
    std::shared_ptr<Surface> m_surface;
    VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
    QueueFamilyIndices m_queueFamilies;
    VkPhysicalDeviceMemoryProperties m_memoryProperties {};
    std::unique_ptr<Allocator> m_allocator;
    VkPhysicalDeviceFeatures m_features {};
    bool m_bufferAddresses = false;
    bool m_fragmentStores = false;
    PFN_vkGetBufferDeviceAddressKHR m_getBufferAddress = nullptr;
    VkPhysicalDeviceProperties m_properties {};
    Queue m_graphicsQueue;
    Queue m_presentQueue;
    mutable std::mutex m_queueMutex;
};

std::ostream& operator<<(std::ostream& stream, const Device::SwapchainSupportDetails& details);

class Swapchain {
public:
    Swapchain(std::shared_ptr<Device> device, std::shared_ptr<Surface> surface, int width, int height);
    ~Swapchain();
    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;

    static VkSurfaceFormatKHR chooseSwapSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);
    static VkPresentModeKHR chooseSwapPresentMode(const std::vector<VkPresentModeKHR>& modes);
    static VkExtent2D chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities, int width, int height);
    static uint32_t chooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities);
    static VkSharingMode chooseSharingMode(const QueueFamilyIndices& families);

    std::optional<uint32_t> acquireNextImage(uint64_t timeout, VkSemaphore semaphore, VkFence fence);

    VkSwapchainKHR inner() const { return m_swapchain; }
    VkFormat getImageFormat() const { return m_imageFormat; }
    VkExtent2D getExtent() const { return m_extent; }
    VkPresentModeKHR getPresentMode() const { return m_presentMode; }
    std::vector<VkImage>& images() { return m_images; }

private:
    VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
    std::shared_ptr<Device> m_device;
    std::shared_ptr<Surface> m_surface;
    VkFormat m_imageFormat = VK_FORMAT_UNDEFINED;
    VkExtent2D m_extent {};
    VkPresentModeKHR m_presentMode = VK_PRESENT_MODE_FIFO_KHR;
    std::vector<VkImage> m_images;
};

} // namespace quarrytide::Vk
