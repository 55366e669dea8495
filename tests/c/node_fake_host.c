/* The Node binding inside a fake Node-API host.
 *
 * This program defines the Node-API functions itself, so the library's weak
 * references bind to them and its load-time constructor registers the module
 * here. It also defines the engine's exported functions, which take the place
 * of the library's own (ELF symbol interposition), so every result the binding
 * receives is counted. Each method then runs once normally, and once more for
 * every Node-API call it makes with exactly that call failing: it must throw
 * one error with the right code and message, return nothing, leave no engine
 * alive and free every engine result. The engine calls can also call back
 * into the binding while they run, which is what another thread's call
 * looks like to the binding's engine registry. */
#define _GNU_SOURCE /* strdup, strndup */
/* The header exposes the Node-API functions of the version chosen by this macro, so the macro must
   be defined before the include. */
#define NAPI_VERSION 8
#include <node/node_api.h>

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/include/qx_vellith.h"
#include "tests/c/c_check.h"

/* ---- JavaScript values ---------------------------------------------------- */

enum kind { K_UNDEFINED, K_NUMBER, K_INT32, K_BOOL, K_STRING, K_BIGINT, K_OBJECT, K_ARRAY, K_TYPEDARRAY };
/* A fake object holds at most this many properties; napi_set_named_property refuses one more with
   napi_object_expected. */
#define MAX_KEYS 8

/* One record serves every kind of value, and only the fields of its kind are used. Objects use
   keys/values, arrays use length/elements, and typed arrays use array_type, data, byte_offset and
   length. `next` links every value into g_values. */
struct napi_value__ {
    enum kind kind;
    double number;
    int32_t int32;
    bool boolean;
    char *text;
    uint64_t bigint;
    bool lossless;
    int num_keys;
    char *keys[MAX_KEYS];
    napi_value values[MAX_KEYS];
    uint32_t length;
    napi_value *elements;
    napi_typedarray_type array_type;
    void *data;
    size_t byte_offset;
    struct napi_value__ *next;
};
/* The binding only ever receives &g_env; napi_define_properties counts any other env as a bad
   call. */
struct napi_env__ { int unused; };
/* Filled by call_method with up to eight arguments; napi_get_cb_info copies them out. */
struct napi_callback_info__ {
    size_t argc;
    napi_value argv[8];
};

static struct napi_env__ g_env;
/* Newest value first. A napi_value held across free_values() points to freed memory. */
static napi_value g_values; /* every value, freed after each call */

/* calloc leaves every pointer null and num_keys at zero, so free_values can free text, elements
   and data whatever the kind. */
static napi_value new_value(enum kind kind) {
    napi_value v = calloc(1, sizeof *v);
    if (!v) abort();
    v->kind = kind;
    v->next = g_values;
    g_values = v;
    return v;
}

/* Array elements are only pointers to values that are already on the list, so each value is freed
   once, by its own list entry. */
static void free_values(void) {
    while (g_values) {
        napi_value v = g_values;
        g_values = v->next;
        for (int i = 0; i < v->num_keys; i++) free(v->keys[i]);
        free(v->text);
        free(v->elements);
        free(v->data);
        free(v);
    }
}

static napi_value js_string(const char *s) {
    napi_value v = new_value(K_STRING);
    v->text = strdup(s);
    return v;
}
static napi_value js_number(double d) {
    napi_value v = new_value(K_NUMBER);
    v->number = d;
    return v;
}
static napi_value js_bool(bool b) {
    napi_value v = new_value(K_BOOL);
    v->boolean = b;
    return v;
}
static napi_value js_bigint(uint64_t value, bool lossless) {
    napi_value v = new_value(K_BIGINT);
    v->bigint = value;
    v->lossless = lossless;
    return v;
}
/* Allocates length + 1 slots of 8 bytes, room for any element type plus an offset. For 512 int16
   samples the view needs 1024 bytes and gets 4104, so an offset of 2 still stays inside. */
static napi_value js_typed_array(napi_typedarray_type type, uint32_t length, size_t byte_offset) {
    napi_value v = new_value(K_TYPEDARRAY);
    v->array_type = type;
    v->length = length;
    v->byte_offset = byte_offset;
    v->data = calloc((size_t)length + 1, 8);
    return v;
}

/* Returns NULL for a missing key or a value that is not an object, and the is_* checks below
   accept NULL, so checks can chain lookups freely. */
static napi_value property(napi_value object, const char *key) {
    if (!object || object->kind != K_OBJECT) return NULL;
    for (int i = 0; i < object->num_keys; i++)
        if (strcmp(object->keys[i], key) == 0) return object->values[i];
    return NULL;
}

/* Keys of `object` in insertion order, comma separated. */
static const char *key_list(napi_value object) {
    /* The text sits in one static buffer that each call overwrites, so a caller must use it before
       the next call. */
    static char text[256];
    text[0] = '\0';
    if (!object || object->kind != K_OBJECT) return "(not an object)";
    for (int i = 0; i < object->num_keys; i++) {
        if (i) strcat(text, ",");
        strcat(text, object->keys[i]);
    }
    return text;
}

/* These checks insist on the exact kind, so a value made by napi_create_double never passes as an
   int32 and the reverse also fails. */
static bool is_int32(napi_value v, int32_t expected) { return v && v->kind == K_INT32 && v->int32 == expected; }
static bool is_number(napi_value v, double expected) { return v && v->kind == K_NUMBER && v->number == expected; }
static bool is_string(napi_value v, const char *expected) {
    return v && v->kind == K_STRING && strcmp(v->text, expected) == 0;
}

/* ---- Node-API with failure injection -------------------------------------- */

static int g_calls;          /* Node-API calls made in this run */
static int g_fail_at;        /* the call that fails (1-based); 0: none */
static const char *g_failed; /* name of the call that failed */
static int g_failed_ordinal; /* how many calls of that name, including it */
static const char *g_names[32];
static int g_name_counts[32];
static int g_num_names;

static int g_throws;
static char g_thrown_code[64];
static char g_thrown_message[256];

/* Counts calls per name and in total, and reports failure only on the g_fail_at-th call overall.
   With calls A, B, B and g_fail_at 3, the second B fails and g_failed_ordinal is 2. The recorded
   name is the literal pointer given by FAIL_POINT. */
static bool fail_here(const char *name) {
    int slot = 0;
    while (slot < g_num_names && strcmp(g_names[slot], name) != 0) slot++;
    if (slot == g_num_names) {
        g_names[g_num_names++] = name;
        g_name_counts[slot] = 0;
    }
    g_name_counts[slot]++;
    /* g_calls is at least 1 after the increment, so a g_fail_at of 0 never matches; such a run
       only counts calls. */
    if (++g_calls != g_fail_at) return false;
    g_failed = name;
    g_failed_ordinal = g_name_counts[slot];
    return true;
}

