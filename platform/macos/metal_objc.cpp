// The Metal interface of the backend (backends/metal/metal_api.h) on macOS:
// thin wrappers that send the system's messages through the object runtime.
#include "backends/metal/metal_api.h"
#include "platform/macos/objc_runtime.h"

namespace {

// The opaque handle and the runtime's object pointer are the same pointer, cast either way.
id obj(mtl_id o) { return reinterpret_cast<id>(o); }
mtl_id handle(id o) { return reinterpret_cast<mtl_id>(o); }

// msg<R>(receiver, "selector:", args...) sends the message with the
// method's own signature.
template <class R, class... A>
R msg(id receiver, const char *selector, A... args) {
    using fn = R (*)(id, SEL, A...);
    // objc_msgSend is declared with no arguments, so it must be cast to R(id, SEL, A...) for
    // arguments and result to be passed correctly; the selector is looked up by name on every
    // send.
    return reinterpret_cast<fn>(objc_msgSend)(receiver, sel_registerName(selector), args...);
}

id ns_string(const char *utf8) {
    // stringWithUTF8String: returns an autoreleased string, reclaimed at the enclosing autorelease
    // pool's pop, so it serves only the message it is passed to.
    return msg<id>(reinterpret_cast<id>(objc_getClass("NSString")), "stringWithUTF8String:", utf8);
}

// Copies the three extents into the runtime's MTLSize layout of NSUInteger fields.
objc_mtl_size size_of(mtl_size s) { return objc_mtl_size{s.width, s.height, s.depth}; }

}  // namespace

// A null handle comes back as is; retain returns its receiver, so the result is the same object
// with one more reference.
mtl_id mtl_retain(mtl_id o) { return o ? handle(msg<id>(obj(o), "retain")) : o; }
void mtl_release(mtl_id o) {
    // Releasing null does nothing; each handle from a new or copy call needs one release.
    if (o) msg<void>(obj(o), "release");
}
// Objects autoreleased after the push, such as strings, command buffers and encoders, are released
// at the matching pop.
void *mtl_autorelease_pool_push(void) { return objc_autoreleasePoolPush(); }
void mtl_autorelease_pool_pop(void *pool) { objc_autoreleasePoolPop(pool); }

mtl_id mtl_create_system_default_device(void) { return handle(MTLCreateSystemDefaultDevice()); }
// The Copy call hands the caller the array's reference, to be released when done.
mtl_id mtl_copy_all_devices(void) { return handle(MTLCopyAllDevices()); }
uint64_t mtl_array_count(mtl_id array) { return msg<NSUInteger>(obj(array), "count"); }
mtl_id mtl_array_object_at(mtl_id array, uint64_t i) {
    return handle(msg<id>(obj(array), "objectAtIndex:", (NSUInteger)i));
}
const char *mtl_device_name(mtl_id device) {
    id name = msg<id>(obj(device), "name");
    // The C string belongs to the name string and lasts no longer than it.
    return name ? msg<const char *>(name, "UTF8String") : nullptr;
}
mtl_id mtl_device_new_command_queue(mtl_id device) { return handle(msg<id>(obj(device), "newCommandQueue")); }

// The bytes are copied into a dispatch data object (default destructor, main
// queue) that the library is made from.
mtl_id mtl_device_new_library_with_data(mtl_id device, const void *data, size_t size) {
    dispatch_data_t bytes = dispatch_data_create(data, size, &_dispatch_main_q, nullptr);
    // When the dispatch object cannot be made, null returns without calling the device.
    if (!bytes) return nullptr;
    id error = nullptr;
    // The error object is never reported; a failed build comes back as a null handle.
    id library = msg<id>(obj(device), "newLibraryWithData:error:", bytes, &error);
    // The library call has returned, so the dispatch data object's own reference is dropped here.
    dispatch_release(bytes);
    return handle(library);
}

