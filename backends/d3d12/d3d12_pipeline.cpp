// Compute pipelines: a root signature of one descriptor table and a compute
// pipeline state per shader.
#include <string.h>

#include "backends/d3d12/d3d12_device.h"
#include "base/errors.h"
#include "base/memory.h"

qx_status_t d3d12_create_pipeline(d3d12_device *dev, const d3d12_pipeline_desc *desc, d3d12_pipeline **out) {
    const d3d12_api *api = d3d12_api_get();
    if (dev->lost) {  // as every call on a lost device: nothing could ever run it
        error_push(&ERR_D3D12_LOST);
        return dev->lost;
    }
    d3d12_pipeline *p = (d3d12_pipeline *)mem_calloc(1, sizeof(d3d12_pipeline));
    if (!p) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    p->desc = *desc;
    // Ranges in the order CBV, UAV, SRV, each only when it has registers.
    d3d12_range ranges[3];
    uint32_t count = 0;
    if (desc->cbv_count) ranges[count++] = {D3D12_RANGE_CBV, desc->cbv_count};
    if (desc->uav_count) ranges[count++] = {D3D12_RANGE_UAV, desc->uav_count};
    if (desc->srv_count) ranges[count++] = {D3D12_RANGE_SRV, desc->srv_count};
    d3d12_hresult hr = D3D12_HR_INVALIDARG;
    if (desc->bytecode && desc->bytecode_length > 0) {
        hr = api->create_root_signature(dev->device, ranges, count, &p->root_signature);
        if (hr == D3D12_HR_OK)
            hr = api->create_pipeline(dev->device, p->root_signature, desc->bytecode, (uint32_t)desc->bytecode_length,
                                      &p->state);
    }
    if (hr != D3D12_HR_OK) {
        if (p->root_signature) api->release(p->root_signature);
        mem_free(p);
        error_push(&ERR_D3D12_COMMUNICATE);
        // A device removed, hung or reset (status 6) stays lost.
        const qx_status_t status = hresult_to_status(hr);
        if (status == QX_STATUS_INVALID_STATE) dev->lost = status;
        return status;
    }
    *out = p;
    return QX_STATUS_SUCCESS;
}

void d3d12_free_pipeline(d3d12_device *dev, d3d12_pipeline *pipeline) {
    if (!pipeline) return;
    const d3d12_api *api = d3d12_api_get();
    if (!dev->lost) (void)d3d12_flush(dev);
    if (pipeline->root_signature) api->release(pipeline->root_signature);
    if (pipeline->state) api->release(pipeline->state);
    mem_free(pipeline);
}
