// Linux stand-in of the Direct3D 12 interface (test machinery, not shipped).
//
// Scripted adapters; buffers in host memory whose Map returns the bytes;
// command lists recorded and executed only when a fence wait needs them (so
// work that is never drained leaves stale data); shaders run through
// d3d12_standin_run_shader with the bound views and the slot's constant
// buffer. Every call is logged, and any call that returns an HRESULT can be
// made to fail.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "backends/d3d12/d3d12_api.h"

struct d3d12_standin_adapter {
    std::u16string description;
    bool uma;
    bool feature_level_12_0;
};

struct d3d12_standin_call {
    std::string name;
    uint64_t a, b, c;  // the call's numbers (see the stand-in's source per call)
};

// Starts afresh: these adapters, an empty log, no injected failures, every
// object count 0.
void d3d12_standin_install(const std::vector<d3d12_standin_adapter> &adapters);
// The adapters of a typical machine: one integrated Intel adapter.
std::vector<d3d12_standin_adapter> d3d12_standin_one_adapter();

// The `nth` call (0 = the next) named `call` from now returns `hr`
// ("wait_event": a D3D12_WAIT_* result; "create_event": NULL).
void d3d12_standin_fail(const char *call, int nth, int32_t hr);
// Every call named `call` from now returns `hr`.
void d3d12_standin_fail_always(const char *call, int32_t hr);

const std::vector<d3d12_standin_call> &d3d12_standin_calls();
int d3d12_standin_count(const char *call);
void d3d12_standin_clear_log();

// Objects alive now of a kind ("buffer", "heap", "list", "pipeline", ...),
// and all objects alive.
int d3d12_standin_live(const char *kind);
int d3d12_standin_live_total();
// The fence's completed value; shader runs that failed.
uint64_t d3d12_standin_fence_completed();
int d3d12_standin_shader_failures();
// Root-signature ranges as "CBV1 UAV3" (last root signature made).
std::string d3d12_standin_last_ranges();
