// The Direct3D 12 interface of the backend (backends/d3d12/d3d12_api.h) on
// Windows: plain COM. dxgi.dll and d3d12.dll are loaded when a factory is
// first wanted, so the library loads on machines without them; there the
// factory call answers "not found" and the Direct3D 12 kind has no adapter.
#define WIN32_LEAN_AND_MEAN
// Methods returning descriptor handles use the explicit aggregate-return form
// of the headers, which matches the system DLLs' calling convention.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <windows.h>

#include <d3d12.h>
#include <dxgi1_4.h>
#include <string.h>

#include "backends/d3d12/d3d12_api.h"

namespace {

// Signatures of the three system functions looked up at run time, so neither DLL has to be linked
// or present when the library loads.
typedef HRESULT(WINAPI *create_factory_fn)(REFIID, void **);
typedef HRESULT(WINAPI *create_device_fn)(IUnknown *, D3D_FEATURE_LEVEL, REFIID, void **);
typedef HRESULT(WINAPI *serialize_fn)(const D3D12_ROOT_SIGNATURE_DESC *, D3D_ROOT_SIGNATURE_VERSION, ID3DBlob **,
                                      ID3DBlob **);

// Filled once by system_entry_points; all three pointers must be non-null for the table to be
// handed out.
struct entry_points {
    create_factory_fn create_factory;
    create_device_fn create_device;
    serialize_fn serialize;
};

// A null module gives null without calling GetProcAddress, so a missing DLL makes each of its
// functions null. GetProcAddress returns a generic function pointer, which is passed through a
// plain function-pointer type before becoming F.
template <class F>
F lookup(HMODULE module, const char *name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name))) : nullptr;
}

// The system entry points, or NULL when either DLL or function is missing.
const entry_points *system_entry_points() {
    // Static, so the DLLs are loaded and looked up at most once; later calls only read state. The
    // modules are never freed, which keeps the stored pointers valid for the life of the process.
    static entry_points e;
    static int state = 0;  // 0 not tried, 1 found, 2 missing
    if (state == 0) {
        HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
        HMODULE d3d12 = LoadLibraryW(L"d3d12.dll");
        e.create_factory = lookup<create_factory_fn>(dxgi, "CreateDXGIFactory1");
        e.create_device = lookup<create_device_fn>(d3d12, "D3D12CreateDevice");
        e.serialize = lookup<serialize_fn>(d3d12, "D3D12SerializeRootSignature");
        // One missing function is enough to mark the whole set missing. State 2 is remembered, so
        // a system without Direct3D 12 is not probed again.
        state = e.create_factory && e.create_device && e.serialize ? 1 : 2;
    }
    return state == 1 ? &e : nullptr;
}

// Handles passed across the backend interface are the COM interface pointers themselves; this only
// restores their type.
template <class T>
T *com(void *h) {
    return static_cast<T *>(h);
}

// A custom heap with write-back CPU pages in the L0 (system memory) pool gives buffers that the
// CPU can map with caching and the GPU can use. Node masks of 1 select the single adapter.
D3D12_HEAP_PROPERTIES shared_heap() {
    D3D12_HEAP_PROPERTIES p = {};
    p.Type = D3D12_HEAP_TYPE_CUSTOM;
    p.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_WRITE_BACK;
    p.MemoryPoolPreference = D3D12_MEMORY_POOL_L0;
    p.CreationNodeMask = 1;
    p.VisibleNodeMask = 1;
    return p;
}

// Returns the backend's "not found" code, unlike create_device's generic failure, so the caller
// can tell an absent Direct3D 12 from a factory error.
d3d12_hresult create_factory(d3d12_factory_h **out) {
    const entry_points *e = system_entry_points();
    if (!e) return D3D12_HR_NOT_FOUND;  // no DXGI or Direct3D 12 on this system
    void *f = nullptr;
    // IDXGIFactory4 is requested, not IDXGIFactory1; *out takes whatever the call wrote, nullptr
    // if it wrote nothing.
    HRESULT hr = e->create_factory(__uuidof(IDXGIFactory4), &f);
    *out = static_cast<d3d12_factory_h *>(f);
    return hr;
}

