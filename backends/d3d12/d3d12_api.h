// The calls the Direct3D 12 backend makes of Direct3D 12 and DXGI, as one
// table of functions over opaque handles. On Windows the table is plain COM
// (platform/windows/d3d12); on Linux a stand-in (standin/) implements it for
// tests. Failures come back as HRESULT values (negative = failure).
#pragma once

#include <stdint.h>

typedef int32_t d3d12_hresult;

#define D3D12_HR_OK ((d3d12_hresult)0)
#define D3D12_HR_FAIL ((d3d12_hresult)0x80004005u)
#define D3D12_HR_OUTOFMEMORY ((d3d12_hresult)0x8007000Eu)
#define D3D12_HR_INVALIDARG ((d3d12_hresult)0x80070057u)
#define D3D12_HR_INVALID_CALL ((d3d12_hresult)0x887A0001u)
#define D3D12_HR_NOT_FOUND ((d3d12_hresult)0x887A0002u)
#define D3D12_HR_UNSUPPORTED ((d3d12_hresult)0x887A0004u)
#define D3D12_HR_DEVICE_REMOVED ((d3d12_hresult)0x887A0005u)
#define D3D12_HR_DEVICE_HUNG ((d3d12_hresult)0x887A0006u)
#define D3D12_HR_DEVICE_RESET ((d3d12_hresult)0x887A0007u)

// Opaque handles (COM interface pointers on Windows).
typedef struct d3d12_factory_h d3d12_factory_h;            // IDXGIFactory4
typedef struct d3d12_adapter_h d3d12_adapter_h;            // IDXGIAdapter1
typedef struct d3d12_device_h d3d12_device_h;              // ID3D12Device
typedef struct d3d12_queue_h d3d12_queue_h;                // ID3D12CommandQueue
typedef struct d3d12_allocator_h d3d12_allocator_h;        // ID3D12CommandAllocator
typedef struct d3d12_fence_h d3d12_fence_h;                // ID3D12Fence
typedef struct d3d12_event_h d3d12_event_h;                // event HANDLE
typedef struct d3d12_resource_h d3d12_resource_h;          // ID3D12Resource (buffer)
typedef struct d3d12_heap_h d3d12_heap_h;                  // ID3D12DescriptorHeap
typedef struct d3d12_root_signature_h d3d12_root_signature_h;  // ID3D12RootSignature
typedef struct d3d12_pipeline_state_h d3d12_pipeline_state_h;  // ID3D12PipelineState
typedef struct d3d12_list_h d3d12_list_h;                  // ID3D12GraphicsCommandList

enum { D3D12_DESCRIPTION_CHARS = 128, D3D12_HEAP_DESCRIPTORS = 6 };

// Descriptor ranges of a root signature's one descriptor table.
typedef enum d3d12_range_kind { D3D12_RANGE_CBV = 0, D3D12_RANGE_UAV = 1, D3D12_RANGE_SRV = 2 } d3d12_range_kind;
typedef struct d3d12_range {
    uint32_t kind;   // d3d12_range_kind
    uint32_t count;  // registers 0 .. count-1 of space 0
} d3d12_range;

typedef enum d3d12_wait_result { D3D12_WAIT_DONE = 0, D3D12_WAIT_TIMEOUT = 1, D3D12_WAIT_FAILED = 2 } d3d12_wait_result;

