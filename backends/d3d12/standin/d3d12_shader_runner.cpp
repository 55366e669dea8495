// Runs the stand-in's shaders (SPIR-V compiled from their HLSL) as Vulkan
// compute on the software device of this machine. Bindings: the constant
// buffer b0 is binding 0 (a uniform buffer), u0, u1, ... are bindings 1, 2,
// ... and t0, t1, ... bindings 16, 17, ... (storage buffers); the shader
// build shifts the HLSL registers to match (D3D12_SPIRV_*_BINDING).
//
// Out-of-range access behaves as on robust structured views because the
// device runs with robustBufferAccess2: each descriptor's range is the view
// (size / 4 words), loads past it read 0 and stores past it are dropped. A
// view of no words is a null descriptor (reads 0, drops stores). Without
// those features the runner refuses to run.
#include "backends/d3d12/standin/d3d12_shader_runner.h"

#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vulkan/vulkan.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backends/d3d12/shaders/d3d12_spirv_bindings.h"

namespace {

// Bounded wait for one dispatch, so a runaway shader fails the run instead
// of hanging the caller.
constexpr uint64_t DISPATCH_TIMEOUT_NS = 600ull * 1000000000ull;

// The four Vulkan objects of one cached pipeline, made in get_pipeline in this order and destroyed
// in reverse by destroy_context.
struct pipeline_entry {
    VkShaderModule module = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
};

// The instance, device and pipelines live for the process (made on first use).
struct vk_context {
    // Set only at the end of a fully successful create_context; d3d12_standin_run_shader refuses
    // to run without it.
    bool ready = false;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    // Index of the first queue family that has the compute bit.
    uint32_t queue_family = 0;
    // The first memory type that is both host-visible and host-coherent; every buffer of a
    // dispatch is allocated from it.
    uint32_t memory_type = 0;
    // The maxComputeWorkGroupCount of the chosen device, checked against each dispatch's group
    // counts.
    uint32_t max_groups[3] = {};
    VkCommandPool command_pool = VK_NULL_HANDLE;
    bool abandoned_work = false;  // a dispatch never finished: keep everything
    std::map<std::string, pipeline_entry> pipelines;  // by code and binding counts
};

// Everything made for the process, released at exit.
void destroy_context(vk_context *vk) {
    // After a timed-out dispatch nothing is destroyed, since the device may still use it; the
    // objects stay until the process exits.
    if (vk->abandoned_work) return;
    if (vk->device) {
        // Waits for queued work before the pipelines, pool, device and instance are destroyed.
        vkDeviceWaitIdle(vk->device);
        for (auto &entry : vk->pipelines) {
            const pipeline_entry &e = entry.second;
            vkDestroyPipeline(vk->device, e.pipeline, nullptr);
            vkDestroyPipelineLayout(vk->device, e.layout, nullptr);
            vkDestroyDescriptorSetLayout(vk->device, e.set_layout, nullptr);
            vkDestroyShaderModule(vk->device, e.module, nullptr);
        }
        vk->pipelines.clear();
        if (vk->command_pool) vkDestroyCommandPool(vk->device, vk->command_pool, nullptr);
        vkDestroyDevice(vk->device, nullptr);
    }
    if (vk->instance) vkDestroyInstance(vk->instance, nullptr);
    *vk = vk_context();
}

// Serialises every dispatch and the exit cleanup, so the shared context and its pipeline cache see
// one caller at a time.
std::mutex g_mutex;
vk_context g_vk;

// A zeroed Vulkan structure of that type.
template <class T>
T vk_info(VkStructureType type) {
    // Value-initialised, then sType is set, leaving pNext and the other fields zero for the caller
    // to fill.
    T info{};
    info.sType = type;
    return info;
}

// Prints the failure and returns 1, the runner's error result, so callers can return it directly.
int fail(const char *what, VkResult result) {
    fprintf(stderr, "d3d12 shader runner: %s failed (VkResult %d)\n", what, (int)result);
    return 1;
}

int fail(const char *what) {
    fprintf(stderr, "d3d12 shader runner: %s\n", what);
    return 1;
}

// Keeps the Vulkan drivers loaded until the process ends, as the context
// is. The loader unloads its drivers with the instance, and what a driver
// still holds in its own globals then is orphaned in a module gone from the
// process: LeakSanitizer reports it as a leak of an unknown module (Mesa's
// software driver on AMD processors keeps its L3 cache masks so). Loaded,
// a driver's globals still reach such blocks, and a leak of its own is
// reported under its name. Drivers are the libraries that export the
// loader's driver entry, vk_icdGetInstanceProcAddr.
int note_library(struct dl_phdr_info *info, size_t, void *names) {
    // dl_iterate_phdr callback: records the path of each loaded object that has a non-empty name
    // and returns 0 to keep iterating.
    if (info->dlpi_name && info->dlpi_name[0])
        static_cast<std::vector<std::string> *>(names)->push_back(info->dlpi_name);
    return 0;
}

void keep_drivers_loaded() {
    std::vector<std::string> names;
    dl_iterate_phdr(note_library, &names);
    for (const std::string &name : names) {
        // RTLD_NOLOAD yields a handle only for a library already loaded, taking a reference to it.
        void *library = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!library) continue;
        // A driver is reopened with RTLD_NODELETE so that it stays mapped after the loader closes
        // it; the dlclose below drops the first reference.
        if (dlsym(library, "vk_icdGetInstanceProcAddr")) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        dlclose(library);
    }
}