/* Frees every value of the previous run first, so no result from an earlier call may be read after
   this. */
static void reset_run(int fail_at) {
    free_values();
    g_calls = 0;
    g_fail_at = fail_at;
    g_failed = NULL;
    g_failed_ordinal = 0;
    g_num_names = 0;
    g_throws = 0;
    g_thrown_code[0] = g_thrown_message[0] = '\0';
}

/* The fake returns before touching any output argument, so a failed call leaves the binding's
   variables as they were. */
#define FAIL_POINT(name) \
    if (fail_here(name)) return napi_generic_failure

static napi_module *g_module;
static int g_registrations;

/* Registration is counted so main can demand exactly one, made before main ran. */
void napi_module_register(napi_module *mod) {
    g_module = mod;
    g_registrations++;
}

#define MAX_METHODS 16
/* Filled in definition order, which main compares against the expected list of method names. */
static struct {
    char name[64];
    napi_callback method;
    bool plain;
} g_methods[MAX_METHODS];
static int g_num_methods;
static int g_define_calls_bad;

napi_status napi_define_properties(napi_env env, napi_value object, size_t count,
                                   const napi_property_descriptor *properties) {
    FAIL_POINT("napi_define_properties");
    (void)object;
    /* Each napi_define_properties call must define exactly one property on g_env; main demands
       zero bad calls. */
    if (env != &g_env || count != 1) g_define_calls_bad++;
    for (size_t i = 0; i < count && g_num_methods < MAX_METHODS; i++) {
        const napi_property_descriptor *p = &properties[i];
        snprintf(g_methods[g_num_methods].name, sizeof g_methods[0].name, "%s", p->utf8name ? p->utf8name : "?");
        g_methods[g_num_methods].method = p->method;
        /* `plain` is true only for a descriptor that sets utf8name and method and nothing else,
           with default attributes. */
        g_methods[g_num_methods].plain = p->name == NULL && p->getter == NULL && p->setter == NULL &&
                                         p->value == NULL && p->attributes == napi_default && p->data == NULL;
        g_num_methods++;
    }
    return napi_ok;
}

napi_status napi_get_cb_info(napi_env env, napi_callback_info info, size_t *argc, napi_value *argv,
                             napi_value *this_arg, void **data) {
    FAIL_POINT("napi_get_cb_info");
    (void)env;
    /* Slots past the arguments supplied are filled with undefined values up to the caller's
       capacity, and *argc then reports how many were really supplied. */
    for (size_t i = 0; i < *argc; i++) argv[i] = i < info->argc ? info->argv[i] : new_value(K_UNDEFINED);
    *argc = info->argc;
    if (this_arg) *this_arg = new_value(K_UNDEFINED);
    if (data) *data = NULL;
    return napi_ok;
}

napi_status napi_get_value_string_utf8(napi_env env, napi_value value, char *buf, size_t size, size_t *result) {
    FAIL_POINT("napi_get_value_string_utf8");
    (void)env;
    /* A wrong kind is reported as napi_string_expected. Either way the call already counted toward
       failure injection. */
    if (value->kind != K_STRING) return napi_string_expected;
    size_t length = strlen(value->text);
    /* With no buffer, the full length is returned so the caller can size one. */
    if (!buf) {
        *result = length;
        return napi_ok;
    }
    /* Copies at most size - 1 bytes and always terminates the copy. "cpu:2" into size 4 gives
       "cpu" with *result 3, and size 0 writes nothing and reports 0. */
    size_t n = size ? (length < size - 1 ? length : size - 1) : 0;
    if (size) {
        memcpy(buf, value->text, n);
        buf[n] = '\0';
    }
    if (result) *result = n;
    return napi_ok;
}

napi_status napi_get_value_double(napi_env env, napi_value value, double *result) {
    FAIL_POINT("napi_get_value_double");
    (void)env;
    /* Both number kinds are accepted, and an int32 is widened to double. */
    if (value->kind != K_NUMBER && value->kind != K_INT32) return napi_number_expected;
    *result = value->kind == K_NUMBER ? value->number : value->int32;
    return napi_ok;
}

napi_status napi_get_value_bool(napi_env env, napi_value value, bool *result) {
    FAIL_POINT("napi_get_value_bool");
    (void)env;
    if (value->kind != K_BOOL) return napi_boolean_expected;
    *result = value->boolean;
    return napi_ok;
}

napi_status napi_get_value_bigint_uint64(napi_env env, napi_value value, uint64_t *result, bool *lossless) {
    FAIL_POINT("napi_get_value_bigint_uint64");
    (void)env;
    if (value->kind != K_BIGINT) return napi_bigint_expected;
    *result = value->bigint;
    *lossless = value->lossless;
    return napi_ok;
}

napi_status napi_get_typedarray_info(napi_env env, napi_value value, napi_typedarray_type *type, size_t *length,
                                     void **data, napi_value *arraybuffer, size_t *byte_offset) {
    FAIL_POINT("napi_get_typedarray_info");
    (void)env;
    if (value->kind != K_TYPEDARRAY) return napi_invalid_arg;
    if (type) *type = value->array_type;
    if (length) *length = value->length;
    /* The pointer is the view's first element, not the buffer start. check_offset_view relies on
       this. */
    if (data) *data = (char *)value->data + value->byte_offset;
    if (arraybuffer) *arraybuffer = new_value(K_OBJECT);
    if (byte_offset) *byte_offset = value->byte_offset;
    return napi_ok;
}

napi_status napi_create_object(napi_env env, napi_value *result) {
    FAIL_POINT("napi_create_object");
    (void)env;
    *result = new_value(K_OBJECT);
    return napi_ok;
}

napi_status napi_create_bigint_uint64(napi_env env, uint64_t value, napi_value *result) {
    FAIL_POINT("napi_create_bigint_uint64");
    (void)env;
    *result = js_bigint(value, true);
    return napi_ok;
}

napi_status napi_create_int32(napi_env env, int32_t value, napi_value *result) {
    FAIL_POINT("napi_create_int32");
    (void)env;
    *result = new_value(K_INT32);
    (*result)->int32 = value;
    return napi_ok;
}

napi_status napi_create_double(napi_env env, double value, napi_value *result) {
    FAIL_POINT("napi_create_double");
    (void)env;
    *result = js_number(value);
    return napi_ok;
}

