/*
 * Brings up Vulkan from the loader to a swapchain: it makes an instance with a debug messenger,
 * ranks the GPUs, opens a logical device with its queues and allocator, and creates the images to
 * present. The order is Instance, Surface, Device, Swapchain, and each later object holds shared
 * pointers to the earlier ones it needs, so those outlive it. Surface support is read through
 * small records, so the ranking and the swapchain choices are plain functions of their arguments.
 * Optional extensions are probed first and remembered as flags that later steps test. Failures
 * that leave nothing to run on end in crash(), which the code expects not to return. The device's
 * queue mutex is shared by waitIdle() and image acquisition.
 */
#include "render/VkCore.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Version.h"
#include "render/SdlVulkanFunctions.h"
#include "render/VkAllocator.h"
#include "render/VkNames.h"
#include "render/VkRecord.h"

namespace quarrytide::Vk {

const std::vector<const char*> Instance::validationLayers = { "VK_LAYER_KHRONOS_validation" };
// Each name here is a hard requirement: areDeviceExtensionsSupported() needs all of them before a
// GPU can be ranked. They are enabled only when there is a surface to present to.
const std::vector<const char*> Device::deviceExtensions = { "VK_KHR_swapchain" };

namespace {
// Unlike deviceExtensions, the names below are optional. Each is looked up first and enabled only
// where it is found, because asking Vulkan for an absent extension makes creation fail.
constexpr const char* properties2Extension = "VK_KHR_get_physical_device_properties2";
constexpr const char* memoryBudgetExtension = "VK_EXT_memory_budget";
constexpr const char* bufferAddressExtension = "VK_KHR_buffer_device_address";
// The shaders that read by address declare their storage buffers in the storage buffer class,
// which Vulkan 1.0 takes only with this extension.
constexpr const char* storageBufferClassExtension = "VK_KHR_storage_buffer_storage_class";

// A device-address buffer's memory is allocated with VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT, whose
// record comes with device groups on Vulkan 1.0.
constexpr const char* deviceGroupCreationExtension = "VK_KHR_device_group_creation";
constexpr const char* deviceGroupExtension = "VK_KHR_device_group";

// The null layer name limits the search to extensions of the Vulkan implementation and of
// implicitly enabled layers. The first call gets the count and the second fills the array, a
// pattern repeated by the other queries here.
bool isInstanceExtensionAvailable(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
    return std::any_of(extensions.begin(), extensions.end(),
        [name](const VkExtensionProperties& extension) { return std::string(extension.extensionName) == name; });
}

std::vector<std::string> deviceExtensionNames(VkPhysicalDevice device)
{
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
    std::vector<std::string> names;
    for (const VkExtensionProperties& extension : extensions)
        names.emplace_back(extension.extensionName);
    return names;
}

bool contains(const std::vector<std::string>& names, const char* name)
{
    // The elements are std::string, so this compares text. A list of const char* would compare
    // pointers instead.
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The parameter is really a pointer, so the caller must pass at least three values, as the
// three-element limits arrays do.
std::string formatVector(const uint32_t values[3])
{
    return formatString("($+, $+, $+)", values[0], values[1], values[2]);
}
} // namespace

// A null window gives an instance without SDL's surface extensions, for running with no Surface.
// The debug messenger is created whether or not validation is on, so the debug utils extension is
// required in both cases.
Instance::Instance(SDL_Window* window, ValidationLayers validation)
    : m_validation(validation)
{
    auto application = makeRecord<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    application.pApplicationName = "Quarrytide";
    const Version version = Version::ofThisBuild;
    application.applicationVersion = VK_MAKE_VERSION(version.major, version.minor, version.patch);
    application.pEngineName = "No Engine";
    application.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    // With 1.0 as the requested version, later features are reached through their KHR extensions
    // and their functions are looked up by name.
    application.apiVersion = VK_API_VERSION_1_0;

    // Stays zero without a window, so the list below starts empty.
    unsigned int sdlCount = 0;
    if (window)
        sdl::SDL_Vulkan_GetInstanceExtensions(window, &sdlCount, nullptr);
    std::vector<const char*> extensions(sdlCount);
    if (window)
        sdl::SDL_Vulkan_GetInstanceExtensions(window, &sdlCount, extensions.data());
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // The memory budget query needs it; without it the allocator keeps its own counts.
    m_hasProperties2 = isInstanceExtensionAvailable(properties2Extension);
    if (m_hasProperties2)
        extensions.push_back(properties2Extension);
    // Remembered for createLogicalDevice(), which leaves buffer addresses off unless this instance
    // extension was enabled, since the device-level group extension depends on it.
    m_hasDeviceGroups = isInstanceExtensionAvailable(deviceGroupCreationExtension);
    if (m_hasDeviceGroups)
        extensions.push_back(deviceGroupCreationExtension);

    auto info = makeRecord<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &application;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    // This stores a pointer into the vector, so nothing may be added to extensions between here
    // and vkCreateInstance().
    info.ppEnabledExtensionNames = extensions.data();
    if (validation == ValidationLayers::On) {
        Log::info("Enabling Vulkan validation layers.");
        info.enabledLayerCount = static_cast<uint32_t>(validationLayers.size());
        info.ppEnabledLayerNames = validationLayers.data();
    }
    if (vkCreateInstance(&info, nullptr, &m_instance) != VK_SUCCESS)
        crash("Failed to create the Vulkan instance!");
    // The lookups need a live instance, and the messenger needs the looked-up pointer, so these
    // steps can't trade places.
    loadExtFuncs();
    m_messenger = createDebugMessenger(m_instance, vkCreateDebugUtilsMessengerEXT);
}

Instance::~Instance()
{
    // The messenger is a child of the instance and has to go first. The pointer is tested because
    // a failed lookup of the destroy function only logs a warning.
    if (vkDestroyDebugUtilsMessengerEXT)
        vkDestroyDebugUtilsMessengerEXT(m_instance, m_messenger, nullptr);
    vkDestroyInstance(m_instance, nullptr);
}

// A null create function is fatal here, so the warning from loadExtFunc() about a missing
// vkCreateDebugUtilsMessengerEXT is followed by a crash.
VkDebugUtilsMessengerEXT Instance::createDebugMessenger(VkInstance instance, PFN_vkCreateDebugUtilsMessengerEXT create)
{
    if (!create)
        crash("Failed to create the debug messenger!");
    auto info = makeRecord<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    // All severities are requested, and debugCallback() decides which log level each one reaches.
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = debugCallback;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    if (create(instance, &info, nullptr, &messenger) != VK_SUCCESS)
        crash("Failed to create the debug messenger!");
    return messenger;
}

// Runs inside the Vulkan call that caused the message. Warnings are logged, but an error ends the
// program at once, so a validation error shows up at the offending call.
VkBool32 Instance::debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT type,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    const char* typeName = type == 1 ? "General" : type == 2 ? "Validation" : type == 4 ? "Performance" : "???";
    const std::string line = formatString("[Vulkan] [$+] $+", typeName, data && data->pMessage ? data->pMessage : "");
    // The loader and the layers say at the information level what they found and loaded, a few
    // dozen lines at every start: the debug level, with the verbose lines, keeps them out of the
    // lines a player reads.
    if (severity == VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        Log::warn(line);
    else if (severity == VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        crash(line);
    else
        Log::debug(line);
    // False lets the triggering Vulkan call go on as normal; true would make it abort with an
    // error.
    return VK_FALSE;
}

void Instance::loadExtFuncs()
{
    vkCreateDebugUtilsMessengerEXT
        = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(loadExtFunc("vkCreateDebugUtilsMessengerEXT"));
    vkDestroyDebugUtilsMessengerEXT
        = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(loadExtFunc("vkDestroyDebugUtilsMessengerEXT"));
}

// Extension functions must be fetched at run time from the instance. A missing one is returned as
// null after a warning, so callers have to test the pointer before use.
PFN_vkVoidFunction Instance::loadExtFunc(const char* name)
{
    const PFN_vkVoidFunction function = vkGetInstanceProcAddr(m_instance, name);
    if (!function)
        Log::warn(formatString("Failed to load extension function '$+'!", name));
    return function;
}

std::vector<VkPhysicalDevice> Instance::getPhysicalDevices() const
{
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(m_instance, &count, devices.data());
    return devices;
}

Surface::Surface(SDL_Window* window, std::shared_ptr<Instance> instance)
    : m_instance(std::move(instance))
{
    if (!sdl::SDL_Vulkan_CreateSurface(window, m_instance->inner(), &m_surface))
        crash("Failed to create the window surface!");
}

// The body runs before m_instance is released, so the instance is still alive when its surface is
// destroyed.
Surface::~Surface() { vkDestroySurfaceKHR(m_instance->inner(), m_surface, nullptr); }

// Prefers the first family that can both draw and present, since one family avoids sharing images
// between two. Failing that, it takes the last graphics family and the last present family: with
// graphics at 0 and 1 and present at 2, the result is 1 and 2. A kind that no family offers stays
// unset, which rankPhysicalDevice() checks through isComplete().
QueueFamilyIndices Device::findQueueFamilies(const std::vector<QueueFamilyRecord>& families)
{
    QueueFamilyIndices indices;
    for (uint32_t index = 0; index < families.size(); ++index) {
        if (families[index].graphics && families[index].present)
            return { index, index };
    }
    for (uint32_t index = 0; index < families.size(); ++index) {
        if (families[index].graphics)
            indices.graphicsFamily = index;
        if (families[index].present)
            indices.presentFamily = index;
    }
    return indices;
}

// The type sets the score and a shared graphics and present family adds one. The gaps are wide
// enough that the extra point only decides between GPUs of one type: a discrete GPU with split
// families scores 1000 and still beats an integrated one with a shared family at 101. An empty
// result means unusable, whatever the type.
std::optional<int> Device::rankPhysicalDevice(const PhysicalDeviceRecord& device)
{
    int score = 0;
    switch (device.type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        score = 1000;
        break;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        score = 100;
        break;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        score = 10;
        break;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        score = 1;
        break;
    default:
        return std::nullopt;
    }
    // Compute groups up to 64 wide must be possible. Turning down incomplete families here is what
    // lets later code dereference both family indices.
    if (device.maxComputeWorkGroupSizeX < 64 || !device.families.isComplete() || !device.extensionsSupported)
        return std::nullopt;
    if (!device.hasSurfaceFormats || !device.hasPresentModes)
        return std::nullopt;
    if (device.families.graphicsFamily == device.families.presentFamily)
        ++score;
    return score;
}

// Returns an index into the given list, so the caller must keep its own list in the same order.
// Only a strictly higher score replaces the choice, so of two GPUs scoring 1001 the first one
// listed wins. An empty list, or one with no suitable GPU, is fatal.
size_t Device::choosePhysicalDevice(const std::vector<PhysicalDeviceRecord>& devices)
{
    Log::info("Ranking physical devices...");
    std::optional<size_t> chosen;
    int bestScore = 0;
    for (size_t index = 0; index < devices.size(); ++index) {
        const std::optional<int> score = rankPhysicalDevice(devices[index]);
        if (!score) {
            Log::info(formatString("$+ -> unsuitable", devices[index].name));
            continue;
        }
        Log::info(formatString("$+ -> $+", devices[index].name, *score));
        if (!chosen || *score > bestScore) {
            chosen = index;
            bestScore = *score;
        }
    }
    if (!chosen)
        crash("Failed to find any suitable GPU!");
    Log::info(formatString("Using device '$+'", devices[*chosen].name));
    return *chosen;
}

// The surface must already be stored when picking starts, because describe() asks each GPU about
// it. A null surface is allowed and gives a device without the swapchain extension. The queue
// families and properties are filled in before createLogicalDevice(), which reads both.
Device::Device(std::shared_ptr<Instance> instance, std::shared_ptr<Surface> surface)
    : m_instance(std::move(instance))
    , m_surface(std::move(surface))
{
    m_physicalDevice = pickPhysicalDevice();
    vkGetPhysicalDeviceFeatures(m_physicalDevice, &m_features);
    vkGetPhysicalDeviceProperties(m_physicalDevice, &m_properties);
    const VkPhysicalDeviceLimits& limits = m_properties.limits;
    maxComputeWorkGroupCount = { limits.maxComputeWorkGroupCount[0], limits.maxComputeWorkGroupCount[1],
        limits.maxComputeWorkGroupCount[2] };
    maxComputeWorkGroupSize
        = { limits.maxComputeWorkGroupSize[0], limits.maxComputeWorkGroupSize[1], limits.maxComputeWorkGroupSize[2] };
    maxComputeWorkGroupInvocations = limits.maxComputeWorkGroupInvocations;
    if (m_surface)
        logSelectedDevice();
    m_queueFamilies = findQueueFamilies(m_physicalDevice);
    createLogicalDevice();
}

Device::~Device()
{
    // Members are destroyed after this body, so without the explicit reset the allocator would
    // outlive the VkDevice it was built on.
    m_allocator.reset();
    vkDestroyDevice(m_device, nullptr);
}

// Call this only when buffer addresses are enabled: m_getBufferAddress is loaded in
// createLogicalDevice() in that case alone. Vulkan also requires the buffer to have been created
// with the device address usage.
uint64_t Device::bufferAddress(VkBuffer buffer) const
{
    auto info = makeRecord<VkBufferDeviceAddressInfoKHR>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO_KHR);
    info.buffer = buffer;
    return m_getBufferAddress(m_device, &info);
}

// Needs a surface for the swapchain details at the end, which is why the constructor skips it
// without one.
void Device::logSelectedDevice() const
{
    const VkPhysicalDeviceLimits& limits = m_properties.limits;
    std::ostringstream text;
    text << "Properties of selected device:\n";
    text << "  - Timestamp query support? " << (limits.timestampComputeAndGraphics ? "YES" : "NO") << "\n";
    if (limits.timestampComputeAndGraphics)
        text << "    - Timestamp period: " << limits.timestampPeriod << "ns\n";
    text << "  - Max workgroup count: " << formatVector(limits.maxComputeWorkGroupCount) << "\n";
    text << "  - Max workgroup size: " << formatVector(limits.maxComputeWorkGroupSize) << "\n";
    text << "  - Max workgroup invocations: " << limits.maxComputeWorkGroupInvocations << "\n";
    Log::info(text.str());
    Log::info(formatString("Swapchain support details on selected device: $+", getSwapchainSupportDetails()));
}

// Optional features are settled first, then the device is created, and only then are queues,
// function pointers and the allocator set up from the result. The create info keeps pointers to
// locals such as priority, queues, extensions and addressFeatures, so these must stay in scope and
// unchanged in size until vkCreateDevice() returns.
void Device::createLogicalDevice()
{
    const float priority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queues;
    // Vulkan refuses two create records for the same family, and the set removes the duplicate:
    // families 0 and 0 give one record, 0 and 2 give two.
    for (const uint32_t family : std::set { *m_queueFamilies.graphicsFamily, *m_queueFamilies.presentFamily }) {
        auto queue = makeRecord<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        queue.queueFamilyIndex = family;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        queues.push_back(queue);
    }
    VkPhysicalDeviceFeatures features {};
    features.independentBlend = VK_TRUE;
    // Fragment shaders that write storage images (the terrain pass's held hits), where supported.
    VkPhysicalDeviceFeatures supported {};
    vkGetPhysicalDeviceFeatures(m_physicalDevice, &supported);
    m_fragmentStores = supported.fragmentStoresAndAtomics == VK_TRUE;
    features.fragmentStoresAndAtomics = m_fragmentStores ? VK_TRUE : VK_FALSE;
    std::vector<const char*> extensions = m_surface ? deviceExtensions : std::vector<const char*> {};
    // The budget extension depends on the properties2 instance extension, which also supplies the
    // query function fetched near the end, so both must be there.
    const bool budget
        = m_instance->hasProperties2() && contains(deviceExtensionNames(m_physicalDevice), memoryBudgetExtension);
    if (budget)
        extensions.push_back(memoryBudgetExtension);
    const std::vector<std::string> available = deviceExtensionNames(m_physicalDevice);
    // Used twice: first the driver writes the supported address features into it, then the same
    // record is chained to the device create info to enable them. It is declared out here so that
    // it lives until that call.
    auto addressFeatures = makeRecord<VkPhysicalDeviceBufferDeviceAddressFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES_KHR);
    // The variable turns reads by address off, so that the texel-fetch shaders a device without
    // the feature runs can be drawn and checked on one that has it.
    m_bufferAddresses = std::getenv(noBufferAddressesVariable) == nullptr && m_instance->hasProperties2()
        && m_instance->hasDeviceGroups() && contains(available, bufferAddressExtension)
        && contains(available, deviceGroupExtension) && contains(available, storageBufferClassExtension);
    // The extension being listed does not prove that the feature is supported, so the driver is
    // asked too, and the flag may turn false again. The environment variable counts as soon as it
    // exists, so setting it to 0 also disables addresses.
    if (m_bufferAddresses) {
        auto features2 = makeRecord<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
        features2.pNext = &addressFeatures;
        auto getFeatures2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2KHR>(
            vkGetInstanceProcAddr(m_instance->inner(), "vkGetPhysicalDeviceFeatures2KHR"));
        getFeatures2(m_physicalDevice, &features2);
        m_bufferAddresses = addressFeatures.bufferDeviceAddress == VK_TRUE;
    }
    if (m_bufferAddresses) {
        extensions.push_back(bufferAddressExtension);
        extensions.push_back(deviceGroupExtension);
        extensions.push_back(storageBufferClassExtension);
        // The query may have reported these two as supported. Clearing them enables nothing beyond
        // bufferDeviceAddress itself.
        addressFeatures.bufferDeviceAddressCaptureReplay = VK_FALSE;
        addressFeatures.bufferDeviceAddressMultiDevice = VK_FALSE;
    }

