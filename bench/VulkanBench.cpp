// The Vulkan layer on the software driver (run the program under xvfb-run): the cost of many
// small host-visible buffers through the allocator against one device allocation each, and the
// start-up of instance, surface and device with every message level forwarded to the log.

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchShortMode.h"
#include "render/VkAllocator.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkRecord.h"

namespace quarrytide {

namespace {
constexpr uint32_t hostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

SDL_Window* benchWindow()
{
    static SDL_Window* const window = [] {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return static_cast<SDL_Window*>(nullptr);
        return SDL_CreateWindow("Vulkan bench", 0, 0, 64, 64, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
    }();
    return window;
}

bool hasWindow(benchmark::State& state)
{
    if (benchWindow())
        return true;
    state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
    return false;
}

// The log writes every line to standard output as well; the benchmark's own report must stay
// readable, so the lines go nowhere while this object lives.
class SilencedStdout {
public:
    SilencedStdout()
    {
        std::cout.flush();
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~SilencedStdout()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    int saved = -1;
};

struct BenchDevice {
    std::shared_ptr<Vk::Instance> instance;
    std::shared_ptr<Vk::Surface> surface;
    std::shared_ptr<Vk::Device> device;
};

BenchDevice openDevice(ValidationLayers validation)
{
    BenchDevice opened;
    opened.instance = std::make_shared<Vk::Instance>(benchWindow(), validation);
    opened.surface = std::make_shared<Vk::Surface>(benchWindow(), opened.instance);
    opened.device = std::make_shared<Vk::Device>(opened.instance, opened.surface);
    return opened;
}

const std::shared_ptr<Vk::Device>& sharedDevice()
{
    static const BenchDevice opened = [] {
        const SilencedStdout silence;
        return openDevice(ValidationLayers::Off);
    }();
    return opened.device;
}
} // namespace

static void BM_SmallHostVisibleBuffersThroughTheAllocator(benchmark::State& state)
{
    if (!hasWindow(state))
        return;
    const auto& device = sharedDevice();
    const auto count = static_cast<size_t>(state.range(0));
    uint32_t peakAllocations = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Vk::Buffer>> buffers;
        buffers.reserve(count);
        for (size_t index = 0; index < count; ++index)
            buffers.push_back(
                std::make_unique<Vk::Buffer>(device, 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, hostMemory));
        peakAllocations = std::max(peakAllocations, device->getAllocator().getDeviceMemoryCount());
        buffers.clear();
    }
    state.counters["deviceAllocations"] = peakAllocations;
    state.counters["buffers"] = static_cast<double>(count);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_SmallHostVisibleBuffersThroughTheAllocator)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same buffers with one vkAllocateMemory each, the way a renderer without sub-allocation
// makes them. Drivers need only allow 4096 live allocations, so this stays below that.
static void BM_SmallHostVisibleBuffersOneAllocationEach(benchmark::State& state)
{
    if (!hasWindow(state))
        return;
    const auto& device = sharedDevice();
    const VkDevice handle = device->inner();
    const auto count = static_cast<size_t>(state.range(0));
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(device->getPhysicalDevice(), &memory);
    for (auto _ : state) {
        std::vector<std::pair<VkBuffer, VkDeviceMemory>> buffers(count);
        for (auto& [buffer, bound] : buffers) {
            VkBufferCreateInfo info {};
            info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
            info.size = 256;
            info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
            vkCreateBuffer(handle, &info, nullptr, &buffer);
            VkMemoryRequirements requirements;
            vkGetBufferMemoryRequirements(handle, buffer, &requirements);
            uint32_t type = 0;
            while (!(requirements.memoryTypeBits & (1u << type))
                || (memory.memoryTypes[type].propertyFlags & hostMemory) != hostMemory)
                ++type;
            VkMemoryAllocateInfo allocation {};
            allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            allocation.allocationSize = requirements.size;
            allocation.memoryTypeIndex = type;
            vkAllocateMemory(handle, &allocation, nullptr, &bound);
            vkBindBufferMemory(handle, buffer, bound, 0);
            void* mapped = nullptr;
            vkMapMemory(handle, bound, 0, VK_WHOLE_SIZE, 0, &mapped);
            benchmark::DoNotOptimize(mapped);
        }
        for (auto& [buffer, bound] : buffers) {
            vkDestroyBuffer(handle, buffer, nullptr);
            vkFreeMemory(handle, bound, nullptr);
        }
    }
    state.counters["deviceAllocations"] = static_cast<double>(count);
    state.counters["buffers"] = static_cast<double>(count);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_SmallHostVisibleBuffersOneAllocationEach)->Arg(4000)->Unit(benchmark::kMillisecond);

// One 1 MiB buffer created and dropped in a loop through an allocator of its own. Argument 1
// first fills a block so that the buffer is the first object of the next block (the block
// boundary); argument 0 leaves room for it in the first block. The two figures should stay within
// a small factor of each other: a block emptied by the drop is kept as the spare of its type.
static void BM_OneMiBBufferCreatedAndDropped(benchmark::State& state)
{
    if (!hasWindow(state))
        return;
    const auto& device = sharedDevice();
    VkPhysicalDeviceMemoryProperties properties;
    vkGetPhysicalDeviceMemoryProperties(device->getPhysicalDevice(), &properties);
    const VkPhysicalDeviceLimits& limits = device->getProperties().limits;
    Vk::Allocator allocator(device->getPhysicalDevice(), device->inner(), properties,
        { limits.bufferImageGranularity, limits.nonCoherentAtomSize }, nullptr);
    auto info = Vk::makeRecord<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = 1 << 20;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    std::vector<std::pair<VkBuffer, Vk::Allocation*>> filling;
    const bool atBoundary = state.range(0) != 0;
    const auto fillingDone = [&] { return atBoundary ? allocator.getDeviceMemoryCount() >= 2 : !filling.empty(); };
    while (!fillingDone()) {
        auto& made = filling.emplace_back();
        if (!allocator.createBuffer(info, hostMemory, made.first, made.second)) {
            state.SkipWithError("the allocator refused a 1 MiB buffer");
            filling.pop_back();
            break;
        }
    }
    // The last filler is the object that reached the second block; dropping it leaves the boundary.
    if (atBoundary && !filling.empty()) {
        allocator.destroyBuffer(filling.back().first, filling.back().second);
        filling.pop_back();
    }
    const uint32_t blocksBefore = allocator.getDeviceMemoryCount();
    for (auto _ : state) {
        VkBuffer buffer = VK_NULL_HANDLE;
        Vk::Allocation* allocation = nullptr;
        allocator.createBuffer(info, hostMemory, buffer, allocation);
        benchmark::DoNotOptimize(buffer);
        allocator.destroyBuffer(buffer, allocation);
    }
    state.counters["blocksBefore"] = blocksBefore;
    state.counters["blocksAfter"] = allocator.getDeviceMemoryCount();
    for (auto& [buffer, allocation] : filling)
        allocator.destroyBuffer(buffer, allocation);
}
BENCHMARK(BM_OneMiBBufferCreatedAndDropped)
    ->ArgName("atBlockBoundary")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(benchShort::iterations(2000))
    ->Unit(benchmark::kMicrosecond);

// Instance, surface and device, with the messenger forwarding every level (VERBOSE to the debug
// log); argument 1 turns the validation layer on.
static void BM_StartUpWithVerboseMessages(benchmark::State& state)
{
    if (!hasWindow(state))
        return;
    const ValidationLayers validation = state.range(0) ? ValidationLayers::On : ValidationLayers::Off;
    for (auto _ : state) {
        const SilencedStdout silence;
        const BenchDevice opened = openDevice(validation);
        benchmark::DoNotOptimize(opened.device->inner());
    }
}
BENCHMARK(BM_StartUpWithVerboseMessages)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchShort::iterations(10));

} // namespace quarrytide
