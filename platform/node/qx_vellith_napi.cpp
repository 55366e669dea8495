// Node-API module: the same shared library is also a Node.js addon.
//
// Every Node-API function is referenced weakly, so C programs that never load
// Node still load the library (also with LD_BIND_NOW=1); inside a Node host the
// dynamic linker binds them to the executable's definitions and a load-time
// constructor registers the module. Every C result is copied into JavaScript
// values and freed before the method returns.
//
// JavaScript holds an engine as a BigInt handle: a number, not an address,
// never reused (see first_handle). The registry behind the handles is shared by
// every environment of the process (the main thread and each worker): it lets
// one call at a time use an engine, keeps an engine alive until the call that
// uses it returns, and frees the engines an environment made and never
// deleted when that environment ends. A handle is a plain value that can be
// copied and posted to other threads, so its garbage collection says nothing
// about whether the engine is still wanted; the end of its environment does.
#define NAPI_VERSION 8
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s: the system's random numbers
#endif
#include <node_api.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef __linux__
#include <sys/random.h>
#endif

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <utility>

#include "base/containers.h"
#include "base/errors.h"
#include "base/include/qx_vellith.h"
#include "base/memory.h"

#ifndef _WIN32
#pragma weak napi_module_register
#pragma weak napi_define_properties
#pragma weak napi_get_cb_info
#pragma weak napi_get_value_string_utf8
#pragma weak napi_get_value_double
#pragma weak napi_get_value_bool
#pragma weak napi_get_value_bigint_uint64
#pragma weak napi_get_typedarray_info
#pragma weak napi_create_object
#pragma weak napi_create_bigint_uint64
#pragma weak napi_create_int32
#pragma weak napi_create_double
#pragma weak napi_create_string_utf8
#pragma weak napi_create_array_with_length
#pragma weak napi_set_named_property
#pragma weak napi_set_element
#pragma weak napi_throw_error
#pragma weak napi_add_env_cleanup_hook
#endif  // Windows resolves them at first call (platform/windows)

