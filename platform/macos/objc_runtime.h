// The few declarations of the system's object runtime, Metal and dispatch
// C functions that metal_objc.cpp calls, written out here so the file
// compiles (as a build check) where the system headers are absent. The
// functions are plain C entry points of libobjc, Metal.framework and
// libdispatch; message sends go through objc_msgSend cast to each method's
// own signature.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
typedef struct objc_object *id;
typedef struct objc_selector *SEL;
typedef struct objc_class *Class;
typedef unsigned long NSUInteger;
typedef long NSInteger;

void objc_msgSend(void);  // cast to the method's signature before calling
SEL sel_registerName(const char *name);
Class objc_getClass(const char *name);
void *objc_autoreleasePoolPush(void);
void objc_autoreleasePoolPop(void *pool);

id MTLCreateSystemDefaultDevice(void);
id MTLCopyAllDevices(void);

typedef struct dispatch_data_s *dispatch_data_t;
typedef struct dispatch_queue_s *dispatch_queue_t;
typedef void (*dispatch_block_t)(void);  // only NULL (the default destructor) is passed
extern struct dispatch_queue_s _dispatch_main_q;
dispatch_data_t dispatch_data_create(const void *buffer, size_t size, dispatch_queue_t queue,
                                     dispatch_block_t destructor);
void dispatch_release(void *object);
}

// MTLSize as a method argument.
struct objc_mtl_size {
    NSUInteger width, height, depth;
};
struct objc_ns_range {
    NSUInteger location, length;
};