    auto info = makeRecord<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    info.queueCreateInfoCount = static_cast<uint32_t>(queues.size());
    info.pQueueCreateInfos = queues.data();
    // Core features go in through this pointer, so the pNext chain must not also carry a
    // VkPhysicalDeviceFeatures2; Vulkan forbids giving both.
    info.pEnabledFeatures = &features;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (m_bufferAddresses)
        info.pNext = &addressFeatures;
    if (m_instance->areValidationLayersEnabled()) {
        info.enabledLayerCount = static_cast<uint32_t>(Instance::validationLayers.size());
        info.ppEnabledLayerNames = Instance::validationLayers.data();
    }
    if (vkCreateDevice(m_physicalDevice, &info, nullptr, &m_device) != VK_SUCCESS)
        crash("Failed to create logical device.");

    if (m_bufferAddresses)
        m_getBufferAddress = reinterpret_cast<PFN_vkGetBufferDeviceAddressKHR>(
            vkGetDeviceProcAddr(m_device, "vkGetBufferDeviceAddressKHR"));
    vkGetPhysicalDeviceMemoryProperties(m_physicalDevice, &m_memoryProperties);
    VkQueue queue;
    // When both families are the same, the two calls return the same handle, so m_graphicsQueue
    // and m_presentQueue wrap one queue. Use of one must then be synchronised with use of the
    // other.
    vkGetDeviceQueue(m_device, *m_queueFamilies.graphicsFamily, 0, &queue);
    m_graphicsQueue = Queue(queue);
    vkGetDeviceQueue(m_device, *m_queueFamilies.presentFamily, 0, &queue);
    m_presentQueue = Queue(queue);