mtl_id mtl_library_new_function(mtl_id library, const char *name) {
    // Metal returns nil when the library has no function of that name.
    return handle(msg<id>(obj(library), "newFunctionWithName:", ns_string(name)));
}
mtl_id mtl_device_new_compute_pipeline(mtl_id device, mtl_id function) {
    id error = nullptr;
    // As with the library, the error is dropped and failure shows as a null handle.
    return handle(msg<id>(obj(device), "newComputePipelineStateWithFunction:error:", obj(function), &error));
}
uint64_t mtl_pipeline_thread_execution_width(mtl_id p) { return msg<NSUInteger>(obj(p), "threadExecutionWidth"); }
uint64_t mtl_pipeline_max_total_threads_per_threadgroup(mtl_id p) {
    return msg<NSUInteger>(obj(p), "maxTotalThreadsPerThreadgroup");
}
mtl_id mtl_device_new_buffer(mtl_id device, uint64_t length, uint64_t options) {
    // options are resource-option bits passed through unchanged.
    return handle(msg<id>(obj(device), "newBufferWithLength:options:", (NSUInteger)length, (NSUInteger)options));
}

void *mtl_buffer_contents(mtl_id buffer) { return msg<void *>(obj(buffer), "contents"); }
uint64_t mtl_buffer_length(mtl_id buffer) { return msg<NSUInteger>(obj(buffer), "length"); }

// commandBuffer is not a new method, so the buffer is autoreleased: retain it to keep it past the
// pool's pop.
mtl_id mtl_queue_command_buffer(mtl_id queue) { return handle(msg<id>(obj(queue), "commandBuffer")); }
void mtl_command_buffer_set_label(mtl_id cb, const char *label) { msg<void>(obj(cb), "setLabel:", ns_string(label)); }
void mtl_command_buffer_commit(mtl_id cb) { msg<void>(obj(cb), "commit"); }
void mtl_command_buffer_wait_until_completed(mtl_id cb) { msg<void>(obj(cb), "waitUntilCompleted"); }
// The command buffer's status enumeration as a signed integer.
int64_t mtl_command_buffer_status(mtl_id cb) { return msg<NSInteger>(obj(cb), "status"); }

// Each encoder must end its encoding before the command buffer opens another encoder or is
// committed.
mtl_id mtl_command_buffer_compute_encoder(mtl_id cb) { return handle(msg<id>(obj(cb), "computeCommandEncoder")); }
void mtl_compute_set_pipeline(mtl_id e, mtl_id p) { msg<void>(obj(e), "setComputePipelineState:", obj(p)); }
void mtl_compute_set_buffer(mtl_id e, mtl_id b, uint64_t offset, uint64_t index) {
    msg<void>(obj(e), "setBuffer:offset:atIndex:", obj(b), (NSUInteger)offset, (NSUInteger)index);
}
void mtl_compute_set_bytes(mtl_id e, const void *bytes, uint64_t length, uint64_t index) {
    // The bytes are copied into the command, so the source may change after this call.
    msg<void>(obj(e), "setBytes:length:atIndex:", bytes, (NSUInteger)length, (NSUInteger)index);
}
void mtl_compute_set_threadgroup_memory(mtl_id e, uint64_t length, uint64_t index) {
    msg<void>(obj(e), "setThreadgroupMemoryLength:atIndex:", (NSUInteger)length, (NSUInteger)index);
}
void mtl_compute_dispatch_threads(mtl_id e, mtl_size threads, mtl_size group) {
    // threads is the whole grid and need not be a multiple of group; the threadgroups form below
    // counts whole groups instead.
    msg<void>(obj(e), "dispatchThreads:threadsPerThreadgroup:", size_of(threads), size_of(group));
}
void mtl_compute_dispatch_threadgroups(mtl_id e, mtl_size groups, mtl_size group) {
    msg<void>(obj(e), "dispatchThreadgroups:threadsPerThreadgroup:", size_of(groups), size_of(group));
}

mtl_id mtl_command_buffer_blit_encoder(mtl_id cb) { return handle(msg<id>(obj(cb), "blitCommandEncoder")); }
void mtl_blit_copy(mtl_id e, mtl_id src, uint64_t src_offset, mtl_id dst, uint64_t dst_offset, uint64_t size) {
    msg<void>(obj(e), "copyFromBuffer:sourceOffset:toBuffer:destinationOffset:size:", obj(src), (NSUInteger)src_offset,
              obj(dst), (NSUInteger)dst_offset, (NSUInteger)size);
}
void mtl_blit_fill(mtl_id e, mtl_id buffer, uint64_t offset, uint64_t length, uint8_t value) {
    // Offset and length go as one range struct by value, followed by the fill byte.
    msg<void>(obj(e), "fillBuffer:range:value:", obj(buffer), objc_ns_range{(NSUInteger)offset, (NSUInteger)length},
              value);
}
void mtl_encoder_end_encoding(mtl_id e) { msg<void>(obj(e), "endEncoding"); }