// Picks the processor-side device (the software rasteriser); any device type
// serves when there is none, as long as it has the robustness features.
int create_context(vk_context *vk) {
    VkApplicationInfo app = vk_info<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "qx_d3d12_standin";
    // Vulkan 1.1 makes vkGetPhysicalDeviceFeatures2 a core call, which is used below to query the
    // robustness features.
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici = vk_info<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    ici.pApplicationInfo = &app;
    VkResult r = vkCreateInstance(&ici, nullptr, &vk->instance);
    if (r != VK_SUCCESS) return fail("vkCreateInstance", r);

    uint32_t count = 0;
    // Two calls: the first gets the count and the second fills the list.
    vkEnumeratePhysicalDevices(vk->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count) vkEnumeratePhysicalDevices(vk->instance, &count, devices.data());
    // Called once the instance exists, so the loader's drivers are among the libraries it scans.
    keep_drivers_loaded();
    VkPhysicalDeviceRobustness2FeaturesEXT robust2 =
        vk_info<VkPhysicalDeviceRobustness2FeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
    // Scoring: a CPU device scores 1 and any other scores 0, and a device replaces the choice only
    // with a strictly higher score. A GPU listed before a CPU device loses to it, and of two CPU
    // devices the first is kept.
    int best_score = -1;
    for (VkPhysicalDevice d : devices) {
        uint32_t ext_count = 0;
        vkEnumerateDeviceExtensionProperties(d, nullptr, &ext_count, nullptr);
        std::vector<VkExtensionProperties> exts(ext_count);
        vkEnumerateDeviceExtensionProperties(d, nullptr, &ext_count, exts.data());
        bool has_robust2 = false;
        for (const auto &e : exts)
            if (strcmp(e.extensionName, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME) == 0) has_robust2 = true;
        if (!has_robust2) continue;
        VkPhysicalDeviceRobustness2FeaturesEXT f2 = vk_info<VkPhysicalDeviceRobustness2FeaturesEXT>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
        VkPhysicalDeviceFeatures2 f = vk_info<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
        f.pNext = &f2;
        vkGetPhysicalDeviceFeatures2(d, &f);
        // Devices lacking robustBufferAccess, robustBufferAccess2 or nullDescriptor are skipped,
        // since out-of-range accesses and empty views depend on those features.
        if (!f.features.robustBufferAccess || !f2.robustBufferAccess2 || !f2.nullDescriptor) continue;
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(d, &props);
        const int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? 1 : 0;
        if (score > best_score) {
            best_score = score;
            vk->physical = d;
            for (int i = 0; i < 3; i++) vk->max_groups[i] = props.limits.maxComputeWorkGroupCount[i];
        }
    }
    if (!vk->physical) return fail("no Vulkan device with robustBufferAccess2 and nullDescriptor");

    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(vk->physical, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(vk->physical, &family_count, families.data());
    bool found = false;
    // Picks the first family with the compute bit; the loop stops as soon as one is found.
    for (uint32_t i = 0; i < family_count && !found; i++)
        if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) {
            vk->queue_family = i;
            found = true;
        }
    if (!found) return fail("no compute queue");

    VkPhysicalDeviceMemoryProperties mem;
    vkGetPhysicalDeviceMemoryProperties(vk->physical, &mem);
    // Host-coherent memory lets the plain memcpy into and out of mapped buffers work without
    // explicit flush or invalidate calls.
    const VkMemoryPropertyFlags want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    found = false;
    for (uint32_t i = 0; i < mem.memoryTypeCount && !found; i++)
        if ((mem.memoryTypes[i].propertyFlags & want) == want) {
            vk->memory_type = i;
            found = true;
        }
    if (!found) return fail("no host-visible coherent memory");

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci = vk_info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qci.queueFamilyIndex = vk->queue_family;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    // Enables on the device the features that the selection loop checked.
    robust2.robustBufferAccess2 = VK_TRUE;
    robust2.nullDescriptor = VK_TRUE;
    VkPhysicalDeviceFeatures2 features =
        vk_info<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &robust2;
    features.features.robustBufferAccess = VK_TRUE;
    const char *ext = VK_EXT_ROBUSTNESS_2_EXTENSION_NAME;
    VkDeviceCreateInfo dci = vk_info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    dci.pNext = &features;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = &ext;
    r = vkCreateDevice(vk->physical, &dci, nullptr, &vk->device);
    if (r != VK_SUCCESS) return fail("vkCreateDevice", r);
    vkGetDeviceQueue(vk->device, vk->queue_family, 0, &vk->queue);

    VkCommandPoolCreateInfo pci = vk_info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Command buffers are allocated from this pool per dispatch and freed by dispatch_resources.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = vk->queue_family;
    r = vkCreateCommandPool(vk->device, &pci, nullptr, &vk->command_pool);
    if (r != VK_SUCCESS) return fail("vkCreateCommandPool", r);
    vk->ready = true;
    return 0;
}