namespace {

const char MSG_ARGUMENTS[] = "Unable to get input arguments";
const char MSG_NO_MEMORY[] = "Unable to allocate memory";
// A NUL would end the C string the engine is given: it would open another
// file, or make another device, than the one named.
const char MSG_MODEL_PATH_NUL[] =
    "Remove the NUL character from the path to the model file: the engine would open only the part before it";
const char MSG_DEVICE_NUL[] =
    "Remove the NUL character from the device string: the engine would read only the part before it";
const char MSG_HANDLE[] = "Unable to get the address of the instance of Vellith properly";
const char MSG_BUSY[] = "The instance of Vellith is in use by another thread";
const char MSG_INIT_RESULT[] = "Unable to allocate memory for the constructed instance of Vellith";
const char MSG_PROCESS_RESULT[] = "Unable to allocate memory for the process result";
const char MSG_FLUSH_RESULT[] = "Unable to allocate memory for the flush result";
const char MSG_ERROR_STACK_RESULT[] = "Unable to allocate memory for error object";
const char MSG_DEVICES_RESULT[] = "Unable to allocate memory for the constructed return value";

// Frame-length message buffer size; the formatted text always fits.
constexpr size_t FRAME_MESSAGE_SIZE = 100;

napi_value throw_status(napi_env env, qx_status_t status, const char *message) {
    napi_throw_error(env, qx_status_to_string(status), message);
    return nullptr;
}

// The first handle of this load of the library: 64 bits from the system's
// random source.
//
// A handle must never name an engine it was not made for, also after Node
// unloads the library (once no thread uses the addon) and loads it again, and
// when two copies of the addon from different paths are loaded at once. A
// counter in the library's data starts again at each load, and every copy
// has its own. A counter that outlived the library would rule reuse out only
// if every copy updated the same one, which would have to live outside all
// of them, where each can find it and update it safely from any thread; the
// process has no such place (the environment is not thread-safe, and a copy
// kept loaded for good still counts for itself alone). A random start per
// load needs no shared place and covers reloads and copies alike, by chance
// rather than by construction: one load repeats a number only after 2^64
// handles, and two loads of n handles each share one only when their runs of
// numbers overlap, about 2n in 2^64 per pair of loads.
uint64_t first_handle() {
    uint64_t value = 0;
#if defined(_WIN32)
    unsigned int high = 0, low = 0;
    if (rand_s(&high) == 0 && rand_s(&low) == 0) return (uint64_t)high << 32 | low;
#elif defined(__APPLE__)
    arc4random_buf(&value, sizeof value);
    return value;
#else
#ifdef __linux__
    if (getrandom(&value, sizeof value, 0) == (ssize_t)sizeof value) return value;
#endif
    if (FILE *f = fopen("/dev/urandom", "rb")) {
        const size_t got = fread(&value, sizeof value, 1, f);
        fclose(f);
        if (got == 1) return value;
    }
#endif
    // No random source: the clock, mixed (splitmix64's finaliser), still
    // differs from load to load.
    value = (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9u;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebu;
    return value ^ (value >> 31);
}

// The engines handed to JavaScript, by handle.
class engine_registry {
public:
    enum class claim { granted, unknown, busy };

    // Records an engine made in `owner`; returns its handle, 0 when it cannot
    // be recorded.
    uint64_t add(napi_env owner, qx_vellith_t *engine) {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            // 0n stands for no engine: the count wraps past it.
            uint64_t handle = next_handle_++;
            if (handle == 0) handle = next_handle_++;
            engines_.emplace(handle, entry{engine, owner, false, false});
            return handle;
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }

    // Takes the engine behind `handle` for one call.
    claim begin_call(uint64_t handle, qx_vellith_t **engine) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = engines_.find(handle);
        if (found == engines_.end() || found->second.deleted) return claim::unknown;
        if (found->second.in_call) return claim::busy;
        found->second.in_call = true;
        *engine = found->second.engine;
        return claim::granted;
    }

    // Ends the call; returns the engine when a delete came meanwhile and it
    // is now the caller's to free.
    qx_vellith_t *end_call(uint64_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = engines_.find(handle);
        if (found == engines_.end()) return nullptr;
        found->second.in_call = false;
        if (!found->second.deleted) return nullptr;
        qx_vellith_t *engine = found->second.engine;
        engines_.erase(found);
        return engine;
    }

    // Takes the handle away. False when it names no engine; otherwise
    // `*free_now` is the engine to free, or null when a call still uses it
    // (that call's end frees it).
    bool remove(uint64_t handle, qx_vellith_t **free_now) {
        *free_now = nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = engines_.find(handle);
        if (found == engines_.end() || found->second.deleted) return false;
        take(found, free_now);
        return true;
    }

    // Takes away the handles made in `owner`, up to the first whose engine
    // can go now, and returns that engine (null when none is left). Engines
    // in a call are marked instead, and freed when their call ends.
    qx_vellith_t *remove_one_of(napi_env owner) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = engines_.begin(); it != engines_.end(); ++it) {
            if (it->second.owner != owner || it->second.deleted) continue;
            qx_vellith_t *engine = nullptr;
            if (take(it, &engine)) return engine;
            // In a call: marked now, and freed when that call ends.
        }
        return nullptr;
    }

    // Gives back the map's memory when no engine is recorded (the library
    // is being unloaded, or the process ends). The map stays usable.
    void release_if_empty() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (engines_.empty()) qx_unordered_map<uint64_t, entry>().swap(engines_);
    }

private:
    struct entry {
        qx_vellith_t *engine;
        napi_env owner;  // the environment that made it
        bool in_call;    // a method on some thread is using it
        bool deleted;    // deleted during that call: freed when it ends
    };
    using iterator = qx_unordered_map<uint64_t, entry>::iterator;

    // Erases an idle entry and hands out its engine (true), or marks an entry
    // in a call as deleted (false).
    bool take(iterator it, qx_vellith_t **engine) {
        if (it->second.in_call) {
            it->second.deleted = true;
            return false;
        }
        *engine = it->second.engine;
        engines_.erase(it);
        return true;
    }

    std::mutex mutex_;
    qx_unordered_map<uint64_t, entry> engines_;
    uint64_t next_handle_ = first_handle();
};

// The registry lives in the library's own data, made at first use and never
// destroyed: at process exit, workers may still call in after the library's
// destructors ran. Unloading the library takes that data away; the
// destructor below first gives back what the map holds.
std::atomic<bool> registry_made{false};