    // The function comes from an instance extension, so it is looked up on the instance and not on
    // the device.
    const auto budgetQuery = budget ? reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties2KHR>(
                                 vkGetInstanceProcAddr(m_instance->inner(), "vkGetPhysicalDeviceMemoryProperties2KHR"))
                                    : nullptr;
    // m_bufferAddresses has its final value by now; the allocator receives it here once, at
    // construction.
    const Allocator::Limits limits { m_properties.limits.bufferImageGranularity,
        m_properties.limits.nonCoherentAtomSize, m_bufferAddresses };
    m_allocator = std::make_unique<Allocator>(m_physicalDevice, m_device, m_memoryProperties, limits, budgetQuery);
}

// Gathers what rankPhysicalDevice() needs. With no surface, formats and modes count as present so
// that they can't rule a GPU out. With one, they are queried only if the swapchain extension is
// supported; otherwise the extension check already rejects the GPU.
PhysicalDeviceRecord Device::describe(VkPhysicalDevice device) const
{
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(device, &properties);
    PhysicalDeviceRecord record;
    record.name = properties.deviceName;
    record.type = properties.deviceType;
    record.maxComputeWorkGroupSizeX = properties.limits.maxComputeWorkGroupSize[0];
    record.families = findQueueFamilies(device);
    record.extensionsSupported = areDeviceExtensionsSupported(device);
    if (!m_surface) {
        record.hasSurfaceFormats = true;
        record.hasPresentModes = true;
    } else if (record.extensionsSupported) {
        const SwapchainSupportDetails support = querySwapchainSupport(device);
        record.hasSurfaceFormats = !support.formats.empty();
        record.hasPresentModes = !support.presentModes.empty();
    }
    return record;
}

VkPhysicalDevice Device::pickPhysicalDevice() const
{
    const std::vector<VkPhysicalDevice> devices = m_instance->getPhysicalDevices();
    std::vector<PhysicalDeviceRecord> records;
    for (const VkPhysicalDevice device : devices)
        records.push_back(describe(device));
    // Records were added in the order of devices, so the chosen index fits both lists. With no
    // GPUs at all, choosePhysicalDevice() crashes before the lookup.
    return devices[choosePhysicalDevice(records)];
}

QueueFamilyIndices Device::findQueueFamilies(VkPhysicalDevice device) const
{
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> properties(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, properties.data());
    std::vector<QueueFamilyRecord> families;
    for (uint32_t index = 0; index < count; ++index) {
        const bool graphics = (properties[index].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
        VkBool32 present = VK_FALSE;
        if (m_surface)
            vkGetPhysicalDeviceSurfaceSupportKHR(device, index, m_surface->inner(), &present);
        // Without a surface, a graphics family also counts as a present family. The two indices
        // then come out equal, and the checks for complete families still work.
        families.push_back({ graphics, m_surface ? present == VK_TRUE : graphics });
    }
    return findQueueFamilies(families);
}

bool Device::areDeviceExtensionsSupported(VkPhysicalDevice device) const
{
    const std::vector<std::string> available = deviceExtensionNames(device);
    return std::all_of(deviceExtensions.begin(), deviceExtensions.end(),
        [&available](const char* name) { return contains(available, name); });
}

// Requires a surface, as it is dereferenced without a test. Capabilities such as the current
// extent can change with the window, so the results describe the moment of the call.
Device::SwapchainSupportDetails Device::querySwapchainSupport(VkPhysicalDevice device) const
{
    const VkSurfaceKHR surface = m_surface->inner();
    SwapchainSupportDetails details;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device, surface, &details.capabilities);
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, nullptr);
    details.formats.resize(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, details.formats.data());
    count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &count, nullptr);
    details.presentModes.resize(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &count, details.presentModes.data());
    return details;
}

