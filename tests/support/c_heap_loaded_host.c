/* A C program that loads the library with dlopen, as the Node addon and a
 * plug-in host load it, and runs one road of c_heap_failures_test again and
 * again with the C library's allocation k failing (c_heap_failures.h,
 * linked into this program, so that the loaded library's allocations and
 * those the C library makes for it come here), k = 0, 1, ... until a run
 * in which the failure does not fire. A library loaded so gets what it
 * holds per thread from the C runtime at a thread's first use of it: a
 * failure there must fail the call, never end the process.
 *
 *   c_heap_loaded_host LIBRARY MODEL AUDIO process CALL
 *       an engine (cpu:1) made here; call CALL of the stream (the flush
 *       after the last frame) made on a thread of its own, its allocation k
 *       failing; the other calls here, nothing failing.
 *   c_heap_loaded_host LIBRARY MODEL AUDIO init [DEVICE [PROCESSORS]]
 *       init (on DEVICE, cpu:1 when not given) on a thread of its own, its
 *       allocation k failing; the stream here. With PROCESSORS, the
 *       library is told the process may run on that many processors,
 *       whatever it may run on, so that "cpu:N" makes N threads up to it.
 *   c_heap_loaded_host LIBRARY MODEL AUDIO pool CALLS
 *       a cpu:4 engine made here and fed its first CALLS frames with
 *       allocation k failing, counted from init's start on every thread:
 *       the pool's threads start their work in these calls.
 *
 * The program makes 40 keys of its own before it loads the library, as a
 * host such as Node has many: the library's keys then lie past glibc's
 * first 32, whose room every thread has, and a thread's first write of one
 * of them allocates (and may fail).
 *
 * AUDIO is raw 16-bit PCM; the stream is its whole frames, then a flush. A
 * failed call is followed by the next frame, which does what it left
 * undone; a failed flush is made again. Each run prints "run K" (K = -1:
 * nothing failing), for each failed call "failed CALL STATUS" (init is
 * call -1) and its messages as "message TEXT", the words heard as
 * "word START END CONFIDENCE TEXT", and "fired F". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/include/qx_vellith.h"
#include "tests/support/c_heap_failures.h"
#include "tests/support/fixed_processors.h"

static struct {
    __typeof__(qx_vellith_init) *init;
    __typeof__(qx_vellith_delete) *delete_engine;
    __typeof__(qx_vellith_process) *process;
    __typeof__(qx_vellith_flush) *flush;
    __typeof__(qx_vellith_transcript_delete) *transcript_delete;
    __typeof__(qx_vellith_words_delete) *words_delete;
    __typeof__(qx_get_error_stack) *get_error_stack;
    __typeof__(qx_free_error_stack) *free_error_stack;
    __typeof__(qx_log_disable) *log_disable;
} api;

static const char *g_model;
static const char *g_device = "cpu:1"; /* the init road's */
static int16_t *g_audio;
static size_t g_frames;

static void *symbol(void *library, const char *name) {
    void *p = dlsym(library, name);
    if (!p) {
        fprintf(stderr, "c_heap_loaded_host: %s not found\n", name);
        exit(2);
    }
    return p;
}

static void load(const char *path) {
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "c_heap_loaded_host: %s\n", dlerror());
        exit(2);
    }
    api.init = symbol(library, "qx_vellith_init");
    api.delete_engine = symbol(library, "qx_vellith_delete");
    api.process = symbol(library, "qx_vellith_process");
    api.flush = symbol(library, "qx_vellith_flush");
    api.transcript_delete = symbol(library, "qx_vellith_transcript_delete");
    api.words_delete = symbol(library, "qx_vellith_words_delete");
    api.get_error_stack = symbol(library, "qx_get_error_stack");
    api.free_error_stack = symbol(library, "qx_free_error_stack");
    api.log_disable = symbol(library, "qx_log_disable");
}

static void read_audio(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f || fseek(f, 0, SEEK_END) != 0) {
        fprintf(stderr, "c_heap_loaded_host: cannot read %s\n", path);
        exit(2);
    }
    const long bytes = ftell(f);
    rewind(f);
    g_frames = (size_t)bytes / 2 / 512;
    g_audio = malloc(g_frames * 512 * sizeof(int16_t) + 1);
    if (!g_audio || fread(g_audio, sizeof(int16_t), g_frames * 512, f) != g_frames * 512) {
        fprintf(stderr, "c_heap_loaded_host: cannot read %s\n", path);
        exit(2);
    }
    fclose(f);
}

/* One call: init (engine NULL, device set), a process call (frame set) or
 * a flush, with allocation k failing from its start when armed. */
typedef struct {
    qx_vellith_t *engine;
    const char *device;
    const int16_t *frame;
    int armed;
    int64_t k;
    qx_status_t status;
    int fired;
    char *text;
    int32_t n;
    qx_vellith_word_t *words;
    char **stack;
    int32_t depth;
} call;

static void make_call(call *c) {
    if (c->armed) c_heap_fail_after(c->k);
    if (!c->engine) c->status = api.init(g_model, c->device, 0.0f, false, true, &c->engine);
    else if (c->frame) c->status = api.process(c->engine, c->frame, &c->text, &c->n, &c->words, NULL);
    else c->status = api.flush(c->engine, &c->text, &c->n, &c->words);
    if (c->armed) {
        c->fired = c_heap_failure_fired();
        c_heap_fail_after(-1);
    }
    if (c->status != QX_STATUS_SUCCESS && api.get_error_stack(&c->stack, &c->depth) != QX_STATUS_SUCCESS) {
        c->stack = NULL;
        c->depth = 0;
    }
}