union registry_storage {
    engine_registry engines;
    registry_storage() : engines() { registry_made.store(true, std::memory_order_release); }
    ~registry_storage() {}
};

engine_registry &registry() {
    static registry_storage storage;
    return storage.engines;
}

// Runs when the library is unloaded (Node unloads an addon that no thread
// uses any more) and at process exit. When an engine is still recorded (a
// worker still running at exit), everything stays.
__attribute__((destructor)) void release_registry(void) {
    if (registry_made.load(std::memory_order_acquire)) registry().release_if_empty();
}

// Frees the engines an ending environment made and did not delete.
void free_environment_engines(void *env) {
    while (qx_vellith_t *engine = registry().remove_one_of(static_cast<napi_env>(env))) qx_vellith_delete(engine);
}

// Takes the handle away and frees its engine, now or when the call that uses
// it ends. False when the handle names no engine.
bool delete_handle(uint64_t handle) {
    qx_vellith_t *engine = nullptr;
    if (!registry().remove(handle, &engine)) return false;
    qx_vellith_delete(engine);  // null while a call still uses it
    return true;
}

// Reads a handle argument: a BigInt that converts to uint64 losslessly.
bool read_handle(napi_env env, napi_value value, uint64_t *handle) {
    bool lossless = false;
    return napi_get_value_bigint_uint64(env, value, handle, &lossless) == napi_ok && lossless;
}

// One method's use of the engine behind a handle argument, from the handle
// check to the method's return. The handle 0n stands for no engine: the
// engine functions answer it with their own status.
class engine_call {
public:
    engine_call() = default;
    engine_call(const engine_call &) = delete;
    engine_call &operator=(const engine_call &) = delete;
    ~engine_call() {
        if (!handle_) return;
        if (qx_vellith_t *deleted = registry().end_call(handle_)) qx_vellith_delete(deleted);
    }

    // Takes the engine for this call. Otherwise throws, with `bad_handle`
    // as the code for a value that names no engine and INVALID_STATE for an
    // engine in another thread's call, and returns false.
    bool begin(napi_env env, napi_value value, qx_status_t bad_handle) {
        uint64_t handle = 0;
        engine_registry::claim claim = engine_registry::claim::unknown;
        if (read_handle(env, value, &handle))
            claim = handle == 0 ? engine_registry::claim::granted : registry().begin_call(handle, &engine_);
        if (claim == engine_registry::claim::granted) {
            handle_ = handle;
            return true;
        }
        if (claim == engine_registry::claim::busy) throw_status(env, QX_STATUS_INVALID_STATE, MSG_BUSY);
        else throw_status(env, bad_handle, MSG_HANDLE);
        return false;
    }

    qx_vellith_t *engine() const { return engine_; }

private:
    uint64_t handle_ = 0;  // nonzero while the call holds an engine
    qx_vellith_t *engine_ = nullptr;
};

// Copies a JavaScript string into a zero-filled NUL-terminated buffer.
// Returns SUCCESS, OUT_OF_MEMORY or INVALID_ARGUMENT (not a string, or one
// holding a NUL, which the C string would end at: the engine would be given
// a shorter path or device string than the caller wrote; *holds_nul says
// which).
qx_status_t copy_string(napi_env env, napi_value value, char **out, bool *holds_nul) {
    *out = nullptr;
    *holds_nul = false;
    size_t length = 0;
    if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return QX_STATUS_INVALID_ARGUMENT;
    char *buffer = static_cast<char *>(mem_calloc(length + 1, 1));
    if (!buffer) return QX_STATUS_OUT_OF_MEMORY;
    size_t copied = 0;
    if (napi_get_value_string_utf8(env, value, buffer, length + 1, &copied) != napi_ok ||
        (*holds_nul = memchr(buffer, '\0', copied) != nullptr)) {
        mem_free(buffer);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    *out = buffer;
    return QX_STATUS_SUCCESS;
}

bool set_int32(napi_env env, napi_value object, const char *key, int32_t value) {
    napi_value v;
    return napi_create_int32(env, value, &v) == napi_ok && napi_set_named_property(env, object, key, v) == napi_ok;
}

bool set_double(napi_env env, napi_value object, const char *key, double value) {
    napi_value v;
    return napi_create_double(env, value, &v) == napi_ok && napi_set_named_property(env, object, key, v) == napi_ok;
}

bool set_string(napi_env env, napi_value object, const char *key, const char *value) {
    napi_value v;
    return napi_create_string_utf8(env, value ? value : "", NAPI_AUTO_LENGTH, &v) == napi_ok &&
           napi_set_named_property(env, object, key, v) == napi_ok;
}

// Array of strings; a null entry becomes "".
bool make_string_array(napi_env env, char *const *strings, int32_t count, napi_value *out) {
    napi_value array;
    if (napi_create_array_with_length(env, (size_t)count, &array) != napi_ok) return false;
    for (int32_t i = 0; i < count; i++) {
        napi_value s;
        const char *text = strings[i] ? strings[i] : "";
        if (napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &s) != napi_ok) return false;
        if (napi_set_element(env, array, (uint32_t)i, s) != napi_ok) return false;
    }
    *out = array;
    return true;
}

