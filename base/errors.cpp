// Error catalogue, per-thread error stack, logging switch and home directory.
#include "base/errors.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/memory.h"
#include "base/thread_key.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Holds the library's error records, each thread's stack of error messages, the logging switch and
// a stored home directory. A thread claims one of the fixed slots at its first push and keeps it
// until qx_get_error_stack hands its messages over, error_stack_abort drops a claim made after a
// mark, or the thread ends. error_stack_begin_call only marks the slot for clearing, so a failed
// call's messages stay readable until the next call pushes something. Two thread keys hold each
// thread's slot and push count. g_error_mutex guards slot claims and the shared output set.
static const char OUT_OF_MEMORY_TEXT[] = "Failed to allocate, out of memory.";

// Codes are not unique: 101, 202 and the out-of-memory text are each shared by several records.
const error_record ERR_ARG_NULL = {100, "Argument `%s` is NULL."};
const error_record ERR_ENDPOINT_RANGE = {
    101, "Argument `%s` value `%g` is out of range: 0 (no endpoints) or %g to %g seconds."};
const error_record ERR_ARG_INVALID = {101, "Argument `%s` is invalid."};
const error_record ERR_LANG_MISMATCH = {104, "Internal languages `%s` and `%s` do not match."};
const error_record ERR_FILE_FORMAT = {105, "%s file has incorrect format or belongs to a different platform."};
const error_record ERR_FILE_VERSION = {
    106, "%s file belongs to a different version of the library. File is `%s` while library is `%s`."};
// A record with a null format makes error_push_va write the fixed "Trelmaris Error." text after
// the code.
const error_record ERR_NO_CONTEXT = {110, nullptr};
const error_record ERR_INVARIANT = {111, nullptr};
const error_record ERR_ENGINE_BUSY = {112, "`%s` refused: the engine is in use by another thread."};
const error_record ERR_OUT_OF_MEMORY = {200, OUT_OF_MEMORY_TEXT};
const error_record ERR_FILE_OPEN = {201, "Failed to open file `%s`."};
const error_record ERR_FILE_READ = {202, "Failed to read from file."};
const error_record ERR_PARAM_READ = {202, "Failed to read parameter from file."};
const error_record ERR_FILE_CUT = {
    202, "Model file ends before its sections do: %s ends at byte %lld, the file at byte %lld."};
const error_record ERR_LOAD_PARAMS = {204, "Loading parameters failed with `%s`."};
const error_record ERR_UNKNOWN_TENSOR = {210, nullptr};
const error_record ERR_STEP_FAILED = {300, nullptr};
const error_record ERR_STEP = {310, "%s"};
const error_record ERR_NO_TEXT_311 = {311, nullptr};
const error_record ERR_TN_PHONEME = {543, "Phoneme `%s` in custom pronunciation is invalid."};
const error_record ERR_TN_PRONUNCIATION = {544, "Custom pronunciation formatting is invalid."};
const error_record ERR_TN_CHARACTER = {552, "Character `%s` is invalid."};
const error_record ERR_TN_PROCESSING_553 = {553, "Text processing error: %d"};
const error_record ERR_TN_PROCESSING_554 = {554, "Text processing error: %d"};
const error_record ERR_LIST_DEVICES = {800, nullptr};
const error_record ERR_OPERATOR = {801, "Failed to %s operator"};
const error_record ERR_DEVICE_STRING = {802, "%s is not a valid device string"};
const error_record ERR_DEVICE_ALLOC = {803, OUT_OF_MEMORY_TEXT};
const error_record ERR_BUFFER_ALLOC = {804, OUT_OF_MEMORY_TEXT};
const error_record ERR_GPU_COMMUNICATE = {820, "Failed to communicate with device."};
const error_record ERR_GPU_INDEX = {821, "GPU device index `%d` is out of range. Found `%d` available GPU devices."};
const error_record ERR_GPU_DRIVER = {822,
                                     "GPU device drivers are incompatible (device error: %s). Refer to docs to "
                                     "find the appropriate version for updating."};
const error_record ERR_GPU_INCOMPATIBLE = {823, "Selected GPU device is incompatible with the library."};
const error_record ERR_GPU_ALLOC = {825, "Failed to alloc memory."};
const error_record ERR_GPU_COPY_TO = {826, "Failed to copy memory to device."};
const error_record ERR_GPU_COPY_FROM = {827, "Failed to copy memory from device."};
const error_record ERR_GPU_KERNEL = {828, "Failed to execute gpu kernel."};
const error_record ERR_GPU_STREAM = {829, "Failed to create gpu stream."};
const error_record ERR_D3D12_COMMUNICATE = {840, "Failed to communicate with device."};
const error_record ERR_D3D12_ALLOC = {841, "Failed to alloc memory."};
const error_record ERR_D3D12_NO_BYTECODE = {
    842, "Direct3D 12 cannot run here: this library was built without shader bytecode."};
