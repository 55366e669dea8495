/* The Node binding across unloads and copies of the library, as Node drives
 * it: a worker thread loads the addon, uses it and ends; once no thread uses
 * the addon Node unloads it, and the next worker loads it afresh. Two copies
 * of the addon from different paths may also be loaded at once.
 *
 * This program is its own small Node-API host: it defines the Node-API
 * functions the library references weakly (exported from the executable, so
 * the library binds to them), loads copies of the library with dlopen, and
 * runs each "environment" on a thread of its own that runs the environment's
 * cleanup hooks before it ends, as Node does. It checks that
 *   - an environment's handles are refused by every later load of the
 *     library, and by another copy loaded at the same time;
 *   - the library really leaves memory at dlclose (else reloading proves
 *     nothing);
 * and, run under LeakSanitizer, that an unload leaves nothing allocated.
 *
 * Usage: node_reload LIBRARY MODEL.qx */
#define _GNU_SOURCE
#define NAPI_VERSION 8
#include <node/node_api.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/c/c_check.h"

/* ---- JavaScript values: a pool emptied after each method call ------------- */

enum kind { K_STRING, K_NUMBER, K_BOOL, K_BIGINT, K_INT16_ARRAY, K_OBJECT, K_OTHER };
#define MAX_KEYS 8
struct napi_value__ {
    enum kind kind;
    char text[512];
    double number;
    bool boolean;
    uint64_t bigint;
    int16_t *samples;
    size_t length;
    int num_keys;
    const char *keys[MAX_KEYS];
    napi_value values[MAX_KEYS];
};
struct napi_env__ {
    int index;
};
struct napi_callback_info__ {
    size_t argc;
    napi_value argv[8];
};

enum { POOL = 64 };
static __thread struct napi_value__ t_pool[POOL];
static __thread int t_used;
static __thread char t_thrown[64]; /* code of the error the last call threw; "" when none */

static napi_value new_value(enum kind kind) {
    if (t_used == POOL) abort();
    napi_value v = &t_pool[t_used++];
    memset(v, 0, sizeof *v);
    v->kind = kind;
    return v;
}

static napi_value property(napi_value object, const char *key) {
    for (int i = 0; object && i < object->num_keys; i++)
        if (strcmp(object->keys[i], key) == 0) return object->values[i];
    return NULL;
}

/* ---- the host's Node-API -------------------------------------------------- */

static napi_module *g_registered; /* set by the constructor of the copy being loaded */

#define HOST_API __attribute__((visibility("default")))

HOST_API void napi_module_register(napi_module *mod) { g_registered = mod; }

/* One environment: its methods and cleanup hooks. */
enum { METHODS = 16, HOOKS = 4 };
struct environment {
    struct napi_env__ env;
    const char *names[METHODS];
    napi_callback methods[METHODS];
    int num_methods;
    void (*hooks[HOOKS])(void *);
    void *hook_args[HOOKS];
    int num_hooks;
};

HOST_API napi_status napi_define_properties(napi_env env, napi_value object, size_t count,
                                            const napi_property_descriptor *properties) {
    (void)object;
    struct environment *e = (struct environment *)env;
    for (size_t i = 0; i < count && e->num_methods < METHODS; i++) {
        e->names[e->num_methods] = properties[i].utf8name;
        e->methods[e->num_methods++] = properties[i].method;
    }
    return napi_ok;
}

HOST_API napi_status napi_add_env_cleanup_hook(napi_env env, void (*fun)(void *), void *arg) {
    struct environment *e = (struct environment *)env;
    if (e->num_hooks == HOOKS) return napi_generic_failure;
    e->hooks[e->num_hooks] = fun;
    e->hook_args[e->num_hooks++] = arg;
    return napi_ok;
}