// Builds the result of process and flush. A failing engine status yields an
// empty result whatever the engine left in its outputs. Returns null after
// throwing RUNTIME_ERROR with `message` when a Node-API call fails.
napi_value node_transcript_result(napi_env env, qx_status_t status, const char *transcript, int32_t num_words,
                                  const qx_vellith_word_t *words, bool is_endpoint, const char *message,
                                  bool omit_endpoint) {
    if (status != QX_STATUS_SUCCESS) {
        transcript = nullptr;
        num_words = 0;
        words = nullptr;
        is_endpoint = false;
    }
    if (!words || num_words < 0) num_words = 0;

    napi_value result, array;
    if (napi_create_object(env, &result) != napi_ok) return throw_status(env, QX_STATUS_RUNTIME_ERROR, message);
    if (!set_string(env, result, "transcript", transcript) || !set_int32(env, result, "status", (int32_t)status) ||
        (!omit_endpoint && !set_int32(env, result, "is_endpoint", is_endpoint ? 1 : 0)) ||
        !set_int32(env, result, "num_words", num_words) ||
        napi_create_array_with_length(env, (size_t)num_words, &array) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, message);
    for (int32_t i = 0; i < num_words; i++) {
        napi_value item;
        const qx_vellith_word_t &w = words[i];
        if (napi_create_object(env, &item) != napi_ok || !set_string(env, item, "word", w.word) ||
            !set_double(env, item, "start_sec", (double)w.start_sec) ||
            !set_double(env, item, "end_sec", (double)w.end_sec) ||
            !set_double(env, item, "confidence", (double)w.confidence) ||
            napi_set_element(env, array, (uint32_t)i, item) != napi_ok)
            return throw_status(env, QX_STATUS_RUNTIME_ERROR, message);
    }
    if (napi_set_named_property(env, result, "words", array) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, message);
    return result;
}