typedef struct d3d12_api {
    // DXGI: factory (CreateDXGIFactory1 for IDXGIFactory4; D3D12_HR_NOT_FOUND
    // when the system has no DXGI or Direct3D 12 library) and adapters
    // (EnumAdapters1: D3D12_HR_NOT_FOUND past the last one).
    d3d12_hresult (*create_factory)(d3d12_factory_h **out);
    d3d12_hresult (*enum_adapter)(d3d12_factory_h *factory, uint32_t index, d3d12_adapter_h **out);
    // GetDesc1: the wide description as UTF-16, zero-terminated.
    d3d12_hresult (*adapter_description)(d3d12_adapter_h *adapter, uint16_t description[D3D12_DESCRIPTION_CHARS]);
    // D3D12CreateDevice with minimum feature level 12_0.
    d3d12_hresult (*create_device)(d3d12_adapter_h *adapter, d3d12_device_h **out);
    // CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1): the UMA flag.
    d3d12_hresult (*architecture_uma)(d3d12_device_h *device, int32_t *uma);

    // Compute queue (normal priority, GPU time-out disabled), its command
    // allocator, a fence, and an auto-reset unsignalled event (NULL on failure).
    d3d12_hresult (*create_queue)(d3d12_device_h *device, d3d12_queue_h **out);
    d3d12_hresult (*create_allocator)(d3d12_device_h *device, d3d12_allocator_h **out);
    d3d12_hresult (*create_fence)(d3d12_device_h *device, uint64_t initial, d3d12_fence_h **out);
    d3d12_event_h *(*create_event)(void);
    void (*close_event)(d3d12_event_h *event);

    // Committed buffer of `size` bytes in memory both sides reach (custom
    // heap: write-back CPU pages, pool L0), unordered access allowed, state
    // common. Map/Unmap of subresource 0.
    d3d12_hresult (*create_buffer)(d3d12_device_h *device, uint64_t size, d3d12_resource_h **out);
    d3d12_hresult (*map)(d3d12_resource_h *resource, void **out);
    void (*unmap)(d3d12_resource_h *resource);

    // Shader-visible CBV/SRV/UAV heap of `count` descriptors, and the views
    // written at a position (the descriptor increment is the layer's own):
    // a constant-buffer view of `bytes` bytes, structured 4-byte views of
    // `elements` elements from element 0.
    d3d12_hresult (*create_heap)(d3d12_device_h *device, uint32_t count, d3d12_heap_h **out);
    void (*write_cbv)(d3d12_device_h *device, d3d12_heap_h *heap, uint32_t position, d3d12_resource_h *resource,
                      uint32_t bytes);
    void (*write_uav)(d3d12_device_h *device, d3d12_heap_h *heap, uint32_t position, d3d12_resource_h *resource,
                      uint32_t elements);
    void (*write_srv)(d3d12_device_h *device, d3d12_heap_h *heap, uint32_t position, d3d12_resource_h *resource,
                      uint32_t elements);

    // Root signature of one descriptor table (all stages) holding `ranges`
    // in order, each appended after the previous (serialised as version 1.0).
    d3d12_hresult (*create_root_signature)(d3d12_device_h *device, const d3d12_range *ranges, uint32_t count,
                                           d3d12_root_signature_h **out);
    // Compute pipeline state from shader bytecode.
    d3d12_hresult (*create_pipeline)(d3d12_device_h *device, d3d12_root_signature_h *root,
                                     const void *bytecode, uint32_t length, d3d12_pipeline_state_h **out);

    // Compute command list on `allocator`, no initial pipeline (left open).
    d3d12_hresult (*create_list)(d3d12_device_h *device, d3d12_allocator_h *allocator, d3d12_list_h **out);
    d3d12_hresult (*list_reset)(d3d12_list_h *list, d3d12_allocator_h *allocator, d3d12_pipeline_state_h *pipeline);
    void (*list_set_root_signature)(d3d12_list_h *list, d3d12_root_signature_h *root);
    void (*list_set_heap)(d3d12_list_h *list, d3d12_heap_h *heap);
    void (*list_set_root_table)(d3d12_list_h *list, uint32_t parameter, d3d12_heap_h *heap);
    void (*list_dispatch)(d3d12_list_h *list, uint32_t x, uint32_t y, uint32_t z);
    void (*list_uav_barrier)(d3d12_list_h *list);  // UAV barrier with no resource
    d3d12_hresult (*list_close)(d3d12_list_h *list);

    void (*queue_execute)(d3d12_queue_h *queue, d3d12_list_h *const *lists, uint32_t count);
    d3d12_hresult (*queue_signal)(d3d12_queue_h *queue, d3d12_fence_h *fence, uint64_t value);
    d3d12_hresult (*fence_set_event)(d3d12_fence_h *fence, uint64_t value, d3d12_event_h *event);
    // WaitForSingleObject with a bound in milliseconds.
    d3d12_wait_result (*wait_event)(d3d12_event_h *event, uint32_t milliseconds);
    d3d12_hresult (*allocator_reset)(d3d12_allocator_h *allocator);

    // Release of any handle above but events; NULL does nothing.
    void (*release)(void *object);
} d3d12_api;

// The implementation this build links (COM on Windows, the stand-in in tests).
const d3d12_api *d3d12_api_get(void);