// Past the last adapter EnumAdapters1 fails with DXGI_ERROR_NOT_FOUND, so callers can count index
// up from 0 until that result.
d3d12_hresult enum_adapter(d3d12_factory_h *factory, uint32_t index, d3d12_adapter_h **out) {
    IDXGIAdapter1 *a = nullptr;
    HRESULT hr = com<IDXGIFactory4>(factory)->EnumAdapters1(index, &a);
    *out = reinterpret_cast<d3d12_adapter_h *>(a);
    return hr;
}

// On failure the caller's buffer is left untouched.
d3d12_hresult adapter_description(d3d12_adapter_h *adapter, uint16_t description[D3D12_DESCRIPTION_CHARS]) {
    DXGI_ADAPTER_DESC1 d;
    HRESULT hr = com<IDXGIAdapter1>(adapter)->GetDesc1(&d);
    if (FAILED(hr)) return hr;
    // The whole 128-character array is copied, trailing zeros included, so the result is always
    // terminated if the name is shorter than the array.
    static_assert(sizeof d.Description == D3D12_DESCRIPTION_CHARS * sizeof(uint16_t), "128 wide characters");
    memcpy(description, d.Description, sizeof d.Description);
    return S_OK;
}

// Feature level 12_0 is the minimum asked of the adapter; adapters below it fail here.
d3d12_hresult create_device(d3d12_adapter_h *adapter, d3d12_device_h **out) {
    const entry_points *e = system_entry_points();
    if (!e) return D3D12_HR_FAIL;
    void *d = nullptr;
    HRESULT hr = e->create_device(com<IUnknown>(adapter), D3D_FEATURE_LEVEL_12_0, __uuidof(ID3D12Device), &d);
    *out = static_cast<d3d12_device_h *>(d);
    return hr;
}

// *uma is 0 both for a discrete adapter and when the feature query itself fails; only the returned
// HRESULT tells the two apart.
d3d12_hresult architecture_uma(d3d12_device_h *device, int32_t *uma) {
    D3D12_FEATURE_DATA_ARCHITECTURE1 a = {};
    HRESULT hr = com<ID3D12Device>(device)->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &a, sizeof a);
    *uma = SUCCEEDED(hr) && a.UMA ? 1 : 0;
    return hr;
}

// A compute-only queue whose GPU timeout is disabled, so long dispatches on it are not subject to
// the timeout.
d3d12_hresult create_queue(d3d12_device_h *device, d3d12_queue_h **out) {
    D3D12_COMMAND_QUEUE_DESC d = {};
    d.Type = D3D12_COMMAND_LIST_TYPE_COMPUTE;
    d.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    d.Flags = D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT;
    d.NodeMask = 0;
    void *q = nullptr;
    HRESULT hr = com<ID3D12Device>(device)->CreateCommandQueue(&d, __uuidof(ID3D12CommandQueue), &q);
    *out = static_cast<d3d12_queue_h *>(q);
    return hr;
}

d3d12_hresult create_allocator(d3d12_device_h *device, d3d12_allocator_h **out) {
    void *a = nullptr;
    HRESULT hr = com<ID3D12Device>(device)->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_COMPUTE,
                                                                   __uuidof(ID3D12CommandAllocator), &a);
    *out = static_cast<d3d12_allocator_h *>(a);
    return hr;
}

// The fence starts at initial; queue_signal later raises it to the values waited on.
d3d12_hresult create_fence(d3d12_device_h *device, uint64_t initial, d3d12_fence_h **out) {
    void *f = nullptr;
    HRESULT hr = com<ID3D12Device>(device)->CreateFence(initial, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), &f);
    *out = static_cast<d3d12_fence_h *>(f);
    return hr;
}