static void *call_thread(void *raw) {
    make_call(raw);
    return NULL;
}

static void call_on_new_thread(call *c) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, call_thread, c) != 0) {
        fprintf(stderr, "c_heap_loaded_host: no thread\n");
        exit(2);
    }
    pthread_join(thread, NULL);
}

/* Prints what the call did and frees its results. */
static void report(call *c, long number) {
    if (c->status != QX_STATUS_SUCCESS) {
        printf("failed %ld %d\n", number, (int)c->status);
        for (int32_t i = 0; i < c->depth; i++) printf("message %s\n", c->stack[i]);
        api.free_error_stack(c->stack);
    }
    for (int32_t i = 0; i < c->n; i++)
        printf("word %.9g %.9g %.9g %s\n", c->words[i].start_sec, c->words[i].end_sec, c->words[i].confidence,
               c->words[i].word);
    api.transcript_delete(c->text);
    api.words_delete(c->n, c->words);
}

/* Calls `from` up to the flush on `engine`, here; frame calls before
 * `armed_until` with allocation k failing, counted on from the arming
 * before them (armed_until 0: nothing failing). Returns whether it fired. */
static int stream(qx_vellith_t *engine, size_t from, size_t armed_until) {
    int fired = 0;
    for (size_t i = from; i <= g_frames; i++) {
        call c = {.engine = engine, .frame = i < g_frames ? &g_audio[512 * i] : NULL};
        make_call(&c);
        if (i + 1 == armed_until) {
            fired = c_heap_failure_fired();
            c_heap_fail_after(-1);
        }
        const int failed = c.status != QX_STATUS_SUCCESS;
        report(&c, (long)i);
        if (failed && i == g_frames) i--;  /* the flush made again */
    }
    return fired;
}

/* One run of the road with allocation k failing (k < 0: none); whether
 * the failure fired. */
static int run(const char *road, long road_call, int64_t k) {
    printf("run %lld\n", (long long)k);
    int fired = 0;
    if (strcmp(road, "process") == 0) {
        call made = {.device = "cpu:1"};
        make_call(&made);
        if (made.status != QX_STATUS_SUCCESS) {
            report(&made, -1);
            return 0;
        }
        for (size_t i = 0; i < (size_t)road_call; i++) {
            call c = {.engine = made.engine, .frame = &g_audio[512 * i]};
            make_call(&c);
            report(&c, (long)i);
        }
        call armed = {.engine = made.engine,
                      .frame = (size_t)road_call < g_frames ? &g_audio[512 * road_call] : NULL,
                      .armed = k >= 0,
                      .k = k};
        call_on_new_thread(&armed);
        fired = armed.fired;
        const int failed = armed.status != QX_STATUS_SUCCESS;
        report(&armed, road_call);
        size_t next = (size_t)road_call + 1;
        if (failed && (size_t)road_call == g_frames) next = g_frames;  /* the flush made again */
        if (next <= g_frames) stream(made.engine, next, 0);
        api.delete_engine(made.engine);
    } else if (strcmp(road, "init") == 0) {
        call made = {.device = g_device, .armed = k >= 0, .k = k};
        call_on_new_thread(&made);
        fired = made.fired;
        report(&made, -1);
        if (made.status == QX_STATUS_SUCCESS) {
            stream(made.engine, 0, 0);
            api.delete_engine(made.engine);
        }
    } else {
        if (k >= 0) c_heap_fail_after(k);
        call made = {.device = "cpu:4"};
        make_call(&made);
        if (made.status != QX_STATUS_SUCCESS) {
            fired = c_heap_failure_fired();
            c_heap_fail_after(-1);
            report(&made, -1);
        } else {
            fired = stream(made.engine, 0, k >= 0 ? (size_t)road_call : 0);
            api.delete_engine(made.engine);
        }
    }
    printf("fired %d\n", fired);
    return fired;
}

int main(int argc, char **argv) {
    if (argc < 5 || (strcmp(argv[4], "init") != 0 && argc < 6)) {
        fprintf(stderr, "usage: c_heap_loaded_host LIBRARY MODEL AUDIO process CALL | init [DEVICE [PROCESSORS]] | pool CALLS\n");
        return 2;
    }
    /* Each line as it is made: the lines up to a run that ends the process
     * tell which run that was. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (int i = 0; i < 40; i++) {
        pthread_key_t key;
        if (pthread_key_create(&key, NULL) != 0) return 2;
    }
    g_model = argv[2];
    read_audio(argv[3]);
    load(argv[1]);
    api.log_disable();
    const int init_road = strcmp(argv[4], "init") == 0;
    if (init_road && argc > 5) g_device = argv[5];
    if (init_road && argc > 6) g_fixed_processors = atoi(argv[6]);
    const long road_call = argc > 5 && !init_road ? strtol(argv[5], NULL, 10) : 0;
    run(argv[4], road_call, -1);
    for (int64_t k = 0; run(argv[4], road_call, k); k++) {
    }
    return 0;
}