// Candidates are tried in order, so list the preferred format first. All requested feature bits
// must be present: a format with one of two wanted bits is passed over. If none fits, the program
// ends, so this is no way to probe for an optional format.
VkFormat Device::findSupportedFormat(
    const std::vector<VkFormat>& candidates, VkImageTiling tiling, uint32_t features) const
{
    for (const VkFormat format : candidates) {
        VkFormatProperties properties;
        vkGetPhysicalDeviceFormatProperties(m_physicalDevice, format, &properties);
        if (tiling == VK_IMAGE_TILING_LINEAR && (properties.linearTilingFeatures & features) == features)
            return format;
        if (tiling == VK_IMAGE_TILING_OPTIMAL && (properties.optimalTilingFeatures & features) == features)
            return format;
    }
    crash("Failed to find supported image format!");
}

// Unlike findSupportedFormat(), this answers false when the combination is unsupported. The size
// limits are inclusive, so an image exactly as large as maxExtent passes.
bool Device::supportsLinearImage(VkFormat format, uint32_t usage, glm::uvec2 extent) const
{
    VkImageFormatProperties properties {};
    if (vkGetPhysicalDeviceImageFormatProperties(
            m_physicalDevice, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_LINEAR, usage, 0, &properties)
        != VK_SUCCESS)
        return false;
    return extent.x <= properties.maxExtent.width && extent.y <= properties.maxExtent.height;
}