// Auto-reset and initially unsignalled, so each wait_event consumes one completion. Returns null
// if the event cannot be created.
d3d12_event_h *create_event() {
    return reinterpret_cast<d3d12_event_h *>(CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

void close_event(d3d12_event_h *event) { CloseHandle(reinterpret_cast<HANDLE>(event)); }

// Width is the size in bytes; buffers must be one-high, row-major and of unknown format. The
// unordered-access flag is what lets write_uav describe the buffer.
d3d12_hresult create_buffer(d3d12_device_h *device, uint64_t size, d3d12_resource_h **out) {
    const D3D12_HEAP_PROPERTIES heap = shared_heap();
    D3D12_RESOURCE_DESC d = {};
    d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    d.Width = size;
    d.Height = 1;
    d.DepthOrArraySize = 1;
    d.MipLevels = 1;
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.SampleDesc.Count = 1;
    d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    d.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    void *r = nullptr;
    HRESULT hr = com<ID3D12Device>(device)->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_COMMON, nullptr, __uuidof(ID3D12Resource), &r);
    *out = static_cast<d3d12_resource_h *>(r);
    return hr;
}

// *out is cleared first so a failed Map leaves null. Subresource 0 with a null read range lets the
// CPU read the whole buffer.
d3d12_hresult map(d3d12_resource_h *resource, void **out) {
    *out = nullptr;
    return com<ID3D12Resource>(resource)->Map(0, nullptr, out);
}

void unmap(d3d12_resource_h *resource) { com<ID3D12Resource>(resource)->Unmap(0, nullptr); }

// Shader-visible, so list_set_heap can bind it and the dispatch reads its descriptors directly;
// count bounds every position passed to descriptor_at.
d3d12_hresult create_heap(d3d12_device_h *device, uint32_t count, d3d12_heap_h **out) {
    D3D12_DESCRIPTOR_HEAP_DESC d = {};
    d.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    d.NumDescriptors = count;
    d.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    d.NodeMask = 0;
    void *h = nullptr;
    HRESULT hr = com<ID3D12Device>(device)->CreateDescriptorHeap(&d, __uuidof(ID3D12DescriptorHeap), &h);
    *out = static_cast<d3d12_heap_h *>(h);
    return hr;
}

// The step between descriptors is device-specific: if the device reports 32 bytes, position 3 lies
// 96 bytes past the heap's start.
D3D12_CPU_DESCRIPTOR_HANDLE descriptor_at(d3d12_device_h *device, d3d12_heap_h *heap, uint32_t position) {
    ID3D12Device *dev = com<ID3D12Device>(device);
    D3D12_CPU_DESCRIPTOR_HANDLE h;
    com<ID3D12DescriptorHeap>(heap)->GetCPUDescriptorHandleForHeapStart(&h);
    h.ptr += (SIZE_T)position * dev->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return h;
}

// Direct3D 12 requires SizeInBytes to be a multiple of 256.
void write_cbv(d3d12_device_h *device, d3d12_heap_h *heap, uint32_t position, d3d12_resource_h *resource,
               uint32_t bytes) {
    D3D12_CONSTANT_BUFFER_VIEW_DESC d = {};
    d.BufferLocation = com<ID3D12Resource>(resource)->GetGPUVirtualAddress();
    d.SizeInBytes = bytes;
    com<ID3D12Device>(device)->CreateConstantBufferView(&d, descriptor_at(device, heap, position));
}

// A structured buffer of 4-byte elements, so elements is bytes / 4: a 1024-byte buffer gives 256
// elements.
void write_uav(d3d12_device_h *device, d3d12_heap_h *heap, uint32_t position, d3d12_resource_h *resource,
               uint32_t elements) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC d = {};
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    d.Buffer.FirstElement = 0;
    d.Buffer.NumElements = elements;
    d.Buffer.StructureByteStride = 4;
    d.Buffer.CounterOffsetInBytes = 0;
    d.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_NONE;
    com<ID3D12Device>(device)->CreateUnorderedAccessView(com<ID3D12Resource>(resource), nullptr, &d,
                                                        descriptor_at(device, heap, position));
}

// Same 4-byte structured view as write_uav, but read-only to the shader.
void write_srv(d3d12_device_h *device, d3d12_heap_h *heap, uint32_t position, d3d12_resource_h *resource,
               uint32_t elements) {
    D3D12_SHADER_RESOURCE_VIEW_DESC d = {};
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    d.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    d.Buffer.FirstElement = 0;
    d.Buffer.NumElements = elements;
    d.Buffer.StructureByteStride = 4;
    d.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_NONE;
    com<ID3D12Device>(device)->CreateShaderResourceView(com<ID3D12Resource>(resource), &d,
                                                       descriptor_at(device, heap, position));
}