// The pipeline of this code with these binding counts, made once.
int get_pipeline(vk_context *vk, const void *code, uint32_t code_length, uint32_t uav_count, uint32_t srv_count,
                 const pipeline_entry **out) {
    // The key is the whole bytecode with the two counts appended as bytes. run keeps both counts
    // at 16 or less, so each fits in a byte, and the same code bound with different counts gets
    // its own pipeline.
    std::string key((const char *)code, code_length);
    key.push_back((char)uav_count);
    key.push_back((char)srv_count);
    auto it = vk->pipelines.find(key);
    if (it != vk->pipelines.end()) {
        *out = &it->second;
        return 0;
    }
    // Empty code, or code whose length is not a whole number of words, is rejected before words[0]
    // is read.
    if (code_length == 0 || code_length % 4 != 0) return fail("bytecode is not SPIR-V (length not a multiple of 4)");
    // pCode must point to 32-bit words, so the bytes are copied into a word vector rather than
    // cast in place.
    std::vector<uint32_t> words(code_length / 4);
    memcpy(words.data(), code, code_length);
    if (words[0] != 0x07230203u) return fail("bytecode is not SPIR-V (no magic number)");

    pipeline_entry e;
    VkShaderModuleCreateInfo smci = vk_info<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    smci.codeSize = code_length;
    smci.pCode = words.data();
    VkResult r = vkCreateShaderModule(vk->device, &smci, nullptr, &e.module);
    if (r != VK_SUCCESS) return fail("vkCreateShaderModule", r);

    // Binding 0 is the uniform constant buffer, followed by storage buffers at 1 + i for UAVs and
    // 16 + i for SRVs. One UAV and two SRVs give bindings 0, 1, 16 and 17.
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    VkDescriptorSetLayoutBinding b = {};
    b.binding = D3D12_SPIRV_CBV_BINDING;
    b.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    b.descriptorCount = 1;
    b.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    bindings.push_back(b);
    b.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    for (uint32_t i = 0; i < uav_count; i++) {
        b.binding = D3D12_SPIRV_UAV_BINDING + i;
        bindings.push_back(b);
    }
    for (uint32_t i = 0; i < srv_count; i++) {
        b.binding = D3D12_SPIRV_SRV_BINDING + i;
        bindings.push_back(b);
    }
    VkDescriptorSetLayoutCreateInfo dslci =
        vk_info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    dslci.bindingCount = (uint32_t)bindings.size();
    dslci.pBindings = bindings.data();
    r = vkCreateDescriptorSetLayout(vk->device, &dslci, nullptr, &e.set_layout);
    // Each failure releases what this call has already made, so a failed pipeline leaves nothing
    // in the cache.
    if (r != VK_SUCCESS) {
        vkDestroyShaderModule(vk->device, e.module, nullptr);
        return fail("vkCreateDescriptorSetLayout", r);
    }
    VkPipelineLayoutCreateInfo plci =
        vk_info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    plci.setLayoutCount = 1;
    plci.pSetLayouts = &e.set_layout;
    r = vkCreatePipelineLayout(vk->device, &plci, nullptr, &e.layout);
    if (r == VK_SUCCESS) {
        VkComputePipelineCreateInfo cpci =
            vk_info<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
        cpci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        cpci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        cpci.stage.module = e.module;
        cpci.stage.pName = "main";
        cpci.layout = e.layout;
        r = vkCreateComputePipelines(vk->device, VK_NULL_HANDLE, 1, &cpci, nullptr, &e.pipeline);
        // A failed pipeline also drops its layout here; the set layout and module are released in
        // the common branch below.
        if (r != VK_SUCCESS) vkDestroyPipelineLayout(vk->device, e.layout, nullptr);
    }
    if (r != VK_SUCCESS) {
        vkDestroyDescriptorSetLayout(vk->device, e.set_layout, nullptr);
        vkDestroyShaderModule(vk->device, e.module, nullptr);
        return fail("compute pipeline creation", r);
    }
    *out = &(vk->pipelines[key] = e);
    return 0;
}