napi_status napi_create_string_utf8(napi_env env, const char *str, size_t length, napi_value *result) {
    FAIL_POINT("napi_create_string_utf8");
    (void)env;
    if (!str) return napi_invalid_arg;
    *result = new_value(K_STRING);
    (*result)->text = length == NAPI_AUTO_LENGTH ? strdup(str) : strndup(str, length);
    return napi_ok;
}

napi_status napi_create_array_with_length(napi_env env, size_t length, napi_value *result) {
    FAIL_POINT("napi_create_array_with_length");
    (void)env;
    /* Lengths above 1000 are refused. One extra slot keeps the allocation non-empty when the
       length is 0. */
    if (length > 1000) return napi_invalid_arg;
    *result = new_value(K_ARRAY);
    (*result)->length = (uint32_t)length;
    (*result)->elements = calloc(length + 1, sizeof(napi_value));
    return napi_ok;
}

napi_status napi_set_named_property(napi_env env, napi_value object, const char *key, napi_value value) {
    FAIL_POINT("napi_set_named_property");
    (void)env;
    /* Keys are stored in the order they are set, and key_list compares that exact order. */
    if (object->kind != K_OBJECT || object->num_keys == MAX_KEYS) return napi_object_expected;
    for (int i = 0; i < object->num_keys; i++)
        if (strcmp(object->keys[i], key) == 0) return napi_generic_failure; /* each key is set once */
    object->keys[object->num_keys] = strdup(key);
    object->values[object->num_keys++] = value;
    return napi_ok;
}

napi_status napi_set_element(napi_env env, napi_value array, uint32_t index, napi_value value) {
    FAIL_POINT("napi_set_element");
    (void)env;
    /* An index at or past the array's length fails with napi_array_expected instead of growing the
       array. */
    if (array->kind != K_ARRAY || index >= array->length) return napi_array_expected;
    array->elements[index] = value;
    return napi_ok;
}

/* The environment's cleanup hook, run by end_environment(). */
static napi_cleanup_hook g_cleanup_hook;
static void *g_cleanup_arg;
static int g_cleanup_hooks;

/* Only the latest hook and argument are kept. The count lets check_environment_end demand that
   exactly one was added over the whole program. */
napi_status napi_add_env_cleanup_hook(napi_env env, napi_cleanup_hook fun, void *arg) {
    FAIL_POINT("napi_add_env_cleanup_hook");
    (void)env;
    g_cleanup_hook = fun;
    g_cleanup_arg = arg;
    g_cleanup_hooks++;
    return napi_ok;
}

/* Throwing is not a fail point, so it never fails and is not counted in g_calls. It keeps only the
   last code and message, and g_throws tells how many were thrown. */
napi_status napi_throw_error(napi_env env, const char *code, const char *msg) {
    (void)env;
    g_throws++;
    snprintf(g_thrown_code, sizeof g_thrown_code, "%s", code ? code : "(null)");
    snprintf(g_thrown_message, sizeof g_thrown_message, "%s", msg ? msg : "(null)");
    return napi_ok;
}

/* ---- The engine, as the binding sees it ----------------------------------- */

static int g_live_engines;
/* An engine made through the binding's init, used by the process and flush
 * cases: the binding refuses handles it did not hand out. */
static uint64_t g_engine_handle;
/* The kept engine's address, which verify_transcript_result expects the binding to pass for
   g_engine_handle. */
static qx_vellith_t *g_engine;
static qx_vellith_t *g_last_made; /* the engine of the latest successful init */
/* When set, every init hands out this same address (and delete keeps it),
 * as an allocator that reuses a freed block would. */
static qx_vellith_t *g_fixed_address;
/* Runs inside process and flush, while the binding has the engine out. */
static void (*g_during_call)(void);
/* Engines expected alive between checks; every leak check compares g_live_engines against this
   count. */
static int g_kept_engines;
static int g_live_results; /* transcripts, word arrays, message stacks, device lists */
/* Every fake engine call returns this status, and the error stack and device listing return it
   too. */
static qx_status_t g_engine_status;

/* The arguments of the latest init, so verify_init can check that each reached the engine
   unchanged. */
static struct {
    int calls;
    char model_path[64];
    char device[64];
    float endpoint_duration_sec;
    bool punctuation, normalization;
} g_init;
static const int16_t *g_pcm_seen;
static qx_vellith_t *g_object_seen;

/* Records the arguments first, so a failing status still lets verify_init check them. *object is
   cleared before the status is tested, so a failed init hands out null. */
qx_status_t qx_vellith_init(const char *model_path, const char *device, float endpoint_duration_sec,
                            bool enable_automatic_punctuation, bool enable_text_normalization,
                            qx_vellith_t **object) {
    g_init.calls++;
    snprintf(g_init.model_path, sizeof g_init.model_path, "%s", model_path);
    snprintf(g_init.device, sizeof g_init.device, "%s", device);
    g_init.endpoint_duration_sec = endpoint_duration_sec;
    g_init.punctuation = enable_automatic_punctuation;
    g_init.normalization = enable_text_normalization;
    *object = NULL;
    if (g_engine_status != QX_STATUS_SUCCESS) return g_engine_status;
    *object = g_fixed_address ? g_fixed_address : malloc(64);
    g_last_made = *object;
    g_live_engines++;
    return QX_STATUS_SUCCESS;
}

/* Records even a null object, which lets verify_delete tell a null delete from no call at all. The
   shared block is static and never freed, but it still counts as one engine fewer. */
void qx_vellith_delete(qx_vellith_t *object) {
    g_object_seen = object;
    if (!object) return;
    if (object != g_fixed_address) free(object);
    g_live_engines--;
}

/* Results are handed out also with a failing status: the binding must ignore
 * them in the result object and still free them. */
static void make_results(char **transcript, int32_t *num_words, qx_vellith_word_t **words) {
    *transcript = strdup("hello world");
    *words = calloc(2, sizeof **words);
    (*words)[0] = (qx_vellith_word_t){strdup("hello"), 0.25f, 0.5f, 0.875f};
    (*words)[1] = (qx_vellith_word_t){NULL, 0.1f, 1.0f, 0.3f};
    *num_words = 2;
    /* Two results per call, the transcript and the word array, each released by its own delete
       function. */
    g_live_results += 2;
}

/* Records the engine and frame pointers so the checks can prove the binding passed its engine and
   the caller's frame itself. g_during_call runs before any result exists, while the binding still
   holds the engine. */
qx_status_t qx_vellith_process(qx_vellith_t *object, const int16_t *pcm, char **transcript, int32_t *num_words,
                               qx_vellith_word_t **words, bool *is_endpoint) {
    g_object_seen = object;
    g_pcm_seen = pcm;
    if (g_during_call) g_during_call();
    make_results(transcript, num_words, words);
    *is_endpoint = true;
    /* Results are handed out before the status is returned, so a failing call still leaves results
       for the binding to free. */
    return g_engine_status;
}