// Builds one descriptor table from up to three ranges; more than three fails before anything is
// created.
d3d12_hresult create_root_signature(d3d12_device_h *device, const d3d12_range *ranges, uint32_t count,
                                    d3d12_root_signature_h **out) {
    const entry_points *e = system_entry_points();
    if (!e || count > 3) return D3D12_HR_FAIL;
    static const D3D12_DESCRIPTOR_RANGE_TYPE TYPES[3] = {
        D3D12_DESCRIPTOR_RANGE_TYPE_CBV, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, D3D12_DESCRIPTOR_RANGE_TYPE_SRV};
    D3D12_DESCRIPTOR_RANGE r[3] = {};
    for (uint32_t i = 0; i < count; i++) {
        // Kind picks the range type modulo 3: 0 is CBV, 1 is UAV, 2 is SRV.
        r[i].RangeType = TYPES[ranges[i].kind % 3];
        r[i].NumDescriptors = ranges[i].count;
        r[i].BaseShaderRegister = 0;
        r[i].RegisterSpace = 0;
        // Ranges follow each other in the order given, each starting at register 0 of its own
        // type. With {kind 0, count 1} and {kind 1, count 2} the table holds b0 at heap position
        // 0, then u0 and u1 at positions 1 and 2, matching the positions written by write_cbv and
        // write_uav.
        r[i].OffsetInDescriptorsFromTableStart = D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND;
    }
    D3D12_ROOT_PARAMETER parameter = {};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.DescriptorTable.NumDescriptorRanges = count;
    parameter.DescriptorTable.pDescriptorRanges = r;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    D3D12_ROOT_SIGNATURE_DESC d = {};
    d.NumParameters = 1;
    d.pParameters = &parameter;
    d.Flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    ID3DBlob *blob = nullptr, *errors = nullptr;
    // The serialized blob is only an intermediate; errors, if any, are dropped and only the
    // HRESULT is reported.
    HRESULT hr = e->serialize(&d, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &errors);
    void *rs = nullptr;
    if (SUCCEEDED(hr))
        hr = com<ID3D12Device>(device)->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                            __uuidof(ID3D12RootSignature), &rs);
    // Both blobs are released whether or not creation succeeded; the device keeps its own copy of
    // the serialized data.
    if (blob) blob->Release();
    if (errors) errors->Release();
    *out = static_cast<d3d12_root_signature_h *>(rs);
    return hr;
}

// The bytecode must have been compiled for a root signature compatible with root.
d3d12_hresult create_pipeline(d3d12_device_h *device, d3d12_root_signature_h *root, const void *bytecode,
                              uint32_t length, d3d12_pipeline_state_h **out) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC d = {};
    d.pRootSignature = com<ID3D12RootSignature>(root);
    d.CS.pShaderBytecode = bytecode;
    d.CS.BytecodeLength = length;
    d.NodeMask = 0;
    d.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    void *p = nullptr;
    HRESULT hr = com<ID3D12Device>(device)->CreateComputePipelineState(&d, __uuidof(ID3D12PipelineState), &p);
    *out = static_cast<d3d12_pipeline_state_h *>(p);
    return hr;
}

// Direct3D 12 creates the list open for recording with no pipeline set, so it must be closed with
// list_close before it is first executed or reset.
d3d12_hresult create_list(d3d12_device_h *device, d3d12_allocator_h *allocator, d3d12_list_h **out) {
    void *l = nullptr;
    HRESULT hr = com<ID3D12Device>(device)->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COMPUTE,
                                                              com<ID3D12CommandAllocator>(allocator), nullptr,
                                                              __uuidof(ID3D12GraphicsCommandList), &l);
    *out = static_cast<d3d12_list_h *>(l);
    return hr;
}

// The allocator must no longer be in use by the GPU; the pipeline becomes the list's initial
// state.
d3d12_hresult list_reset(d3d12_list_h *list, d3d12_allocator_h *allocator, d3d12_pipeline_state_h *pipeline) {
    return com<ID3D12GraphicsCommandList>(list)->Reset(com<ID3D12CommandAllocator>(allocator),
                                                        com<ID3D12PipelineState>(pipeline));
}

void list_set_root_signature(d3d12_list_h *list, d3d12_root_signature_h *root) {
    com<ID3D12GraphicsCommandList>(list)->SetComputeRootSignature(com<ID3D12RootSignature>(root));
}

// Must come before list_set_root_table, whose table handle has to point into the heap that is
// bound.
void list_set_heap(d3d12_list_h *list, d3d12_heap_h *heap) {
    ID3D12DescriptorHeap *h = com<ID3D12DescriptorHeap>(heap);
    com<ID3D12GraphicsCommandList>(list)->SetDescriptorHeaps(1, &h);
}