napi_value node_init(napi_env env, napi_callback_info info) {
    size_t argc = 5;
    napi_value argv[5];
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);

    char *model_path = nullptr;
    char *device = nullptr;
    bool holds_nul = false;
    qx_status_t copied = copy_string(env, argv[0], &model_path, &holds_nul);
    if (copied != QX_STATUS_SUCCESS)
        return throw_status(env, copied,
                            copied == QX_STATUS_OUT_OF_MEMORY ? MSG_NO_MEMORY
                            : holds_nul ? MSG_MODEL_PATH_NUL
                                        : "Unable to get the path to the model file");
    copied = copy_string(env, argv[1], &device, &holds_nul);
    if (copied != QX_STATUS_SUCCESS) {
        mem_free(model_path);
        return throw_status(env, copied,
                            copied == QX_STATUS_OUT_OF_MEMORY ? MSG_NO_MEMORY
                            : holds_nul ? MSG_DEVICE_NUL
                                        : "Unable to get the Device");
    }

    const char *bad_argument = nullptr;
    double endpoint_duration_sec = 0.0;
    bool enable_automatic_punctuation = false;
    bool enable_text_normalization = false;
    if (napi_get_value_double(env, argv[2], &endpoint_duration_sec) != napi_ok)
        bad_argument = "Unable to get 'endpoint_duration_sec'";
    else if (napi_get_value_bool(env, argv[3], &enable_automatic_punctuation) != napi_ok)
        bad_argument = "Unable to get 'enable_automatic_punctuation'";
    else if (napi_get_value_bool(env, argv[4], &enable_text_normalization) != napi_ok)
        bad_argument = "Unable to get 'enable_text_normalization'";
    if (bad_argument) {
        mem_free(model_path);
        mem_free(device);
        return throw_status(env, QX_STATUS_INVALID_ARGUMENT, bad_argument);
    }

    qx_vellith_t *object = nullptr;
    qx_status_t status = qx_vellith_init(model_path, device, (float)endpoint_duration_sec,
                                         enable_automatic_punctuation, enable_text_normalization, &object);
    mem_free(model_path);
    mem_free(device);
    if (status != QX_STATUS_SUCCESS) object = nullptr;

    uint64_t handle_value = 0;
    if (object) {
        handle_value = registry().add(env, object);
        if (!handle_value) {
            // Out of memory for the handle: the call fails as any engine
            // call that runs out of memory does.
            qx_vellith_delete(object);
            error_push(&ERR_OUT_OF_MEMORY);
            status = QX_STATUS_OUT_OF_MEMORY;
        }
    }
    napi_value result, handle, status_value;
    if (napi_create_object(env, &result) != napi_ok ||
        napi_create_bigint_uint64(env, handle_value, &handle) != napi_ok ||
        napi_set_named_property(env, result, "handle", handle) != napi_ok ||
        napi_create_int32(env, (int32_t)status, &status_value) != napi_ok ||
        napi_set_named_property(env, result, "status", status_value) != napi_ok) {
        // JavaScript never saw the handle: nobody else would delete the engine.
        if (handle_value) delete_handle(handle_value);
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_INIT_RESULT);
    }
    return result;
}

napi_value node_delete(napi_env env, napi_callback_info info) {
    size_t argc = 1;
    napi_value argv[1];
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);
    uint64_t handle = 0;
    if (!read_handle(env, argv[0], &handle) || (handle != 0 && !delete_handle(handle)))
        return throw_status(env, QX_STATUS_INVALID_ARGUMENT, MSG_HANDLE);
    if (handle == 0) qx_vellith_delete(nullptr);
    return nullptr;
}

napi_value node_process(napi_env env, napi_callback_info info) {
    size_t argc = 2;
    napi_value argv[2];
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);
    engine_call call;
    if (!call.begin(env, argv[0], QX_STATUS_INVALID_ARGUMENT)) return nullptr;

    // The data pointer already starts at the view's first element, wherever
    // the view lies in its buffer.
    napi_typedarray_type type;
    size_t length = 0;
    void *data = nullptr;
    if (napi_get_typedarray_info(env, argv[1], &type, &length, &data, nullptr, nullptr) != napi_ok)
        return throw_status(env, QX_STATUS_INVALID_ARGUMENT, "Unable to get the input frame");
    if (type != napi_int16_array)
        return throw_status(env, QX_STATUS_INVALID_ARGUMENT,
                            "Invalid type of input pcm buffer. The input frame has to be 'Int16Array'");
    const int32_t frame_length = qx_vellith_frame_length();
    if (length != (size_t)frame_length) {
        char *message = static_cast<char *>(mem_alloc(FRAME_MESSAGE_SIZE));
        if (!message) return throw_status(env, QX_STATUS_OUT_OF_MEMORY, MSG_NO_MEMORY);
        snprintf(message, FRAME_MESSAGE_SIZE, "Invalid frame length of %lu. Expected %d.", (unsigned long)length,
                 frame_length);
        throw_status(env, QX_STATUS_INVALID_ARGUMENT, message);
        mem_free(message);
        return nullptr;
    }

    char *transcript = nullptr;
    int32_t num_words = 0;
    qx_vellith_word_t *words = nullptr;
    bool is_endpoint = false;
    qx_status_t status =
        qx_vellith_process(call.engine(), static_cast<const int16_t *>(data), &transcript, &num_words, &words,
                           &is_endpoint);
    napi_value result =
        node_transcript_result(env, status, transcript, num_words, words, is_endpoint, MSG_PROCESS_RESULT, false);
    qx_vellith_transcript_delete(transcript);
    qx_vellith_words_delete(num_words, words);
    return result;
}