const error_record ERR_D3D12_LOST = {
    843, "The Direct3D 12 device was lost (removed, hung or a wait failed); no further work runs on it."};
const error_record ERR_MODEL_INVALID = {211, "Model file is invalid: %s."};

static const char MESSAGE_TAG[] = "ee4c299";

struct error_slot {
    uintptr_t owner;  // the owning thread's thread_self_id; 0: free
    // Set by error_stack_begin_call; the slot's next push empties it first, so old messages
    // survive calls that push nothing.
    uint8_t clear_pending;
    int32_t count;
    error_stack_entry entries[ERROR_STACK_DEPTH];
    // Scratch for the record's own text. At most 491 characters, plus the tag, a space, eight hex
    // digits and ": ", still fit in the 512-byte entry text.
    char format_area[ERROR_FORMAT_AREA];
};

static error_slot g_slots[ERROR_STACK_SLOTS];
static pthread_mutex_t g_error_mutex = PTHREAD_MUTEX_INITIALIZER;
// The buffers the next qx_get_error_stack gives to its caller. It is made lazily by
// error_stack_begin_call and replaced after each hand-over.
static char **g_output_set;  // guarded by g_error_mutex

// The owner field is written only under the mutex and read without it by the
// owning thread, which is the only one that can match its own identity.
static uintptr_t slot_owner(const error_slot *s) { return __atomic_load_n(&s->owner, __ATOMIC_ACQUIRE); }
static void slot_set_owner(error_slot *s, uintptr_t t) { __atomic_store_n(&s->owner, t, __ATOMIC_RELEASE); }

// Each claimed slot is also the thread's key value, so the key's destructor
// releases it when the thread ends: an exited thread's unread messages never
// reach a later thread that gets the same identity, and slots do not run out
// in hosts that keep making threads. Both keys are made at load.
static thread_key g_slot_key;

// Each thread's push count, as the value (count << 1 | 1) of a key, first
// set by the thread's first call (error_stack_begin_call, which fails when
// the thread has no room for it): its pushes then always find the room.
static thread_key g_count_key;

// Leaves owner unchanged; callers that release the slot set it to 0 themselves.
static void slot_clear(error_slot *s) {
    s->clear_pending = 0;
    s->count = 0;
    memset(s->entries, 0, sizeof s->entries);
}

// Checks ownership first, so a slot already released and taken by another thread is left alone.
static void slot_release_at_exit(void *value) {
    error_slot *slot = (error_slot *)value;
    pthread_mutex_lock(&g_error_mutex);
    if (slot_owner(slot) == thread_self_id()) {
        slot_clear(slot);
        slot_set_owner(slot, 0);
    }
    pthread_mutex_unlock(&g_error_mutex);
}

__attribute__((constructor)) static void error_keys_load(void) {
    thread_key_make(&g_slot_key, slot_release_at_exit);
    thread_key_make(&g_count_key, nullptr);
}

// Lock-free scan: only this thread can store its own identity, so a match is stable.
static error_slot *find_own_slot(void) {
    const uintptr_t self = thread_self_id();
    for (int i = 0; i < ERROR_STACK_SLOTS; i++)
        if (slot_owner(&g_slots[i]) == self) return &g_slots[i];
    return nullptr;
}

// Accepts a partly filled set: buffers_new zero-fills the pointer array, so unfilled entries are
// null.
static void buffers_free(char **set) {
    if (!set) return;
    for (int i = 0; i < ERROR_STACK_DEPTH; i++) mem_free(set[i]);
    mem_free(set);
}

// On any failed allocation, frees what it made and returns null.
static char **buffers_new(void) {
    char **set = (char **)mem_calloc(ERROR_STACK_DEPTH, sizeof(char *));
    if (!set) return nullptr;
    for (int i = 0; i < ERROR_STACK_DEPTH; i++) {
        set[i] = (char *)mem_calloc(1, ERROR_MESSAGE_SIZE);
        if (!set[i]) {
            buffers_free(set);
            return nullptr;
        }
    }
    return set;
}

// An unset key reads as 0, giving a count of 0. For example, a stored value of 5 is a count of 2.
uint32_t error_push_count(void) { return (uint32_t)((uintptr_t)thread_key_get(&g_count_key) >> 1); }