// The table always begins at heap position 0, so descriptors must be written from position 0 in
// the order of the root signature's ranges.
void list_set_root_table(d3d12_list_h *list, uint32_t parameter, d3d12_heap_h *heap) {
    D3D12_GPU_DESCRIPTOR_HANDLE h;
    com<ID3D12DescriptorHeap>(heap)->GetGPUDescriptorHandleForHeapStart(&h);
    com<ID3D12GraphicsCommandList>(list)->SetComputeRootDescriptorTable(parameter, h);
}

void list_dispatch(d3d12_list_h *list, uint32_t x, uint32_t y, uint32_t z) {
    com<ID3D12GraphicsCommandList>(list)->Dispatch(x, y, z);
}

// A null resource makes the barrier cover all unordered-access work, so the next dispatch sees
// every write of the one before.
void list_uav_barrier(d3d12_list_h *list) {
    D3D12_RESOURCE_BARRIER b = {};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    b.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    b.UAV.pResource = nullptr;
    com<ID3D12GraphicsCommandList>(list)->ResourceBarrier(1, &b);
}

d3d12_hresult list_close(d3d12_list_h *list) { return com<ID3D12GraphicsCommandList>(list)->Close(); }

// Lists go to the queue in chunks of at most 32 in their given order: 70 lists are submitted as
// 32, 32 and 6.
void queue_execute(d3d12_queue_h *queue, d3d12_list_h *const *lists, uint32_t count) {
    ID3D12CommandList *l[32];
    while (count > 0) {
        const uint32_t n = count < 32 ? count : 32;
        for (uint32_t i = 0; i < n; i++) l[i] = com<ID3D12GraphicsCommandList>(lists[i]);
        com<ID3D12CommandQueue>(queue)->ExecuteCommandLists(n, l);
        lists += n;
        count -= n;
    }
}

// Intended order: queue_signal with a value, fence_set_event for that value, then wait_event on
// the event.
d3d12_hresult queue_signal(d3d12_queue_h *queue, d3d12_fence_h *fence, uint64_t value) {
    return com<ID3D12CommandQueue>(queue)->Signal(com<ID3D12Fence>(fence), value);
}

d3d12_hresult fence_set_event(d3d12_fence_h *fence, uint64_t value, d3d12_event_h *event) {
    return com<ID3D12Fence>(fence)->SetEventOnCompletion(value, reinterpret_cast<HANDLE>(event));
}

// WAIT_ABANDONED and WAIT_FAILED both become D3D12_WAIT_FAILED.
d3d12_wait_result wait_event(d3d12_event_h *event, uint32_t milliseconds) {
    switch (WaitForSingleObject(reinterpret_cast<HANDLE>(event), milliseconds)) {
    case WAIT_OBJECT_0: return D3D12_WAIT_DONE;
    case WAIT_TIMEOUT: return D3D12_WAIT_TIMEOUT;
    default: return D3D12_WAIT_FAILED;
    }
}

d3d12_hresult allocator_reset(d3d12_allocator_h *allocator) {
    return com<ID3D12CommandAllocator>(allocator)->Reset();
}

// Null is ignored, so partly built objects can be released unconditionally; events are not COM
// objects and go to close_event instead.
void release(void *object) {
    if (object) static_cast<IUnknown *>(object)->Release();
}

// Positional initialiser: the order must match the fields of d3d12_api exactly, since a swap of
// two functions with the same signature would still compile.
const d3d12_api COM_API = {
    create_factory, enum_adapter, adapter_description, create_device, architecture_uma, create_queue,
    create_allocator, create_fence, create_event, close_event, create_buffer, map, unmap, create_heap, write_cbv,
    write_uav, write_srv, create_root_signature, create_pipeline, create_list, list_reset,
    list_set_root_signature, list_set_heap, list_set_root_table, list_dispatch, list_uav_barrier, list_close,
    queue_execute, queue_signal, fence_set_event, wait_event, allocator_reset, release,
};

}  // namespace

// Every call returns the same static table; the DLLs are loaded only when a function that needs
// them first runs.
const d3d12_api *d3d12_api_get(void) { return &COM_API; }