qx_status_t qx_vellith_flush(qx_vellith_t *object, char **transcript, int32_t *num_words,
                             qx_vellith_word_t **words) {
    g_object_seen = object;
    if (g_during_call) g_during_call();
    make_results(transcript, num_words, words);
    return g_engine_status;
}

/* A null transcript is ignored without changing the count. */
void qx_vellith_transcript_delete(char *transcript) {
    if (!transcript) return;
    free(transcript);
    g_live_results--;
}

void qx_vellith_words_delete(int32_t num_words, qx_vellith_word_t *words) {
    if (!words) return;
    for (int32_t i = 0; i < num_words; i++) free(words[i].word);
    free(words);
    g_live_results--;
}

qx_status_t qx_get_error_stack(char ***message_stack, int32_t *depth) {
    /* Three slots for two messages: the zeroed third slot ends the list for qx_free_error_stack,
       which stops at null rather than at the depth. */
    char **messages = calloc(3, sizeof *messages);
    messages[0] = strdup("inner cause");
    messages[1] = strdup("outer call");
    *message_stack = messages;
    *depth = 2;
    g_live_results++;
    return g_engine_status;
}

void qx_free_error_stack(char **message_stack) {
    if (!message_stack) return;
    for (int i = 0; message_stack[i]; i++) free(message_stack[i]);
    free(message_stack);
    g_live_results--;
}

/* The whole list counts as one result, released by qx_vellith_free_hardware_devices. */
qx_status_t qx_vellith_list_hardware_devices(char ***names, int32_t *count) {
    *names = calloc(2, sizeof **names);
    (*names)[0] = strdup("cpu:[0-3] - CPU (4 threads)");
    (*names)[1] = strdup("gpu:0 - Test Adapter");
    *count = 2;
    g_live_results++;
    return g_engine_status;
}

void qx_vellith_free_hardware_devices(char **names, int32_t count) {
    if (!names) return;
    /* Frees by the count given, not by a terminator. */
    for (int32_t i = 0; i < count; i++) free(names[i]);
    free(names);
    g_live_results--;
}

/* ---- Calling methods ------------------------------------------------------- */

static napi_value call_method(const char *name, int argc, ...) {
    /* The last method with a matching name wins. An unknown name ends the program, since no later
       check could run without the method. */
    napi_callback method = NULL;
    for (int i = 0; i < g_num_methods; i++)
        if (strcmp(g_methods[i].name, name) == 0) method = g_methods[i].method;
    if (!method) {
        fprintf(stderr, "no method %s\n", name);
        exit(1);
    }
    struct napi_callback_info__ info = {0};
    va_list args;
    va_start(args, argc);
    for (int i = 0; i < argc; i++) info.argv[i] = va_arg(args, napi_value);
    va_end(args);
    info.argc = (size_t)argc;
    /* Passes &g_env, the env napi_define_properties expects. */
    return method(&g_env, &info);
}

/* A case: how to call the method, what a successful call returns, and which
 * error each failing Node-API call must turn into. */
struct expected_error {
    const char *code;
    const char *message;
};
struct method_case {
    const char *name;
    /* Status that every fake engine call returns during this case. */
    qx_status_t engine_status;
    napi_value (*run)(void);
    void (*verify)(napi_value result);
    /* Maps the name and ordinal of the failed Node-API call to the code and message the binding
       must throw. */
    struct expected_error (*on_failure)(const char *failed, int ordinal);
};

static const char ARGS[] = "Unable to get input arguments";
static const char HANDLE[] = "Unable to get the address of the instance of Vellith properly";

/* 0.75 is exact in float, so verify_init can compare the received duration with 0.75f exactly. The
   two flags differ so a swap between them would show. */
static napi_value run_init(void) {
    return call_method("init", 5, js_string("models/en.qx"), js_string("cpu:2"), js_number(0.75), js_bool(false),
                       js_bool(true));
}

static void verify_init(napi_value r) {
    CHECK(strcmp(key_list(r), "handle,status") == 0, "keys %s", key_list(r));
    napi_value handle = property(r, "handle");
    CHECK(handle && handle->kind == K_BIGINT, "handle not a BigInt");
    CHECK(strcmp(g_init.model_path, "models/en.qx") == 0 && strcmp(g_init.device, "cpu:2") == 0,
          "strings %s %s", g_init.model_path, g_init.device);
    CHECK(g_init.endpoint_duration_sec == 0.75f && !g_init.punctuation && g_init.normalization, "options");
    CHECK(is_int32(property(r, "status"), (int32_t)g_engine_status), "status");
    if (g_engine_status != QX_STATUS_SUCCESS) {
        /* When init fails, the handle must be the BigInt zero. */
        CHECK(handle && handle->bigint == 0, "failed init hands out a handle");
        return;
    }
    /* A successful init leaves exactly one engine more than the kept ones, behind a non-zero
       handle. */
    CHECK(g_live_engines == g_kept_engines + 1 && handle && handle->bigint != 0, "no engine behind the handle");
    if (!handle) return;
    /* The handle deletes exactly that engine. */
    qx_vellith_t *made = g_last_made;
    /* Deleting through a fresh BigInt of the same value checks that the handle value alone finds
       the engine. It also restores the live count before run_case's leak check. */
    napi_value same = js_bigint(handle->bigint, true);
    CHECK(call_method("delete", 1, same) == NULL && g_throws == 0, "delete threw %s", g_thrown_message);
    CHECK(g_live_engines == g_kept_engines && g_object_seen == made, "delete missed the engine");
}

static struct expected_error init_failure(const char *failed, int ordinal) {
    if (strcmp(failed, "napi_get_cb_info") == 0) return (struct expected_error){"RUNTIME_ERROR", ARGS};
    /* The first two string reads count as the model path and later ones as the device. */
    if (strcmp(failed, "napi_get_value_string_utf8") == 0)
        return (struct expected_error){"INVALID_ARGUMENT", ordinal <= 2 ? "Unable to get the path to the model file"
                                                                        : "Unable to get the Device"};
    if (strcmp(failed, "napi_get_value_double") == 0)
        return (struct expected_error){"INVALID_ARGUMENT", "Unable to get 'endpoint_duration_sec'"};
    if (strcmp(failed, "napi_get_value_bool") == 0)
        return (struct expected_error){"INVALID_ARGUMENT", ordinal == 1 ? "Unable to get 'enable_automatic_punctuation'"
                                                                        : "Unable to get 'enable_text_normalization'"};
    /* Any other failing call, such as creating the result object, maps to the allocation message. */
    return (struct expected_error){"RUNTIME_ERROR", "Unable to allocate memory for the constructed instance of Vellith"};
}