// Plain 32-bit depth comes first, but either fallback also carries stencil, so users of the result
// can't assume a depth-only format.
VkFormat Device::findDepthFormat() const
{
    return findSupportedFormat({ VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT },
        VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

void Device::waitIdle() const
{
    // Vulkan wants no other thread using any of the device's queues during this wait. The lock
    // ensures that only against code which takes the same mutex.
    const std::lock_guard lock(m_queueMutex);
    vkDeviceWaitIdle(m_device);
}

std::ostream& operator<<(std::ostream& stream, const Device::SwapchainSupportDetails& details)
{
    stream << "SwapchainSupportDetails:\n  Surface formats:\n";
    for (const VkSurfaceFormatKHR& format : details.formats)
        stream << "    - format=" << formatName(format.format) << " colorSpace=" << colorSpaceName(format.colorSpace)
               << "\n";
    stream << "  Present modes:\n";
    for (const VkPresentModeKHR mode : details.presentModes)
        stream << "    - " << presentModeName(mode) << "\n";
    return stream;
}

// The list must not be empty, since the fallback takes its first entry. Ranking has already
// rejected GPUs that report no formats for the surface.
VkSurfaceFormatKHR Swapchain::chooseSwapSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
    for (const VkSurfaceFormatKHR& format : formats) {
        if (format.format == VK_FORMAT_B8G8R8A8_SRGB && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return format;
    }
    return formats.front();
}

// FIFO needs no search because Vulkan requires every presenting implementation to offer it.
VkPresentModeKHR Swapchain::chooseSwapPresentMode(const std::vector<VkPresentModeKHR>& modes)
{
    const bool mailbox = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end();
    return mailbox ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_FIFO_KHR;
}

// A current width of 0xFFFFFFFF means the surface leaves its size to the swapchain; any other
// value is the window's size and is used as it is. Only in the first case do the arguments matter,
// and they are clamped: a width of 5000 with a maximum of 4096 gives 4096.
VkExtent2D Swapchain::chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities, int width, int height)
{
    if (capabilities.currentExtent.width != 0xFFFFFFFF)
        return capabilities.currentExtent;
    return { std::clamp(
                 static_cast<uint32_t>(width), capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
        std::clamp(
            static_cast<uint32_t>(height), capabilities.minImageExtent.height, capabilities.maxImageExtent.height) };
}

// One image above the minimum leaves a spare, so that acquiring need not wait on the driver as
// often. A maximum of 0 means no limit: minimum 2 with maximum 0 gives 3, while minimum 2 with
// maximum 2 gives 2.
uint32_t Swapchain::chooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities)
{
    const uint32_t count = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount > 0 && capabilities.maxImageCount < count)
        return capabilities.maxImageCount;
    return count;
}