HOST_API napi_status napi_get_cb_info(napi_env env, napi_callback_info info, size_t *argc, napi_value *argv,
                                      napi_value *this_arg, void **data) {
    (void)env, (void)this_arg, (void)data;
    for (size_t i = 0; i < *argc; i++) argv[i] = i < info->argc ? info->argv[i] : new_value(K_OTHER);
    *argc = info->argc;
    return napi_ok;
}

HOST_API napi_status napi_get_value_string_utf8(napi_env env, napi_value value, char *buf, size_t bufsize,
                                                size_t *result) {
    (void)env;
    if (value->kind != K_STRING) return napi_string_expected;
    const size_t length = strlen(value->text);
    if (!buf) {
        *result = length;
        return napi_ok;
    }
    const size_t copied = length < bufsize - 1 ? length : bufsize - 1;
    memcpy(buf, value->text, copied);
    buf[copied] = '\0';
    if (result) *result = copied;
    return napi_ok;
}

HOST_API napi_status napi_get_value_double(napi_env env, napi_value value, double *result) {
    (void)env;
    if (value->kind != K_NUMBER) return napi_number_expected;
    *result = value->number;
    return napi_ok;
}

HOST_API napi_status napi_get_value_bool(napi_env env, napi_value value, bool *result) {
    (void)env;
    if (value->kind != K_BOOL) return napi_boolean_expected;
    *result = value->boolean;
    return napi_ok;
}

HOST_API napi_status napi_get_value_bigint_uint64(napi_env env, napi_value value, uint64_t *result, bool *lossless) {
    (void)env;
    if (value->kind != K_BIGINT) return napi_bigint_expected;
    *result = value->bigint;
    *lossless = true;
    return napi_ok;
}

HOST_API napi_status napi_get_typedarray_info(napi_env env, napi_value value, napi_typedarray_type *type,
                                              size_t *length, void **data, napi_value *arraybuffer,
                                              size_t *byte_offset) {
    (void)env, (void)arraybuffer, (void)byte_offset;
    if (value->kind != K_INT16_ARRAY) return napi_invalid_arg;
    *type = napi_int16_array;
    *length = value->length;
    *data = value->samples;
    return napi_ok;
}

HOST_API napi_status napi_create_object(napi_env env, napi_value *result) {
    (void)env;
    *result = new_value(K_OBJECT);
    return napi_ok;
}

HOST_API napi_status napi_create_bigint_uint64(napi_env env, uint64_t value, napi_value *result) {
    (void)env;
    *result = new_value(K_BIGINT);
    (*result)->bigint = value;
    return napi_ok;
}

HOST_API napi_status napi_create_int32(napi_env env, int32_t value, napi_value *result) {
    (void)env;
    *result = new_value(K_NUMBER);
    (*result)->number = value;
    return napi_ok;
}

HOST_API napi_status napi_create_double(napi_env env, double value, napi_value *result) {
    (void)env;
    *result = new_value(K_NUMBER);
    (*result)->number = value;
    return napi_ok;
}

HOST_API napi_status napi_create_string_utf8(napi_env env, const char *str, size_t length, napi_value *result) {
    (void)env;
    *result = new_value(K_STRING);
    snprintf((*result)->text, sizeof (*result)->text, "%.*s",
             (int)(length == NAPI_AUTO_LENGTH ? strlen(str) : length), str);
    return napi_ok;
}

HOST_API napi_status napi_create_array_with_length(napi_env env, size_t length, napi_value *result) {
    (void)env, (void)length;
    *result = new_value(K_OTHER);
    return napi_ok;
}

HOST_API napi_status napi_set_named_property(napi_env env, napi_value object, const char *utf8name,
                                             napi_value value) {
    (void)env;
    if (object->kind != K_OBJECT || object->num_keys == MAX_KEYS) return napi_generic_failure;
    object->keys[object->num_keys] = utf8name;
    object->values[object->num_keys++] = value;
    return napi_ok;
}