/* Kept so verify_process can compare the frame's data pointer with what the engine got. */
static napi_value g_frame;
static napi_value run_process(void) {
    g_frame = js_typed_array(napi_int16_array, 512, 0);
    return call_method("process", 2, js_bigint(g_engine_handle, true), g_frame);
}

static void check_words(napi_value words) {
    CHECK(words && words->kind == K_ARRAY && words->length == 2, "words array");
    /* Stops before reading elements when the array is missing or has the wrong length. */
    if (!words || words->kind != K_ARRAY || words->length != 2) return;
    napi_value w0 = words->elements[0], w1 = words->elements[1];
    CHECK(strcmp(key_list(w0), "word,start_sec,end_sec,confidence") == 0, "word keys %s", key_list(w0));
    /* 0.25, 0.5 and 0.875 are exact in float, so these compare directly. 0.1f and 0.3f are not, so
       the second word is compared with the floats widened. */
    CHECK(is_string(property(w0, "word"), "hello") && is_number(property(w0, "start_sec"), 0.25) &&
              is_number(property(w0, "end_sec"), 0.5) && is_number(property(w0, "confidence"), 0.875),
          "first word");
    /* A null word is "", and times are the 32-bit floats widened. */
    CHECK(is_string(property(w1, "word"), "") && is_number(property(w1, "start_sec"), (double)0.1f) &&
              is_number(property(w1, "confidence"), (double)0.3f),
          "second word");
}

static void verify_transcript_result(napi_value r, bool with_endpoint) {
    /* The expected key order of the result object; only process adds is_endpoint. */
    const char *keys = with_endpoint ? "transcript,status,is_endpoint,num_words,words" : "transcript,status,num_words,words";
    CHECK(strcmp(key_list(r), keys) == 0, "keys %s", key_list(r));
    CHECK(g_object_seen == g_engine, "engine pointer %p", (void *)g_object_seen);
    CHECK(is_int32(property(r, "status"), (int32_t)g_engine_status), "status");
    if (g_engine_status == QX_STATUS_SUCCESS) {
        CHECK(is_string(property(r, "transcript"), "hello world"), "transcript");
        /* is_endpoint must arrive as the int32 1, not as a boolean. */
        CHECK(!with_endpoint || is_int32(property(r, "is_endpoint"), 1), "is_endpoint");
        CHECK(is_int32(property(r, "num_words"), 2), "num_words");
        check_words(property(r, "words"));
    } else {
        /* A failed status must hide the results the engine still handed out: an empty transcript,
           zero words, an empty array. */
        napi_value words = property(r, "words");
        CHECK(is_string(property(r, "transcript"), ""), "transcript of a failed call");
        CHECK(!with_endpoint || is_int32(property(r, "is_endpoint"), 0), "is_endpoint of a failed call");
        CHECK(is_int32(property(r, "num_words"), 0), "num_words of a failed call");
        CHECK(words && words->kind == K_ARRAY && words->length == 0, "words of a failed call");
    }
}

static void verify_process(napi_value r) {
    /* Pointer equality proves the samples were not copied. */
    CHECK(g_pcm_seen == g_frame->data, "the frame was not passed in place");
    verify_transcript_result(r, true);
}

static struct expected_error process_failure(const char *failed, int ordinal) {
    (void)ordinal;
    if (strcmp(failed, "napi_get_cb_info") == 0) return (struct expected_error){"RUNTIME_ERROR", ARGS};
    /* The handle and frame reads map to INVALID_ARGUMENT, and every other failing call maps to the
       result-allocation error. */
    if (strcmp(failed, "napi_get_value_bigint_uint64") == 0) return (struct expected_error){"INVALID_ARGUMENT", HANDLE};
    if (strcmp(failed, "napi_get_typedarray_info") == 0)
        return (struct expected_error){"INVALID_ARGUMENT", "Unable to get the input frame"};
    return (struct expected_error){"RUNTIME_ERROR", "Unable to allocate memory for the process result"};
}

static napi_value run_flush(void) { return call_method("flush", 1, js_bigint(g_engine_handle, true)); }
static void verify_flush(napi_value r) { verify_transcript_result(r, false); }

static struct expected_error flush_failure(const char *failed, int ordinal) {
    (void)ordinal;
    if (strcmp(failed, "napi_get_cb_info") == 0) return (struct expected_error){"RUNTIME_ERROR", ARGS};
    /* Unlike process, a failed handle read in flush maps to RUNTIME_ERROR. */
    if (strcmp(failed, "napi_get_value_bigint_uint64") == 0) return (struct expected_error){"RUNTIME_ERROR", HANDLE};
    return (struct expected_error){"RUNTIME_ERROR", "Unable to allocate memory for the flush result"};
}

static napi_value run_error_stack(void) { return call_method("get_error_stack", 0); }

static void verify_error_stack(napi_value r) {
    CHECK(is_int32(property(r, "status"), (int32_t)g_engine_status), "status");
    CHECK(strcmp(key_list(r), "status,message_stack") == 0, "keys %s", key_list(r));
    napi_value stack = property(r, "message_stack");
    /* A failing status gives an empty message list, even though the engine handed out two
       messages. */
    if (g_engine_status != QX_STATUS_SUCCESS) {
        CHECK(stack && stack->kind == K_ARRAY && stack->length == 0, "no messages: an empty list");
        return;
    }
    CHECK(stack && stack->kind == K_ARRAY && stack->length == 2 && is_string(stack->elements[0], "inner cause") &&
              is_string(stack->elements[1], "outer call"),
          "messages in the engine's order");
}

/* Whichever Node-API call fails, the same error is expected. */
static struct expected_error error_stack_failure(const char *failed, int ordinal) {
    (void)failed, (void)ordinal;
    return (struct expected_error){"RUNTIME_ERROR", "Unable to allocate memory for error object"};
}

static napi_value run_devices(void) { return call_method("list_hardware_devices", 0); }

static void verify_devices(napi_value r) {
    CHECK(strcmp(key_list(r), "hardware_devices,status") == 0, "keys %s", key_list(r));
    CHECK(is_int32(property(r, "status"), (int32_t)g_engine_status), "status");
    napi_value list = property(r, "hardware_devices");
    if (g_engine_status == QX_STATUS_SUCCESS)
        CHECK(list && list->kind == K_ARRAY && list->length == 2 &&
                  is_string(list->elements[0], "cpu:[0-3] - CPU (4 threads)") &&
                  is_string(list->elements[1], "gpu:0 - Test Adapter"),
              "device names");
    else
        CHECK(list && list->kind == K_ARRAY && list->length == 0, "a failed listing gives an empty list");
}

