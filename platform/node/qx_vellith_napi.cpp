// Node-API module: the same shared library is also a Node.js addon.
//
// Every Node-API function is referenced weakly, so C programs that never load
// Node still load the library (also with LD_BIND_NOW=1); inside a Node host the
// dynamic linker binds them to the executable's definitions and a load-time
// constructor registers the module. An engine is a BigInt handle on the
// JavaScript side, and every C result is copied into JavaScript values and
// freed before the method returns. The one state kept is the set of engines
// made and not yet deleted, so a stale or foreign handle is refused instead
// of dereferenced.
#define NAPI_VERSION 8
#include <node_api.h>

#include <stdint.h>
#include <stdio.h>

#include <mutex>
#include <new>
#include <unordered_set>

#include "engine/include/qx_vellith.h"
#include "engine/memory.h"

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
#endif  // Windows resolves them at first call (platform/windows)

namespace {

const char MSG_ARGUMENTS[] = "Unable to get input arguments";
const char MSG_NO_MEMORY[] = "Unable to allocate memory";
const char MSG_HANDLE[] = "Unable to get the address of the instance of Vellith properly";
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

// Engines made by init and not yet deleted, shared by every worker thread of
// the process. Deliberately never destroyed: workers may still call in while
// the process exits.
std::mutex &registry_mutex() {
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}
std::unordered_set<uintptr_t> &registry() {
    static auto *engines = new std::unordered_set<uintptr_t>;
    return *engines;
}

bool registry_add(qx_vellith_t *object) {
    std::lock_guard<std::mutex> lock(registry_mutex());
    try {
        return registry().insert(reinterpret_cast<uintptr_t>(object)).second;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool registry_contains(qx_vellith_t *object) {
    std::lock_guard<std::mutex> lock(registry_mutex());
    return registry().count(reinterpret_cast<uintptr_t>(object)) != 0;
}

// True when the engine was registered; it is no longer.
bool registry_remove(qx_vellith_t *object) {
    std::lock_guard<std::mutex> lock(registry_mutex());
    return registry().erase(reinterpret_cast<uintptr_t>(object)) != 0;
}

// A handle is accepted only as a BigInt that converts to uint64 losslessly and
// is 0n or an engine that init made and delete has not yet taken.
bool read_handle(napi_env env, napi_value value, qx_vellith_t **object) {
    uint64_t address = 0;
    bool lossless = false;
    if (napi_get_value_bigint_uint64(env, value, &address, &lossless) != napi_ok || !lossless) return false;
    *object = reinterpret_cast<qx_vellith_t *>(static_cast<uintptr_t>(address));
    return *object == nullptr || registry_contains(*object);
}

// Copies a JavaScript string into a zero-filled NUL-terminated buffer.
// Returns SUCCESS, OUT_OF_MEMORY or INVALID_ARGUMENT (not a string).
qx_status_t copy_string(napi_env env, napi_value value, char **out) {
    *out = nullptr;
    size_t length = 0;
    if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return QX_STATUS_INVALID_ARGUMENT;
    char *buffer = static_cast<char *>(mem_calloc(length + 1, 1));
    if (!buffer) return QX_STATUS_OUT_OF_MEMORY;
    size_t copied = 0;
    if (napi_get_value_string_utf8(env, value, buffer, length + 1, &copied) != napi_ok) {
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
    qx_status_t copied = copy_string(env, argv[0], &model_path);
    if (copied != QX_STATUS_SUCCESS)
        return throw_status(env, copied,
                            copied == QX_STATUS_OUT_OF_MEMORY ? MSG_NO_MEMORY : "Unable to get the path to the model file");
    copied = copy_string(env, argv[1], &device);
    if (copied != QX_STATUS_SUCCESS) {
        mem_free(model_path);
        return throw_status(env, copied, copied == QX_STATUS_OUT_OF_MEMORY ? MSG_NO_MEMORY : "Unable to get the Device");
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

    napi_value result, handle, status_value;
    if ((object && !registry_add(object)) || napi_create_object(env, &result) != napi_ok ||
        napi_create_bigint_uint64(env, (uint64_t)reinterpret_cast<uintptr_t>(object), &handle) != napi_ok ||
        napi_set_named_property(env, result, "handle", handle) != napi_ok ||
        napi_create_int32(env, (int32_t)status, &status_value) != napi_ok ||
        napi_set_named_property(env, result, "status", status_value) != napi_ok) {
        // JavaScript never saw the handle: nobody else could delete the engine.
        registry_remove(object);
        qx_vellith_delete(object);
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_INIT_RESULT);
    }
    return result;
}

napi_value node_delete(napi_env env, napi_callback_info info) {
    size_t argc = 1;
    napi_value argv[1];
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);
    qx_vellith_t *object = nullptr;
    if (!read_handle(env, argv[0], &object)) return throw_status(env, QX_STATUS_INVALID_ARGUMENT, MSG_HANDLE);
    // Only the caller that takes the engine out of the set deletes it.
    if (object && !registry_remove(object)) return throw_status(env, QX_STATUS_INVALID_ARGUMENT, MSG_HANDLE);
    qx_vellith_delete(object);
    return nullptr;
}

napi_value node_process(napi_env env, napi_callback_info info) {
    size_t argc = 2;
    napi_value argv[2];
    if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok)
        return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_ARGUMENTS);
    qx_vellith_t *object = nullptr;
    if (!read_handle(env, argv[0], &object)) return throw_status(env, QX_STATUS_INVALID_ARGUMENT, MSG_HANDLE);

    napi_typedarray_type type;
    size_t length = 0;
    void *data = nullptr;
    napi_value buffer;
    size_t byte_offset = 0;
    if (napi_get_typedarray_info(env, argv[1], &type, &length, &data, &buffer, &byte_offset) != napi_ok)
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
    if (byte_offset != 0) return throw_status(env, QX_STATUS_INVALID_ARGUMENT, "Invalid shape of input frame");

    char *transcript = nullptr;
    int32_t num_words = 0;
    qx_vellith_word_t *words = nullptr;
    bool is_endpoint = false;
    qx_status_t status =
        qx_vellith_process(object, static_cast<const int16_t *>(data), &transcript, &num_words, &words, &is_endpoint);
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
    qx_vellith_t *object = nullptr;
    if (!read_handle(env, argv[0], &object)) return throw_status(env, QX_STATUS_RUNTIME_ERROR, MSG_HANDLE);

    char *transcript = nullptr;
    int32_t num_words = 0;
    qx_vellith_word_t *words = nullptr;
    qx_status_t status = qx_vellith_flush(object, &transcript, &num_words, &words);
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

    napi_value result, stack;
    bool built = napi_create_object(env, &result) == napi_ok && set_int32(env, result, "status", (int32_t)status);
    if (built && status == QX_STATUS_SUCCESS)
        built = make_string_array(env, messages, messages ? depth : 0, &stack) &&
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
