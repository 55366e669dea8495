// Control and inspection of the Linux stand-in of the Metal interface
// (backends/metal/metal_api.h). Test machinery, not shipped.
//
// Objects are reference-counted and counted live; dead objects stay
// poisoned until mtl_standin_reset, so any later use aborts. Committed
// command buffers run only when a wait reaches them (in commit order), so a
// missing wait leaves stale data. Misuse the system would reject (two open
// encoders, commit with an open encoder, an empty or oversized threadgroup,
// unbalanced pools) is counted and described, not run.
#pragma once

#include <stdint.h>

#include "backends/metal/metal_api.h"
#include "backends/metal/standin/metal_kernel_abi.h"

typedef struct mtl_standin_config {
    int nil_device;                // mtl_create_system_default_device gives nil
    int nil_queue;                 // mtl_device_new_command_queue gives nil
    int bad_library;               // the library data is rejected
    const char *missing_function;  // this function name is not found in the library
    uint32_t execution_width;      // threadExecutionWidth (32)
    uint32_t max_threads;          // maxTotalThreadsPerThreadgroup (1024)
    int64_t buffers_before_failure;  // new buffers made before every further one gives nil; -1: never
    int failing_command_buffers;   // command buffers complete with an error status instead of running
    uint32_t device_count;         // devices listed by mtl_copy_all_devices (2)
} mtl_standin_config;

void mtl_standin_default_config(mtl_standin_config *config);
// Takes effect for calls made afterwards.
void mtl_standin_configure(const mtl_standin_config *config);

// Frees poisoned objects, clears the statistics and restores the default
// configuration. Live objects are left alone.
void mtl_standin_reset(void);

int64_t mtl_standin_live_objects(void);
int32_t mtl_standin_pool_depth(void);
int64_t mtl_standin_misuse_count(void);
const char *mtl_standin_last_misuse(void);  // "" when none

// What happened since the last reset.
typedef struct mtl_standin_commit {
    char label[48];    // the command buffer's label ("" when none)
    int32_t encoders;  // encoders ended in it
} mtl_standin_commit;
int32_t mtl_standin_commit_count(void);
mtl_standin_commit mtl_standin_commit_at(int32_t i);
int32_t mtl_standin_wait_count(void);

typedef struct mtl_standin_dispatch {
    char function[32];  // "" for blits
    metal_dispatch dispatch;
    uint32_t threadgroup_length[4];
} mtl_standin_dispatch;
int32_t mtl_standin_dispatch_count(void);  // compute dispatches encoded
mtl_standin_dispatch mtl_standin_dispatch_at(int32_t i);
int32_t mtl_standin_blit_count(void);  // blit commands encoded
// 1 when a function of that name was ever made from a library.
int mtl_standin_function_loaded(const char *name);

// The stand-in's library container: the 53 function names.
extern const char METAL_STANDIN_LIBRARY[];
extern const uint32_t METAL_STANDIN_LIBRARY_SIZE;