static struct expected_error devices_failure(const char *failed, int ordinal) {
    (void)failed, (void)ordinal;
    return (struct expected_error){"RUNTIME_ERROR", "Unable to allocate memory for the constructed return value"};
}

/* The zero handle reaches qx_vellith_delete with a null engine. verify_delete sees null instead of
   reset_engine's marker, which shows the call was made. */
static napi_value run_delete(void) { return call_method("delete", 1, js_bigint(0, true)); }
static void verify_delete(napi_value r) {
    CHECK(r == NULL && g_object_seen == NULL, "delete of the null handle");
}
static struct expected_error delete_failure(const char *failed, int ordinal) {
    (void)ordinal;
    if (strcmp(failed, "napi_get_cb_info") == 0) return (struct expected_error){"RUNTIME_ERROR", ARGS};
    /* Any failing call other than reading the arguments maps to the handle error. */
    return (struct expected_error){"INVALID_ARGUMENT", HANDLE};
}

static napi_value run_version(void) { return call_method("version", 0); }
static void verify_version(napi_value r) { CHECK(is_string(r, "4.1.0"), "version"); }
static napi_value run_frame_length(void) { return call_method("frame_length", 0); }
static void verify_frame_length(napi_value r) { CHECK(is_int32(r, 512), "frame_length"); }
static napi_value run_sample_rate(void) { return call_method("sample_rate", 0); }
static void verify_sample_rate(napi_value r) { CHECK(is_int32(r, 16000), "sample_rate"); }
/* version, frame_length and sample_rate share this mapping: any failure throws the argument error. */
static struct expected_error info_failure(const char *failed, int ordinal) {
    (void)failed, (void)ordinal;
    return (struct expected_error){"RUNTIME_ERROR", ARGS};
}

/* Process and flush use g_engine_handle, so main opens the kept engine before running these cases. */
static const struct method_case CASES[] = {
    {"init", QX_STATUS_SUCCESS, run_init, verify_init, init_failure},
    {"init, engine fails", QX_STATUS_IO_ERROR, run_init, verify_init, init_failure},
    {"process", QX_STATUS_SUCCESS, run_process, verify_process, process_failure},
    {"process, engine fails", QX_STATUS_RUNTIME_ERROR, run_process, verify_process, process_failure},
    {"flush", QX_STATUS_SUCCESS, run_flush, verify_flush, flush_failure},
    {"flush, engine fails", QX_STATUS_INVALID_STATE, run_flush, verify_flush, flush_failure},
    {"get_error_stack", QX_STATUS_SUCCESS, run_error_stack, verify_error_stack, error_stack_failure},
    {"get_error_stack, engine fails", QX_STATUS_INVALID_STATE, run_error_stack, verify_error_stack,
     error_stack_failure},
    {"list_hardware_devices", QX_STATUS_SUCCESS, run_devices, verify_devices, devices_failure},
    {"list_hardware_devices, engine fails", QX_STATUS_RUNTIME_ERROR, run_devices, verify_devices, devices_failure},
    {"delete", QX_STATUS_SUCCESS, run_delete, verify_delete, delete_failure},
    {"version", QX_STATUS_SUCCESS, run_version, verify_version, info_failure},
    {"frame_length", QX_STATUS_SUCCESS, run_frame_length, verify_frame_length, info_failure},
    {"sample_rate", QX_STATUS_SUCCESS, run_sample_rate, verify_sample_rate, info_failure},
};

/* g_object_seen is set to a marker address that no engine call passes, so "no engine call
   happened" stays distinct from a null delete. */
static void reset_engine(qx_status_t status) {
    g_engine_status = status;
    memset(&g_init, 0, sizeof g_init);
    g_pcm_seen = NULL;
    g_object_seen = (qx_vellith_t *)(uintptr_t)0xdead;
}

/* A clean run counts the Node-API calls the method makes. Then one rerun per call k fails exactly
   that k-th call: a clean run of 6 calls gives reruns k = 1 to 6. Each rerun must return NULL
   after one throw with the mapped code and message, and leave no results or extra engines. */
static void run_case(const struct method_case *c) {
    reset_run(0);
    reset_engine(c->engine_status);
    napi_value result = c->run();
    /* Each failing rerun repeats the clean run's calls up to call k, so the count found here
       covers every call that can fail. */
    int total = g_calls;
    CHECK(g_throws == 0, "%s: threw %s %s", c->name, g_thrown_code, g_thrown_message);
    c->verify(result);
    CHECK(g_live_results == 0 && g_live_engines == g_kept_engines, "%s: %d results, %d engines left", c->name,
          g_live_results, g_live_engines);

    for (int k = 1; k <= total; k++) {
        reset_run(k);
        reset_engine(c->engine_status);
        result = c->run();
        struct expected_error e = c->on_failure(g_failed, g_failed_ordinal);
        CHECK(result == NULL && g_throws == 1, "%s, %s #%d failing: returned %p after %d throws", c->name, g_failed,
              g_failed_ordinal, (void *)result, g_throws);
        CHECK(strcmp(g_thrown_code, e.code) == 0 && strcmp(g_thrown_message, e.message) == 0,
              "%s, %s #%d failing: threw %s \"%s\", expected %s \"%s\"", c->name, g_failed, g_failed_ordinal,
              g_thrown_code, g_thrown_message, e.code, e.message);
        CHECK(g_live_results == 0 && g_live_engines == g_kept_engines, "%s, %s #%d failing: %d results, %d engines left",
              c->name, g_failed, g_failed_ordinal, g_live_results, g_live_engines);
    }
}

/* Bad frames and handles stop the call before the engine is reached. */
static void check_rejected_arguments(void) {
    static const struct {
        const char *name;
        napi_typedarray_type type;
        uint32_t length;
        const char *message;
    } frames[] = {
        {"511 samples", napi_int16_array, 511, "Invalid frame length of 511. Expected 512."},
        {"float samples", napi_float32_array, 512,
         "Invalid type of input pcm buffer. The input frame has to be 'Int16Array'"},
    };
    for (size_t i = 0; i < sizeof frames / sizeof frames[0]; i++) {
        reset_run(0);
        reset_engine(QX_STATUS_SUCCESS);
        napi_value r =
            call_method("process", 2, js_bigint(0, true), js_typed_array(frames[i].type, frames[i].length, 0));
        CHECK(r == NULL && g_throws == 1 && strcmp(g_thrown_code, "INVALID_ARGUMENT") == 0 &&
                  strcmp(g_thrown_message, frames[i].message) == 0 && g_pcm_seen == NULL,
              "%s: threw %s \"%s\"", frames[i].name, g_thrown_code, g_thrown_message);
    }
    reset_run(0);
    reset_engine(QX_STATUS_SUCCESS);
    /* A BigInt read with loss must be refused. g_object_seen keeping its marker shows flush never
       reached the engine. */
    napi_value r = call_method("flush", 1, js_bigint(UINT64_MAX, false));
    CHECK(r == NULL && strcmp(g_thrown_code, "RUNTIME_ERROR") == 0 && strcmp(g_thrown_message, HANDLE) == 0 &&
              g_object_seen == (qx_vellith_t *)(uintptr_t)0xdead,
          "lossy handle reached flush");
}