// One Vulkan buffer with its host-visible memory, mapped.
struct vk_buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void *mapped = nullptr;
};

// Makes a buffer, binds host-visible memory of vk->memory_type to it and maps it whole. On
// failure, whatever was made stays in *out, and the caller's dispatch_resources destructor frees
// it.
int make_buffer(const vk_context *vk, VkDeviceSize size, VkBufferUsageFlags usage, vk_buffer *out) {
    VkBufferCreateInfo bci = vk_info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bci.size = size;
    bci.usage = usage;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(vk->device, &bci, nullptr, &out->buffer);
    if (r != VK_SUCCESS) return fail("vkCreateBuffer", r);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(vk->device, out->buffer, &req);
    // The buffer must accept the context's single memory type; otherwise the run fails.
    if (!(req.memoryTypeBits & (1u << vk->memory_type))) return fail("buffer memory type not host-visible");
    VkMemoryAllocateInfo mai = vk_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = vk->memory_type;
    r = vkAllocateMemory(vk->device, &mai, nullptr, &out->memory);
    if (r != VK_SUCCESS) return fail("vkAllocateMemory", r);
    r = vkBindBufferMemory(vk->device, out->buffer, out->memory, 0);
    if (r != VK_SUCCESS) return fail("vkBindBufferMemory", r);
    r = vkMapMemory(vk->device, out->memory, 0, VK_WHOLE_SIZE, 0, &out->mapped);
    if (r != VK_SUCCESS) return fail("vkMapMemory", r);
    return 0;
}

// Releases whatever is set and resets *b, so a second call does nothing.
void free_buffer(const vk_context *vk, vk_buffer *b) {
    if (b->mapped) vkUnmapMemory(vk->device, b->memory);
    if (b->buffer) vkDestroyBuffer(vk->device, b->buffer, nullptr);
    if (b->memory) vkFreeMemory(vk->device, b->memory, nullptr);
    *b = vk_buffer();
}

// The host memory behind the bindings: bindings with the same pointer share
// one Vulkan buffer (a buffer bound twice, e.g. an in-place product), so
// what one binding writes the other reads, and it is copied back once.
struct host_memory {
    // The caller's pointer; bindings compare it to find a shared memory.
    void *data;
    uint32_t bytes;  // the largest size it is bound with
    bool written;    // bound as an unordered-access view
    vk_buffer vk;
};

// Everything one dispatch makes. Its destructor frees it on every return from run, including the
// early failures, unless the dispatch was abandoned.
struct dispatch_resources {
    const vk_context *vk;
    std::vector<host_memory> memories;
    vk_buffer constants;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    bool abandoned = false;  // still in use by a dispatch that timed out

    explicit dispatch_resources(const vk_context *v) : vk(v) {}
    // Skipped when the dispatch was abandoned, because the device may still reference the fence,
    // command buffer and buffers.
    ~dispatch_resources() {
        if (abandoned) return;
        if (fence) vkDestroyFence(vk->device, fence, nullptr);
        if (commands) vkFreeCommandBuffers(vk->device, vk->command_pool, 1, &commands);
        if (pool) vkDestroyDescriptorPool(vk->device, pool, nullptr);
        free_buffer(vk, &constants);
        for (auto &m : memories) free_buffer(vk, &m.vk);
    }
};