napi_value node_flush(napi_env env, napi_callback_info info) {
    size_t argc = 1;
    napi_value argv[1];
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);
    engine_call call;
    if (!call.begin(env, argv[0], QX_STATUS_RUNTIME_ERROR)) return nullptr;

    char *transcript = nullptr;
    int32_t num_words = 0;
    qx_vellith_word_t *words = nullptr;
    qx_status_t status = qx_vellith_flush(call.engine(), &transcript, &num_words, &words);
    napi_value result =
        node_transcript_result(env, status, transcript, num_words, words, false, MSG_FLUSH_RESULT, true);
    qx_vellith_transcript_delete(transcript);
    qx_vellith_words_delete(num_words, words);
    return result;
}

napi_value node_version(napi_env env, napi_callback_info) {
    napi_value result;
    if (napi_create_string_utf8(env, qx_vellith_version(), NAPI_AUTO_LENGTH, &result) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);
    return result;
}

napi_value node_frame_length(napi_env env, napi_callback_info) {
    napi_value result;
    if (napi_create_int32(env, qx_vellith_frame_length(), &result) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);
    return result;
}

napi_value node_sample_rate(napi_env env, napi_callback_info) {
    napi_value result;
    if (napi_create_int32(env, qx_sample_rate(), &result) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);
    return result;
}

napi_value node_get_error_stack(napi_env env, napi_callback_info) {
    char **messages = nullptr;
    int32_t depth = 0;
    qx_status_t status = qx_get_error_stack(&messages, &depth);

    // Without messages (nothing failed on this thread since the last fetch)
    // the list is empty.
    const int32_t count = status == QX_STATUS_SUCCESS && messages ? depth : 0;
    napi_value result, stack;
    bool built = napi_create_object(env, &result) == napi_ok &&
                 set_int32(env, result, "status", (int32_t)status) && make_string_array(env, messages, count, &stack) &&
                 napi_set_named_property(env, result, "message_stack", stack) == napi_ok;
    qx_free_error_stack(messages);
    if (!built) return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ERROR_STACK_RESULT);
    return result;
}

napi_value node_list_hardware_devices(napi_env env, napi_callback_info) {
    char **names = nullptr;
    int32_t count = 0;
    qx_status_t status = qx_vellith_list_hardware_devices(&names, &count);
    bool listed = status == QX_STATUS_SUCCESS && names && count > 0;

    napi_value result, devices;
    bool built = napi_create_object(env, &result) == napi_ok &&
                 make_string_array(env, names, listed ? count : 0, &devices) &&
                 napi_set_named_property(env, result, "hardware_devices", devices) == napi_ok &&
                 set_int32(env, result, "status", (int32_t)status);
    qx_vellith_free_hardware_devices(names, count);
    if (!built) return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_DEVICES_RESULT);
    return result;
}

napi_value node_register(napi_env env, napi_value exports) {
    static const struct {
        const char *name;
        napi_callback method;
    } methods[] = {
        {"init", node_init},
        {"delete", node_delete},
        {"process", node_process},
        {"flush", node_flush},
        {"version", node_version},
        {"frame_length", node_frame_length},
        {"sample_rate", node_sample_rate},
        {"get_error_stack", node_get_error_stack},
        {"list_hardware_devices", node_list_hardware_devices},
    };
    for (const auto &m : methods) {
        napi_property_descriptor descriptor = {m.name, nullptr, m.method, nullptr, nullptr, nullptr, napi_default, nullptr};
        napi_define_properties(env, exports, 1, &descriptor);
    }
    // Without the hook this environment's engines live until delete.
    napi_add_env_cleanup_hook(env, free_environment_engines, env);
    return exports;
}

napi_module node_module = {
    1,                                // module version
    0,                                // flags
    "platform/node/qx_vellith_napi",  // file name
    node_register,
    "NODE_GYP_MODULE_NAME",
    nullptr,
    {nullptr, nullptr, nullptr, nullptr},
};

// Runs at load before the library's other initialisers. Outside a Node host
// napi_module_register is absent (its weak address is null) and nothing happens.
__attribute__((constructor(101))) void node_module_init(void) {
#ifdef _WIN32
    // Bound at first call; without a Node host the call does nothing.
    napi_module_register(&node_module);
#else
    if (napi_module_register) napi_module_register(&node_module);
#endif
}

}  // namespace