/* A view that starts inside its buffer is a frame like any other: the engine
 * reads it in place, from its first element. */
static void check_offset_view(void) {
    reset_run(0);
    reset_engine(QX_STATUS_SUCCESS);
    /* The view starts 2 bytes into its buffer, and the engine must receive that shifted pointer. */
    napi_value view = js_typed_array(napi_int16_array, 512, 2);
    napi_value r = call_method("process", 2, js_bigint(g_engine_handle, true), view);
    CHECK(g_throws == 0 && is_int32(property(r, "status"), 0), "offset view: threw %s \"%s\"", g_thrown_code,
          g_thrown_message);
    CHECK(g_pcm_seen == (const int16_t *)((char *)view->data + 2), "offset view: the engine read %p, not %p",
          (const void *)g_pcm_seen, (void *)((char *)view->data + 2));
    /* Frees the view and the result before the next check. */
    reset_run(0);
}

/* Falls back to a zero BigInt when init gave no handle, so callers can always read ->bigint. The
   caller must have set a successful engine status. */
static napi_value new_engine(void) {
    napi_value r = run_init();
    napi_value handle = property(r, "handle");
    CHECK(g_throws == 0 && handle && handle->kind == K_BIGINT && handle->bigint != 0, "init: threw %s",
          g_thrown_message);
    return handle ? handle : js_bigint(0, true);
}

static void open_kept_engine(void) {
    reset_run(0);
    reset_engine(QX_STATUS_SUCCESS);
    /* This engine stays alive through all CASES; g_kept_engines records it so the leak checks
       allow it. */
    g_engine_handle = new_engine()->bigint;
    g_engine = g_last_made;
    g_kept_engines = g_live_engines;
}

/* Calls a method on a handle (process with a valid frame); returns what it
 * threw as "CODE: message", or "returned". Earlier throws are kept. */
static const char *outcome(const char *method, uint64_t handle) {
    /* Eight rotating buffers keep the last eight outcomes readable. calls_while_held stores four,
       and the holding call's outcome is a fifth. */
    static char text[8][sizeof g_thrown_code + sizeof g_thrown_message + 2];
    static int next;
    char *out = text[next++ % 8];
    /* The throw state is saved and restored, so calls nested inside g_during_call leave the
       holding call's throw record untouched. */
    const int throws = g_throws;
    char code[sizeof g_thrown_code], message[sizeof g_thrown_message];
    memcpy(code, g_thrown_code, sizeof code);
    memcpy(message, g_thrown_message, sizeof message);
    napi_value h = js_bigint(handle, true);
    napi_value r = strcmp(method, "process") == 0
                       ? call_method("process", 2, h, js_typed_array(napi_int16_array, 512, 0))
                       : call_method(method, 1, h);
    /* A successful delete returns nothing, so for delete a NULL result with no throw counts as
       "returned". */
    const bool returned = r || strcmp(method, "delete") == 0;
    if (g_throws == throws) snprintf(out, sizeof text[0], "%s", returned ? "returned" : "returned nothing");
    else snprintf(out, sizeof text[0], "%s: %s", g_thrown_code, g_thrown_message);
    g_throws = throws;
    memcpy(g_thrown_code, code, sizeof code);
    memcpy(g_thrown_message, message, sizeof message);
    return out;
}

static const char BAD_HANDLE[] = "INVALID_ARGUMENT: Unable to get the address of the instance of Vellith properly";
static const char BUSY[] = "INVALID_STATE: The instance of Vellith is in use by another thread";

/* Every method refuses a handle that names no engine, before reaching one. */
static void check_refused(uint64_t handle, const char *label) {
    static const struct {
        const char *method;
        const char *thrown;
    } uses[] = {{"process", BAD_HANDLE},
                {"flush", "RUNTIME_ERROR: Unable to get the address of the instance of Vellith properly"},
                {"delete", BAD_HANDLE}};
    for (size_t i = 0; i < sizeof uses / sizeof uses[0]; i++) {
        reset_run(0);
        reset_engine(QX_STATUS_SUCCESS);
        const char *got = outcome(uses[i].method, handle);
        CHECK(strcmp(got, uses[i].thrown) == 0, "%s: %s threw \"%s\"", label, uses[i].method, got);
        /* The marker surviving and no live results together show the call stopped before any
           engine function. */
        CHECK(g_object_seen == (qx_vellith_t *)(uintptr_t)0xdead && g_live_results == 0, "%s: %s reached the engine",
              label, uses[i].method);
    }
}

/* Handles that name no live engine: one never handed out, and the kept engine
 * after its delete. */
static void check_stale_and_foreign_handles(void) {
    reset_run(0);
    reset_engine(QX_STATUS_SUCCESS);
    /* Deletes the kept engine, so this check must come after every case and check that uses
       g_engine_handle. */
    CHECK(call_method("delete", 1, js_bigint(g_engine_handle, true)) == NULL && g_throws == 0, "delete threw %s",
          g_thrown_message);
    CHECK(g_live_engines == 0 && g_object_seen == g_engine, "delete missed it");
    g_kept_engines = 0;
    check_refused(g_engine_handle, "deleted engine");
    check_refused(0x1234, "handle never handed out");
}

/* An allocator may hand a deleted engine's address to the next engine; its
 * handle still names nothing. */
static void check_handles_never_reused(void) {
    static char block[64];
    /* Every init now returns this one static block, so two engines share an address in turn. */
    g_fixed_address = (qx_vellith_t *)block;
    reset_run(0);
    reset_engine(QX_STATUS_SUCCESS);
    const uint64_t first = new_engine()->bigint;
    CHECK(strcmp(outcome("delete", first), "returned") == 0, "delete of the first engine");
    const uint64_t second = new_engine()->bigint;
    /* The second engine gets the first one's address but must get a new handle value. */
    CHECK(second != first && g_last_made == g_fixed_address, "handle %llu handed out again",
          (unsigned long long)second);
    check_refused(first, "handle of a deleted engine at a reused address");
    reset_engine(QX_STATUS_SUCCESS);
    /* reset_engine restores the marker, so seeing the shared block proves flush reached the new
       engine. */
    CHECK(strcmp(outcome("flush", second), "returned") == 0 && g_object_seen == g_fixed_address,
          "the new engine's own handle");
    CHECK(strcmp(outcome("delete", second), "returned") == 0 && g_live_engines == 0, "delete of the second engine");
    /* Later inits allocate again. */
    g_fixed_address = NULL;
}