HOST_API napi_status napi_set_element(napi_env env, napi_value object, uint32_t index, napi_value value) {
    (void)env, (void)object, (void)index, (void)value;
    return napi_ok;
}

HOST_API napi_status napi_throw_error(napi_env env, const char *code, const char *msg) {
    (void)env, (void)msg;
    snprintf(t_thrown, sizeof t_thrown, "%s", code ? code : "(no code)");
    return napi_ok;
}

/* ---- loading copies of the library ---------------------------------------- */

/* A loaded copy: its dlopen handle and the module it registered. */
struct copy {
    void *library;
    napi_module *module;
};

static struct copy load(const char *path) {
    struct copy c = {NULL, NULL};
    g_registered = NULL;
    c.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    CHECK(c.library != NULL, "dlopen %s: %s", path, dlerror());
    c.module = g_registered;
    CHECK(c.module != NULL, "%s registered no module", path);
    return c;
}

/* Unloads a copy; checks that it is gone from the process. */
static void unload(struct copy c, const char *path) {
    if (!c.library) return;
    CHECK(dlclose(c.library) == 0, "dlclose %s", path);
    void *still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    CHECK(still == NULL, "%s stays loaded after dlclose: a reload would not start afresh", path);
    if (still) dlclose(still);
}

/* ---- environments: each on its own thread, like a Node worker -------------- */

static const char *g_model;
static int16_t g_frame[512];

/* What an environment does: the work, and what it reports. */
struct task {
    struct copy copy;
    uint64_t foreign[4]; /* handles of other loads and copies, all to be refused */
    int num_foreign;
    bool delete_own;     /* delete the engine; else the cleanup hook frees it */
    uint64_t made;       /* the handle init gave */
};

static napi_value call(struct environment *e, const char *name, size_t argc, napi_value *argv) {
    struct napi_callback_info__ info = {argc, {0}};
    for (size_t i = 0; i < argc; i++) info.argv[i] = argv[i];
    t_thrown[0] = '\0';
    for (int i = 0; i < e->num_methods; i++)
        if (strcmp(e->names[i], name) == 0) return e->methods[i](&e->env, &info);
    CHECK(0, "no method %s", name);
    return NULL;
}

static napi_value bigint(uint64_t value) {
    napi_value v = new_value(K_BIGINT);
    v->bigint = value;
    return v;
}

static void *run_environment(void *arg) {
    struct task *task = arg;
    struct environment e;
    memset(&e, 0, sizeof e);
    napi_value exports = new_value(K_OBJECT);
    task->copy.module->nm_register_func(&e.env, exports);

    napi_value args[5] = {new_value(K_STRING), new_value(K_STRING), new_value(K_NUMBER), new_value(K_BOOL),
                          new_value(K_BOOL)};
    snprintf(args[0]->text, sizeof args[0]->text, "%s", g_model);
    snprintf(args[1]->text, sizeof args[1]->text, "cpu:1");
    napi_value created = call(&e, "init", 5, args);
    napi_value handle = property(created, "handle");
    CHECK(handle && handle->kind == K_BIGINT && handle->bigint != 0, "init made no engine (thrown: %s)", t_thrown);
    task->made = handle ? handle->bigint : 0;
    t_used = 0;

    napi_value frame = new_value(K_INT16_ARRAY);
    frame->samples = g_frame;
    frame->length = 512;
    napi_value process_args[2] = {bigint(task->made), frame};
    napi_value result = call(&e, "process", 2, process_args);
    CHECK(t_thrown[0] == '\0' && property(result, "status") && property(result, "status")->number == 0,
          "process on the environment's own engine (thrown: %s)", t_thrown);

    for (int i = 0; i < task->num_foreign; i++) {
        t_used = 0;
        process_args[0] = bigint(task->foreign[i]);
        frame = new_value(K_INT16_ARRAY);
        frame->samples = g_frame;
        frame->length = 512;
        process_args[1] = frame;
        call(&e, "process", 2, process_args);
        CHECK(strcmp(t_thrown, "INVALID_ARGUMENT") == 0, "process accepted the foreign handle %llu (thrown: %s)",
              (unsigned long long)task->foreign[i], t_thrown);
        napi_value delete_args[1] = {bigint(task->foreign[i])};
        call(&e, "delete", 1, delete_args);
        CHECK(strcmp(t_thrown, "INVALID_ARGUMENT") == 0, "delete accepted the foreign handle %llu (thrown: %s)",
              (unsigned long long)task->foreign[i], t_thrown);
    }
    t_used = 0;
    if (task->delete_own) {
        napi_value delete_args[1] = {bigint(task->made)};
        call(&e, "delete", 1, delete_args);
        CHECK(t_thrown[0] == '\0', "delete of the environment's own engine threw %s", t_thrown);
    }
    t_used = 0;
    /* The environment ends: its cleanup hooks run, last added first. */
    for (int i = e.num_hooks - 1; i >= 0; i--) e.hooks[i](e.hook_args[i]);
    return NULL;
}

