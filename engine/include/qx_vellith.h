/* Streaming speech-to-text engine: public C API.
 *
 * Every function runs on the caller's thread. Results are heap memory owned
 * by the caller and are released with the matching qx_ free function.
 *
 * Threads: one engine object is used by one thread at a time. Its calls
 * (qx_vellith_process, qx_vellith_flush, qx_vellith_delete) must not overlap;
 * between calls the engine may move to another thread. A call that finds the
 * engine inside another thread's call changes nothing: process and flush
 * return QX_STATUS_INVALID_STATE, delete returns without freeing (delete it
 * again once the other call has returned), and the reason (code 112) is on
 * the calling thread's error stack. This catches overlapping calls only; an
 * engine must not be used after its delete. Different engines run in
 * parallel on different threads. */
#ifndef QX_VELLITH_H
#define QX_VELLITH_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(QX_BUILDING_LIBRARY)
#define QX_API __declspec(dllexport)
#elif defined(_WIN32) && defined(QX_STATIC)
#define QX_API /* the library's objects linked into another module */
#elif defined(_WIN32)
#define QX_API __declspec(dllimport)
#elif defined(__GNUC__)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

typedef enum qx_status_t {
    QX_STATUS_SUCCESS = 0,
    QX_STATUS_OUT_OF_MEMORY = 1,
    QX_STATUS_IO_ERROR = 2,
    QX_STATUS_INVALID_ARGUMENT = 3,
    QX_STATUS_STOP_ITERATION = 4,
    QX_STATUS_KEY_ERROR = 5,
    QX_STATUS_INVALID_STATE = 6,
    QX_STATUS_RUNTIME_ERROR = 7
} qx_status_t;

typedef struct qx_vellith qx_vellith_t;

/* Times are seconds of the audio given to qx_vellith_process since init,
 * counted across utterances. */
typedef struct qx_vellith_word_t {
    char *word;        /* UTF-8, owned by the word array */
    float start_sec;   /* -1.0 when the word has no token frame */
    float end_sec;
    float confidence;  /* 0 .. 1 */
} qx_vellith_word_t;

/* Lifecycle. */
QX_API qx_status_t qx_vellith_init(const char *model_path, const char *device,
                                   float endpoint_duration_sec,
                                   bool enable_automatic_punctuation,
                                   bool enable_text_normalization,
                                   qx_vellith_t **object);
QX_API void qx_vellith_delete(qx_vellith_t *object);

/* Streaming: one frame of qx_vellith_frame_length() samples at qx_sample_rate(). */
QX_API qx_status_t qx_vellith_process(qx_vellith_t *object, const int16_t *pcm,
                                      char **transcript, int32_t *num_words,
                                      qx_vellith_word_t **words, bool *is_endpoint);
QX_API qx_status_t qx_vellith_flush(qx_vellith_t *object, char **transcript,
                                    int32_t *num_words, qx_vellith_word_t **words);

/* Results. */
QX_API void qx_free(void *p);
QX_API void qx_vellith_transcript_delete(char *transcript);
QX_API void qx_vellith_words_delete(int32_t num_words, qx_vellith_word_t *words);

/* Information. */
QX_API const char *qx_vellith_version(void);
QX_API int32_t qx_vellith_frame_length(void);
QX_API int32_t qx_sample_rate(void);
/* The status name ("SUCCESS" ...); NULL for any other value. */
QX_API const char *qx_status_to_string(qx_status_t status);

/* Devices: entries read "cpu:[0-N] - CPU (N threads)" and "gpu:I - NAME". */
QX_API qx_status_t qx_vellith_list_hardware_devices(char ***hardware_devices,
                                                    int32_t *num_hardware_devices);
QX_API void qx_vellith_free_hardware_devices(char **hardware_devices,
                                             int32_t num_hardware_devices);

/* Errors, logging and settings. */
QX_API qx_status_t qx_get_error_stack(char ***message_stack, int32_t *message_stack_depth);
QX_API void qx_free_error_stack(char **message_stack);
QX_API qx_status_t qx_set_home_dir(const char *path);
QX_API void qx_log_enable(void);
QX_API void qx_log_disable(void);

#ifdef __cplusplus
}
#endif

#endif