void error_push_va(const char *context, int32_t value, const error_record *record, va_list args) {
    // The count rises before any return, so messages dropped for lack of a slot or depth are still
    // counted.
    thread_key_set(&g_count_key, (void *)(((uintptr_t)(error_push_count() + 1u) << 1) | 1));
    error_slot *slot = find_own_slot();
    if (!slot) {
        const uintptr_t self = thread_self_id();
        pthread_mutex_lock(&g_error_mutex);
        for (int i = 0; i < ERROR_STACK_SLOTS; i++) {
            if (slot_owner(&g_slots[i]) == 0) {
                slot = &g_slots[i];
                slot_set_owner(slot, self);
                break;
            }
        }
        pthread_mutex_unlock(&g_error_mutex);
        // With all 128 slots owned, nothing is recorded but the push is counted.
        if (!slot) return;  // every slot taken: the message is dropped
        thread_key_set(&g_slot_key, slot);
    }
    // The deferred clear from error_stack_begin_call happens here, at the first push of the new
    // call.
    if (slot->clear_pending) {
        slot->count = 0;
        memset(slot->entries, 0, sizeof slot->entries);
        slot->clear_pending = 0;
    }
    // The ninth and later messages of a call are dropped, so the stack keeps the innermost eight.
    if (slot->count >= ERROR_STACK_DEPTH) return;
    error_stack_entry *e = &slot->entries[slot->count];
    e->context = context;
    e->value = value;
    if (record->format) {
        vsnprintf(slot->format_area, sizeof slot->format_area, record->format, args);
        snprintf(e->text, sizeof e->text, "%s %08X: %s", MESSAGE_TAG, record->code, slot->format_area);
        // Clears the scratch so formatted argument text does not stay in the slot.
        memset(slot->format_area, 0, sizeof slot->format_area);
    } else {
        snprintf(e->text, sizeof e->text, "%s %08X: Trelmaris Error.", MESSAGE_TAG, record->code);
    }
    slot->count++;
}

void error_push(const error_record *record, ...) {
    va_list args;
    va_start(args, record);
    error_push_va(nullptr, 0, record, args);
    va_end(args);
}

void error_push_at(const char *context, int32_t value, const error_record *record, ...) {
    va_list args;
    va_start(args, record);
    error_push_va(context, value, record, args);
    va_end(args);
}

void error_push_step(const char *step_id) { error_push(&ERR_STEP, step_id); }

bool error_stack_begin_call(void) {
    pthread_mutex_lock(&g_error_mutex);
    // If this allocation fails, g_output_set stays null, and qx_get_error_stack reports
    // INVALID_STATE until a later call makes it.
    if (!g_output_set) g_output_set = buffers_new();
    pthread_mutex_unlock(&g_error_mutex);
    error_slot *slot = find_own_slot();
    // A thread without a slot has nothing to clear; its first push claims a clean slot.
    if (slot) slot->clear_pending = 1;
    // The thread's push count, from 0 at its first call.
    return thread_key_get(&g_count_key) || thread_key_set(&g_count_key, (void *)(uintptr_t)1);
}

void error_stack_prepare(error_mark *mark) {
    error_slot *slot = find_own_slot();
    // Stores the slot as an index so error_stack_abort can tell whether the thread still holds the
    // same slot.
    mark->slot = slot ? (int32_t)(slot - g_slots) : -1;
    mark->clear_pending = slot ? slot->clear_pending : 0;
    mark->count = slot ? slot->count : 0;
    if (mark->count > 0) memcpy(mark->entries, slot->entries, (size_t)mark->count * sizeof(error_stack_entry));
}

void error_stack_abort(const error_mark *mark) {
    error_slot *slot = find_own_slot();
    if (!slot) return;  // nothing pushed since, or the messages were fetched
    // Releases the slot and clears the key, as qx_get_error_stack does, leaving the thread as if
    // it had never pushed.
    if (mark->slot < 0) {
        // Claimed by a push after the mark: the thread had no messages.
        pthread_mutex_lock(&g_error_mutex);
        slot_clear(slot);
        slot_set_owner(slot, 0);
        pthread_mutex_unlock(&g_error_mutex);
        thread_key_set(&g_slot_key, nullptr);
        return;
    }
    // The slot changed after the mark, for example after a fetch and a new claim, so the saved
    // messages no longer apply.
    if (slot != &g_slots[mark->slot]) return;
    slot->clear_pending = mark->clear_pending;
    slot->count = mark->count;
    memcpy(slot->entries, mark->entries, (size_t)mark->count * sizeof(error_stack_entry));
    // Zeroes entries above the restored count so nothing from the failed step remains.
    memset(slot->entries + mark->count, 0,
           (size_t)(ERROR_STACK_DEPTH - mark->count) * sizeof(error_stack_entry));
}