/* Runs one environment of `copy` on a new thread and waits for its end. */
static uint64_t environment(struct copy copy, const uint64_t *foreign, int num_foreign, bool delete_own) {
    struct task task;
    memset(&task, 0, sizeof task);
    task.copy = copy;
    for (int i = 0; i < num_foreign && i < 4; i++) task.foreign[task.num_foreign++] = foreign[i];
    task.delete_own = delete_own;
    if (!copy.module) return 0;
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, run_environment, &task) == 0, "pthread_create");
    pthread_join(thread, NULL);
    return task.made;
}

/* Copies the file `from` to `to`: a file of its own, as a second install would be. */
static bool copy_file(const char *from, const char *to) {
    FILE *in = fopen(from, "rb"), *out = fopen(to, "wb");
    bool ok = in && out;
    char buffer[1 << 16];
    size_t got;
    while (ok && (got = fread(buffer, 1, sizeof buffer, in)) > 0) ok = fwrite(buffer, 1, got, out) == got;
    if (in) fclose(in);
    if (out && fclose(out) != 0) ok = false;
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY MODEL.qx\n", argv[0]);
        return 2;
    }
    g_model = argv[2];
    char dir[] = "/tmp/qx_node_reload_XXXXXX";
    CHECK(mkdtemp(dir) != NULL, "mkdtemp");
    char first[sizeof dir + 16], second[sizeof dir + 16];
    snprintf(first, sizeof first, "%s/a.node", dir);
    snprintf(second, sizeof second, "%s/b.node", dir);
    CHECK(copy_file(argv[1], first) && copy_file(argv[1], second), "cannot copy %s", argv[1]);

    /* Load, use, end, unload; three times over. Each load's engine is
     * deleted by the environment, or left to its cleanup hook. */
    uint64_t made[4];
    int num_made = 0;
    for (int round = 0; round < 3; round++) {
        struct copy c = load(first);
        made[num_made] = environment(c, made, num_made, round != 1);
        for (int i = 0; i < num_made; i++) CHECK(made[num_made] != made[i], "load %d handed out an old handle", round);
        num_made++;
        unload(c, first);
    }

    /* Two copies at once: each refuses the other's handle (and the old ones). */
    struct copy a = load(first), b = load(second);
    CHECK(a.library != b.library, "the two paths gave one loaded copy");
    made[num_made] = environment(a, made, num_made, false);
    const uint64_t in_a = made[num_made++];
    const uint64_t in_b = environment(b, made, num_made, false);
    CHECK(in_b != in_a, "two copies handed out the same handle");
    unload(b, second);
    unload(a, first);

    remove(first);
    remove(second);
    rmdir(dir);
    if (g_failures) {
        fprintf(stderr, "%d checks failed\n", g_failures);
        return 1;
    }
    puts("node reload: handles stay unique across unloads and copies");
    return 0;
}