int run(vk_context *vk, const void *code, uint32_t code_length, const void *constants, uint32_t constant_bytes,
        const d3d12_shader_binding *buffers, uint32_t uav_count, uint32_t srv_count, uint32_t gx, uint32_t gy,
        uint32_t gz) {
    // UAVs use bindings 1 to 15 and SRVs use 16 to 31, so at most 15 UAVs fit below the SRV base
    // and 16 SRVs above it.
    if (uav_count > D3D12_SPIRV_SRV_BINDING - D3D12_SPIRV_UAV_BINDING || srv_count > 16)
        return fail("too many bindings");
    if (gx > vk->max_groups[0] || gy > vk->max_groups[1] || gz > vk->max_groups[2])
        return fail("group count above the device's limit");
    const uint32_t count = uav_count + srv_count;
    if (count && !buffers) return fail("no buffers");
    if (constant_bytes && !constants) return fail("no constants");
    const pipeline_entry *pipe = nullptr;
    // The pipeline is made and cached even for an empty grid; a zero group count then returns
    // success without touching the buffers.
    if (get_pipeline(vk, code, code_length, uav_count, srv_count, &pipe)) return 1;
    if (gx == 0 || gy == 0 || gz == 0) return 0;

    dispatch_resources res(vk);
    std::vector<int> memory_of(count, -1);
    for (uint32_t i = 0; i < count; i++) {
        const d3d12_shader_binding &b = buffers[i];
        // A binding with no data, or with fewer than 4 bytes, keeps memory_of at -1 and later gets
        // a null descriptor.
        if (!b.data || b.size < 4) continue;  // a view of no words: null descriptor
        int found = -1;
        // Bindings with the same host pointer share one entry, so an in-place operation writes and
        // reads a single Vulkan buffer.
        for (size_t j = 0; j < res.memories.size(); j++)
            if (res.memories[j].data == b.data) found = (int)j;
        if (found < 0) {
            res.memories.push_back({b.data, 0, false, {}});
            found = (int)res.memories.size() - 1;
        }
        host_memory &m = res.memories[found];
        // The shared buffer is sized by its largest binding, in whole words: bindings of 10 and 16
        // bytes on one pointer give 16, while 10 bytes alone give 8.
        if (b.size / 4 * 4 > m.bytes) m.bytes = b.size / 4 * 4;
        if (i < uav_count) m.written = true;
        memory_of[i] = found;
    }
    for (auto &m : res.memories) {
        if (make_buffer(vk, m.bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &m.vk)) return 1;
        // The host data is copied in before the dispatch, read-only bindings included.
        memcpy(m.vk.mapped, m.data, m.bytes);
    }
    // The constant block, zero-padded to whole 16-byte rows.
    const uint32_t cb_bytes = (constant_bytes + 15u) / 16u * 16u + (constant_bytes == 0 ? 16u : 0u);
    if (make_buffer(vk, cb_bytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &res.constants)) return 1;
    memset(res.constants.mapped, 0, cb_bytes);
    if (constant_bytes) memcpy(res.constants.mapped, constants, constant_bytes);

    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, count ? count : 1}};
    VkDescriptorPoolCreateInfo dpci =
        vk_info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    dpci.maxSets = 1;
    dpci.poolSizeCount = 2;
    dpci.pPoolSizes = sizes;
    VkResult r = vkCreateDescriptorPool(vk->device, &dpci, nullptr, &res.pool);
    if (r != VK_SUCCESS) return fail("vkCreateDescriptorPool", r);
    VkDescriptorSetAllocateInfo dsai =
        vk_info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    dsai.descriptorPool = res.pool;
    dsai.descriptorSetCount = 1;
    dsai.pSetLayouts = &pipe->set_layout;
    VkDescriptorSet set;
    r = vkAllocateDescriptorSets(vk->device, &dsai, &set);
    if (r != VK_SUCCESS) return fail("vkAllocateDescriptorSets", r);

    std::vector<VkDescriptorBufferInfo> infos(count + 1);
    std::vector<VkWriteDescriptorSet> writes(count + 1);
    infos[0] = {res.constants.buffer, 0, cb_bytes};
    writes[0] = vk_info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[0].dstSet = set;
    writes[0].dstBinding = D3D12_SPIRV_CBV_BINDING;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[0].pBufferInfo = &infos[0];
    for (uint32_t i = 0; i < count; i++) {
        // The view: size / 4 whole words from the start of the memory.
        if (memory_of[i] >= 0)
            infos[i + 1] = {res.memories[memory_of[i]].vk.buffer, 0, buffers[i].size / 4u * 4u};
        else
            infos[i + 1] = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
        writes[i + 1] = vk_info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        writes[i + 1].dstSet = set;
        // The first uav_count bindings are UAVs at 1 + i; the rest are SRVs numbered from 16.
        writes[i + 1].dstBinding =
            i < uav_count ? D3D12_SPIRV_UAV_BINDING + i : D3D12_SPIRV_SRV_BINDING + (i - uav_count);
        writes[i + 1].descriptorCount = 1;
        writes[i + 1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i + 1].pBufferInfo = &infos[i + 1];
    }
    vkUpdateDescriptorSets(vk->device, count + 1, writes.data(), 0, nullptr);

    VkCommandBufferAllocateInfo cbai =
        vk_info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    cbai.commandPool = vk->command_pool;
    cbai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cbai.commandBufferCount = 1;
    r = vkAllocateCommandBuffers(vk->device, &cbai, &res.commands);
    if (r != VK_SUCCESS) return fail("vkAllocateCommandBuffers", r);
    VkCommandBufferBeginInfo begin = vk_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // Records the bind, the dispatch and a barrier into a one-time command buffer.
    vkBeginCommandBuffer(res.commands, &begin);
    vkCmdBindPipeline(res.commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipe->pipeline);
    vkCmdBindDescriptorSets(res.commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipe->layout, 0, 1, &set, 0, nullptr);
    vkCmdDispatch(res.commands, gx, gy, gz);
    // Make the shader's writes visible to the host reads below.
    VkMemoryBarrier barrier = vk_info<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(res.commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier,
                         0, nullptr, 0, nullptr);
    r = vkEndCommandBuffer(res.commands);
    if (r != VK_SUCCESS) return fail("vkEndCommandBuffer", r);

    VkFenceCreateInfo fci = vk_info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // The fence is created unsignalled, so the wait below returns only after this submission
    // finishes or the timeout expires.
    r = vkCreateFence(vk->device, &fci, nullptr, &res.fence);
    if (r != VK_SUCCESS) return fail("vkCreateFence", r);
    VkSubmitInfo submit = vk_info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &res.commands;
    r = vkQueueSubmit(vk->queue, 1, &submit, res.fence);
    if (r != VK_SUCCESS) return fail("vkQueueSubmit", r);
    // Waits at most DISPATCH_TIMEOUT_NS; any result other than success, including a timeout,
    // abandons the dispatch.
    r = vkWaitForFences(vk->device, 1, &res.fence, VK_TRUE, DISPATCH_TIMEOUT_NS);
    if (r != VK_SUCCESS) {
        // The device may still use the resources: leave them, fail the run.
        res.abandoned = true;
        // Marking the context as well keeps destroy_context from freeing the device and pipelines
        // at exit.
        vk->abandoned_work = true;
        return fail("the dispatch did not finish", r);
    }
    // Only memories bound as a UAV are copied back, once each, with their word-rounded size.
    for (auto &m : res.memories)
        if (m.written) memcpy(m.data, m.vk.mapped, m.bytes);
    return 0;
}

}  // namespace

// Public entry point. Under the lock, the first call creates the context and registers its cleanup
// at exit. The result of that first attempt is kept, so a failed setup fails every later call
// without a retry.
int d3d12_standin_run_shader(const void *code, uint32_t code_length, const void *constants,
                             uint32_t constant_bytes, const d3d12_shader_binding *buffers,
                             uint32_t uav_count, uint32_t srv_count, uint32_t groups_x, uint32_t groups_y,
                             uint32_t groups_z) {
    std::lock_guard<std::mutex> lock(g_mutex);
    static int init_status = [] {
        const int status = create_context(&g_vk);
        // The exit handler takes the same lock as the dispatches, so cleanup does not overlap a
        // running dispatch.
        atexit([] {
            std::lock_guard<std::mutex> exit_lock(g_mutex);
            destroy_context(&g_vk);
        });
        return status;
    }();
    if (init_status || !g_vk.ready) return fail("no Vulkan compute device");
    // A null code pointer fails here, before run would read it.
    if (!code) return fail("no bytecode");
    return run(&g_vk, code, code_length, constants, constant_bytes, buffers, uav_count, srv_count, groups_x, groups_y,
               groups_z);
}