// Concurrent sharing lets two families use the images without ownership transfer barriers; a
// single family has no need of it.
VkSharingMode Swapchain::chooseSharingMode(const QueueFamilyIndices& families)
{
    return families.graphicsFamily == families.presentFamily ? VK_SHARING_MODE_EXCLUSIVE : VK_SHARING_MODE_CONCURRENT;
}

Swapchain::Swapchain(std::shared_ptr<Device> device, std::shared_ptr<Surface> surface, int width, int height)
    : m_device(std::move(device))
    , m_surface(std::move(surface))
{
    const Device::SwapchainSupportDetails support = m_device->getSwapchainSupportDetails();
    const QueueFamilyIndices families = m_device->getQueueFamilies();
    const VkSurfaceFormatKHR format = chooseSwapSurfaceFormat(support.formats);
    m_imageFormat = format.format;
    m_extent = chooseSwapExtent(support.capabilities, width, height);
    const uint32_t familyIndices[] = { *families.graphicsFamily, *families.presentFamily };

    auto info = makeRecord<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = m_surface->inner();
    info.minImageCount = chooseImageCount(support.capabilities);
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = m_extent;
    info.imageArrayLayers = 1;
    // Besides being drawn to, the images can serve as the source of copies.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = chooseSharingMode(families);
    // Concurrent mode needs at least two different families, which holds here because
    // chooseSharingMode() picks it only when they differ.
    if (info.imageSharingMode == VK_SHARING_MODE_CONCURRENT) {
        info.queueFamilyIndexCount = 2;
        info.pQueueFamilyIndices = familyIndices;
    }
    info.preTransform = support.capabilities.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    m_presentMode = chooseSwapPresentMode(support.presentModes);
    info.presentMode = m_presentMode;
    info.clipped = VK_TRUE;
    if (vkCreateSwapchainKHR(m_device->inner(), &info, nullptr, &m_swapchain) != VK_SUCCESS)
        crash("Failed to create the swap chain!");
    // The driver may create more images than the minimum asked for, so the real number is the size
    // of m_images. The images belong to the swapchain and are not destroyed one by one.
    uint32_t count = 0;
    vkGetSwapchainImagesKHR(m_device->inner(), m_swapchain, &count, nullptr);
    m_images.resize(count);
    vkGetSwapchainImagesKHR(m_device->inner(), m_swapchain, &count, m_images.data());
}

Swapchain::~Swapchain() { vkDestroySwapchainKHR(m_device->inner(), m_swapchain, nullptr); }

// A suboptimal swapchain still delivers a usable image, so its index is returned. Every other
// result, be it a timeout, an outdated swapchain or a lost device, comes back as the same empty
// value. The queue mutex stays locked for the whole call, so a long timeout also holds up
// waitIdle() on another thread.
std::optional<uint32_t> Swapchain::acquireNextImage(uint64_t timeout, VkSemaphore semaphore, VkFence fence)
{
    uint32_t index = 0;
    const std::lock_guard lock(m_device->queueMutex());
    const VkResult result = vkAcquireNextImageKHR(m_device->inner(), m_swapchain, timeout, semaphore, fence, &index);
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR)
        return index;
    return std::nullopt;
}

} // namespace quarrytide::Vk