/* Calls on an engine made while another call holds it, as a second thread's
 * would arrive: process and flush are refused as busy, delete takes the
 * handle away at once and the engine goes when the holding call returns. */
static uint64_t g_held;
/* Outcomes, in order, of process, flush, delete, and process again on the held handle. */
static const char *g_during[4];
static void calls_while_held(void) {
    /* Restored at the end, so each holding call runs this exactly once. */
    g_during_call = NULL; /* the nested process below must not recurse */
    g_during[0] = outcome("process", g_held);
    g_during[1] = outcome("flush", g_held);
    g_during[2] = outcome("delete", g_held);
    /* The handle was taken away by the delete just before, so this process must see a bad handle,
       not a busy engine. */
    g_during[3] = outcome("process", g_held);
    g_during_call = calls_while_held;
}

static void check_calls_while_held(void) {
    static const char *const holders[] = {"process", "flush"};
    /* Runs once with process holding the engine and once with flush holding it. */
    for (size_t i = 0; i < 2; i++) {
        reset_run(0);
        reset_engine(QX_STATUS_SUCCESS);
        g_held = new_engine()->bigint;
        qx_vellith_t *engine = g_last_made;
        g_during_call = calls_while_held;
        /* The nested delete succeeds, yet the holding call must still return normally. */
        const char *held = outcome(holders[i], g_held);
        g_during_call = NULL;
        CHECK(strcmp(held, "returned") == 0, "%s holding the engine: %s", holders[i], held);
        CHECK(strcmp(g_during[0], BUSY) == 0 && strcmp(g_during[1], BUSY) == 0, "during %s: process %s, flush %s",
              holders[i], g_during[0], g_during[1]);
        CHECK(strcmp(g_during[2], "returned") == 0 && strcmp(g_during[3], BAD_HANDLE) == 0,
              "during %s: delete %s, then process %s", holders[i], g_during[2], g_during[3]);
        /* Freed once, by the holding call's end. */
        CHECK(g_live_engines == 0 && g_object_seen == engine && g_live_results == 0, "after %s: %d engines left",
              holders[i], g_live_engines);
        /* After the engine is gone, its handle is refused by every method. */
        check_refused(g_held, "engine deleted during a call");
    }
}

/* The environment's end frees the engines it made and did not delete; one in
 * a call then goes when that call returns. */
static void end_environment(void) {
    /* Cleared first so the engine calls that follow do not end the environment a second time. */
    g_during_call = NULL;
    g_cleanup_hook(g_cleanup_arg);
}

static void check_environment_end(void) {
    reset_run(0);
    reset_engine(QX_STATUS_SUCCESS);
    /* Exactly one hook must have been added over the whole program. */
    CHECK(g_cleanup_hooks == 1 && g_cleanup_hook, "%d cleanup hooks", g_cleanup_hooks);
    if (!g_cleanup_hook) return;
    const uint64_t idle = new_engine()->bigint;
    const uint64_t deleted = new_engine()->bigint;
    const uint64_t busy = new_engine()->bigint;
    /* The deleted engine must already be freed, so only the idle and busy engines are alive. */
    CHECK(strcmp(outcome("delete", deleted), "returned") == 0 && g_live_engines == 2, "delete before the end");
    g_during_call = end_environment;
    /* The environment ends inside busy's process call. That call must still return normally, and
       every engine must be gone once it has. */
    CHECK(strcmp(outcome("process", busy), "returned") == 0, "the call the environment ended in");
    CHECK(g_live_engines == 0 && g_live_results == 0, "%d engines left after the environment ended", g_live_engines);
    check_refused(idle, "idle engine of an ended environment");
    check_refused(busy, "engine in a call when its environment ended");
}

int main(void) {
    /* A direct call also keeps the library among the program's dependencies. */
    CHECK(strcmp(qx_status_to_string(QX_STATUS_KEY_ERROR), "KEY_ERROR") == 0, "status names");
    /* Registration happened while the library loaded, before main. */
    CHECK(g_registrations == 1 && g_module, "module registered %d times", g_registrations);
    /* Without a module record no method can be reached, so the program stops here. */
    if (!g_module) return 1;
    const char *file = g_module->nm_filename ? g_module->nm_filename : "";
    const char *suffix = "platform/node/qx_vellith_napi";
    CHECK(g_module->nm_version == 1 && g_module->nm_flags == 0 && g_module->nm_priv == NULL, "module record");
    /* Only the end of the file name is checked, so any directory in front of the suffix passes. */
    CHECK(strlen(file) >= strlen(suffix) && strcmp(file + strlen(file) - strlen(suffix), suffix) == 0,
          "file name %s", file);
    CHECK(g_module->nm_modname && strcmp(g_module->nm_modname, "NODE_GYP_MODULE_NAME") == 0, "module name");

    /* No failure is injected while the module registers. */
    reset_run(0);
    napi_value exports = new_value(K_OBJECT);
    napi_value returned = g_module->nm_register_func(&g_env, exports);
    CHECK(returned == exports, "register returns the exports object");
    static const char *const names[] = {"init",         "delete",      "process",         "flush",
                                        "version",      "frame_length", "sample_rate",    "get_error_stack",
                                        "list_hardware_devices"};
    /* Nine methods, each from its own napi_define_properties call, in the order of `names`. */
    CHECK(g_num_methods == 9 && g_define_calls_bad == 0, "%d methods defined", g_num_methods);
    for (int i = 0; i < 9 && i < g_num_methods; i++)
        CHECK(strcmp(g_methods[i].name, names[i]) == 0 && g_methods[i].method && g_methods[i].plain,
              "method %d is %s", i, g_methods[i].name);

    /* Process and flush cases use this engine's handle, so it opens before CASES. */
    open_kept_engine();
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; i++) run_case(&CASES[i]);
    check_rejected_arguments();
    /* Uses g_engine_handle, so it runs before check_stale_and_foreign_handles deletes that engine. */
    check_offset_view();
    check_stale_and_foreign_handles();
    check_handles_never_reused();
    check_calls_while_held();
    check_environment_end();
    /* Frees the values left by the last check. */
    free_values();

    if (g_failures) {
        fprintf(stderr, "%d checks failed\n", g_failures);
        return 1;
    }
    puts("node fake host: all checks passed");
    return 0;
}