// Ownership of the returned set passes to the caller, who releases it with qx_free_error_stack.
// The slot is released, so a second fetch without new pushes returns INVALID_STATE.
QX_API qx_status_t qx_get_error_stack(char ***message_stack, int32_t *message_stack_depth) {
    if (message_stack) *message_stack = nullptr;
    if (message_stack_depth) *message_stack_depth = 0;
    // Nothing is pushed: the stack still describes the last failing call.
    if (!message_stack || !message_stack_depth) return QX_STATUS_INVALID_ARGUMENT;
    error_slot *slot = find_own_slot();
    // No slot means no messages since the last fetch.
    if (!slot) return QX_STATUS_INVALID_STATE;
    pthread_mutex_lock(&g_error_mutex);
    if (!g_output_set) {
        pthread_mutex_unlock(&g_error_mutex);
        return QX_STATUS_INVALID_STATE;
    }
    char **set = g_output_set;
    for (int i = 0; i < ERROR_STACK_DEPTH; i++) memset(set[i], 0, ERROR_MESSAGE_SIZE);
    for (int i = 0; i < slot->count; i++) {
        // strncpy does not terminate a full-length copy, so the last byte is forced to NUL.
        strncpy(set[i], slot->entries[i].text, ERROR_MESSAGE_SIZE);
        set[i][ERROR_MESSAGE_SIZE - 1] = '\0';
    }
    *message_stack_depth = slot->count;
    *message_stack = set;
    slot_clear(slot);
    slot_set_owner(slot, 0);
    thread_key_set(&g_slot_key, nullptr);
    g_output_set = buffers_new();
    // The messages are already handed over even when OUT_OF_MEMORY is returned; only the set for
    // the next fetch is missing.
    qx_status_t status = g_output_set ? QX_STATUS_SUCCESS : QX_STATUS_OUT_OF_MEMORY;
    pthread_mutex_unlock(&g_error_mutex);
    return status;
}

QX_API void qx_free_error_stack(char **message_stack) { buffers_free(message_stack); }

void error_stack_at_exit(void) {
    pthread_mutex_lock(&g_error_mutex);
    buffers_free(g_output_set);
    g_output_set = nullptr;
    pthread_mutex_unlock(&g_error_mutex);
}

// The keys go too: the slot key's destructor must not outlive the library's code.
__attribute__((destructor)) static void error_stack_unload(void) {
    // Runs when the library is unloaded.
    error_stack_at_exit();
    thread_key_delete(&g_slot_key);
    thread_key_delete(&g_count_key);
}

// Logging: one flag, on at load.
static volatile unsigned char g_log_enabled = 1;

// The flag is read without a lock; a toggle from another thread takes effect at some later call.
void log_printf(const char *format, ...) {
    if (!g_log_enabled) return;
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);  // the library's text is UTF-8
#endif
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

QX_API const char *qx_status_to_string(qx_status_t status) {
    static const char *const names[] = {
        "SUCCESS",  "OUT_OF_MEMORY", "IO_ERROR",      "INVALID_ARGUMENT",
        "STOP_ITERATION", "KEY_ERROR", "INVALID_STATE", "RUNTIME_ERROR",
    };
    // C callers may pass any int: read it as one, since loading a value
    // outside the enumeration as a qx_status_t is undefined in C++.
    static_assert(sizeof status == sizeof(int), "qx_status_t is int-sized");
    int value;
    memcpy(&value, &status, sizeof value);
    // A negative value becomes a large unsigned index, so it fails the bound below just as values
    // of 8 and above do. For example, 6 gives "INVALID_STATE" and -1 gives null.
    const unsigned index = (unsigned)value;
    return index < sizeof names / sizeof names[0] ? names[index] : nullptr;
}

QX_API void qx_log_enable(void) { g_log_enabled = 1; }
QX_API void qx_log_disable(void) { g_log_enabled = 0; }

// The stored home directory; nothing in the library reads it yet.
enum { HOME_DIR_SIZE = 1024 };
static char g_home_dir[HOME_DIR_SIZE];
static pthread_mutex_t g_home_mutex = PTHREAD_MUTEX_INITIALIZER;

// Copies the path into the fixed buffer under g_home_mutex.
QX_API qx_status_t qx_set_home_dir(const char *path) {
    if (!path) {
        error_push(&ERR_ARG_NULL, "path");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    size_t length = strlen(path);
    // A 1023-byte path fits with its NUL; 1024 bytes or more are only logged and return
    // INVALID_ARGUMENT without pushing a record.
    if (length >= HOME_DIR_SIZE) {
        log_printf("\x1b[31m[ERROR] The length of the given path is too long: %d, the maximum allowed length is %d"
                   "\x1b[0m\n",
                   (int)length, HOME_DIR_SIZE - 1);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    pthread_mutex_lock(&g_home_mutex);
    // Zeroing the whole buffer first leaves no tail of a longer earlier path and supplies the
    // terminator.
    memset(g_home_dir, 0, sizeof g_home_dir);
    memcpy(g_home_dir, path, length);
    pthread_mutex_unlock(&g_home_mutex);
    return QX_STATUS_SUCCESS;
}
