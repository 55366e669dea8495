/* Streaming speech-to-text engine: public C API.
 *
 * An engine is made from a ".qx" model file and a device string. It is fed
 * mono 16-bit PCM at qx_sample_rate() (16000) samples per second, in frames
 * of exactly qx_vellith_frame_length() (512) samples, and answers each frame
 * with the text decided since the previous call, the words behind that text
 * (start, end, confidence) and an endpoint flag. qx_vellith_flush ends an
 * utterance and returns what is left of it.
 *
 * Typical use (error handling shortened):
 *
 *     qx_vellith_t *engine = NULL;
 *     if (qx_vellith_init("model.qx", "best", 1.0f, true, false, &engine) != QX_STATUS_SUCCESS)
 *         return report_errors();                 // see qx_get_error_stack
 *     char *text;
 *     int32_t n;
 *     qx_vellith_word_t *words;
 *     bool endpoint;
 *     while (read_frame(pcm, qx_vellith_frame_length())) {
 *         if (qx_vellith_process(engine, pcm, &text, &n, &words, &endpoint) != QX_STATUS_SUCCESS)
 *             break;
 *         show(text, n, words);                   // text is often "", n often 0
 *         qx_vellith_transcript_delete(text);
 *         qx_vellith_words_delete(n, words);
 *         if (endpoint &&                          // the speaker paused: end the utterance
 *             qx_vellith_flush(engine, &text, &n, &words) == QX_STATUS_SUCCESS) {
 *             show(text, n, words);
 *             qx_vellith_transcript_delete(text);
 *             qx_vellith_words_delete(n, words);
 *         }
 *     }
 *     if (qx_vellith_flush(engine, &text, &n, &words) == QX_STATUS_SUCCESS) {
 *         show(text, n, words);                   // end of audio: the last words
 *         qx_vellith_transcript_delete(text);
 *         qx_vellith_words_delete(n, words);
 *     }
 *     qx_vellith_delete(engine);
 *
 * While the endpoint flag is up the engine keeps the utterance open and
 * decodes every frame; it is the caller's flush that ends the utterance. An
 * engine also ends an utterance by itself after about 5 seconds (156 frames)
 * without speech, returning its last words from that process call.
 *
 * Statuses and errors: every function that can fail returns a qx_status_t.
 * On failure it leaves messages on the calling thread's error stack (read
 * them with qx_get_error_stack) and clears its outputs: there is nothing to
 * free. These return no status and cannot fail: qx_vellith_delete, qx_free,
 * qx_vellith_transcript_delete, qx_vellith_words_delete,
 * qx_vellith_free_hardware_devices, qx_free_error_stack, qx_vellith_version,
 * qx_vellith_frame_length, qx_sample_rate, qx_status_to_string,
 * qx_log_enable and qx_log_disable.
 *
 * Memory: every result (transcript, word array, device list, error messages)
 * is heap memory that the caller owns. It stays valid until the caller frees
 * it, also after the engine that made it is deleted, and may be freed on
 * any thread. Free each with its own function below: the library's heap may
 * not be the caller's (a Windows DLL carries its own C runtime).
 *
 * Threads: every function runs on the calling thread (an engine on a CPU
 * device of 2 or more threads also spreads its work over its own thread
 * pool, and waits for it before returning). One thread per engine at a
 * time: its calls (qx_vellith_process, qx_vellith_flush, qx_vellith_delete)
 * must not overlap; between calls the engine may move to another thread. A
 * call that finds the engine inside another thread's call changes nothing:
 * process and flush return QX_STATUS_INVALID_STATE, delete returns without
 * freeing (delete it again once the other call has returned), and the
 * reason (code 112) is on the calling thread's error stack. This catches
 * overlapping calls only; an engine must not be used after its delete.
 * Different engines run in parallel on different threads; they share
 * nothing but the error stack, whose messages are kept per thread. Safe
 * from any thread at any time: qx_vellith_init,
 * qx_vellith_list_hardware_devices, the information functions,
 * qx_get_error_stack (each thread reads its own messages), qx_set_home_dir,
 * and the free functions on results the caller owns. The logging switch is
 * one process-wide flag without a lock: set it before other threads call
 * into the library. */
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
    QX_STATUS_OUT_OF_MEMORY = 1,    /* host or device memory exhausted */
    QX_STATUS_IO_ERROR = 2,         /* the model file cannot be opened or is cut short */
    QX_STATUS_INVALID_ARGUMENT = 3, /* a bad argument, device string or model file */
    QX_STATUS_STOP_ITERATION = 4,   /* not returned by these functions */
    QX_STATUS_KEY_ERROR = 5,        /* not returned by these functions */
    QX_STATUS_INVALID_STATE = 6,    /* a call the engine, device or error stack cannot take now */
    QX_STATUS_RUNTIME_ERROR = 7     /* a device failed */
} qx_status_t;

/* The engine; opaque. */
typedef struct qx_vellith qx_vellith_t;

/* One recognised word. Times are seconds of the audio given to
 * qx_vellith_process since init, counted on across utterances and rounded to
 * the millisecond: a time is the end of a 32 ms frame. The silence a flush
 * decodes to close the last word is not audio, so no word ends after the
 * last frame given. */
typedef struct qx_vellith_word_t {
    char *word;        /* UTF-8 without surrounding blanks; owned by the word array */
    float start_sec;   /* -1.0 when the word has no token frame */
    float end_sec;
    float confidence;  /* 0 .. 1; 1 for a punctuation mark the engine inserted */
} qx_vellith_word_t;

/* ---- Lifecycle ---- */

/* Makes an engine.
 *   model_path   UTF-8 path of a ".qx" model file; read completely and
 *                closed before the call returns.
 *   device       "best" (a CPU device of 2 threads; never a GPU), "cpu" or
 *                "cpu:0" (half the processors this process may run on: its
 *                affinity mask, except on macOS), "cpu:N" (N threads, at most
 *                one per processor: N above the processor count gives that
 *                count, 256 at most, and N of 1 or below one thread), "gpu"
 *                or "gpu:N" (GPU N, 0 by default, as
 *                qx_vellith_list_hardware_devices numbers them).
 *   endpoint_duration_sec
 *                seconds of quiet after speech that raise the endpoint flag
 *                of qx_vellith_process: 0 turns endpoint detection off, else
 *                0.032 (one frame) to 5 (after 5 seconds of quiet the engine
 *                ends the utterance by itself, before any longer endpoint).
 *                Any other value, NaN included, fails with
 *                QX_STATUS_INVALID_ARGUMENT.
 *   enable_automatic_punctuation
 *                lets the decoder insert the model's punctuation marks and
 *                capitalise the word after a sentence end.
 *   enable_text_normalization
 *                rewrites spoken numbers, decimals and operator, percent and
 *                number-sign words into written form in the model's language
 *                (en, de, fr, es, it, pt, ko, ja).
 *   object       receives the engine; free it with qx_vellith_delete.
 * On failure *object is NULL, except that failures before the device is
 * made (argument checks, device string, device creation) leave it
 * untouched: set it to NULL before the call. */
QX_API qx_status_t qx_vellith_init(const char *model_path, const char *device,
                                   float endpoint_duration_sec,
                                   bool enable_automatic_punctuation,
                                   bool enable_text_normalization,
                                   qx_vellith_t **object);

/* Frees the engine and everything it owns; NULL does nothing. Results it
 * handed out stay valid. The handle must not be used once this returns.
 * Called while another thread is inside a call on the engine, it frees
 * nothing (see Threads above). */
QX_API void qx_vellith_delete(qx_vellith_t *object);

/* ---- Streaming ---- */

/* Feeds one frame: qx_vellith_frame_length() samples of 16 kHz mono PCM,
 * read during the call only.
 * On success:
 *   *transcript  the text decided since the previous call, never NULL,
 *                often "". Joined one after another, the transcripts of an
 *                engine give its running text: a piece that continues
 *                earlier text starts with its separating blank (languages
 *                written without blanks have none). Free it with
 *                qx_vellith_transcript_delete.
 *   *num_words, *words
 *                the words of that text, in order; *words is NULL when
 *                *num_words is 0. Free them with qx_vellith_words_delete.
 *   *is_endpoint true when the last endpoint_duration_sec seconds held no
 *                speech and the utterance has text (delivered since the last
 *                flush, or still undecided): the moment to call
 *                qx_vellith_flush. is_endpoint may be NULL, which turns
 *                endpoint detection off for this call.
 * Text comes once per chunk of frames (a property of the model); the other
 * calls return "" and no words. With text normalisation on, words that may
 * still change (a number that may go on) are held back and come out in a
 * later call, at the latest when the utterance ends; a written word made of
 * several spoken words spans their times and carries their mean confidence.
 * After about 5 seconds without speech the call ends the utterance itself
 * and returns its remaining words.
 * On failure every output is cleared and nothing is lost: the engine keeps
 * the frame, or the part of the call's work it had not finished (the end of
 * an utterance included), and the next call, process or flush, does that
 * first, as the failed call would have; its results then carry the failed
 * call's words, at their times, and its endpoint flag. Go on feeding frames
 * as usual. Should the kept work fail again, the frame of that next call is
 * dropped (one frame is kept, no more) but its time still counts, so word
 * times keep following the audio. */
QX_API qx_status_t qx_vellith_process(qx_vellith_t *object, const int16_t *pcm,
                                      char **transcript, int32_t *num_words,
                                      qx_vellith_word_t **words, bool *is_endpoint);

/* Ends the current utterance: decodes the buffered audio and a chunk of
 * silence, and returns the rest of the utterance's text and words, with the
 * same outputs, ownership and failure rule as qx_vellith_process (a flush
 * that fails is finished by the next call: a flush tried again, or a
 * process call, which ends the utterance before it takes its frame). Resets
 * the endpoint state; the word-time clock goes on. A flush right after
 * creation or after another flush returns "" and no words. */
QX_API qx_status_t qx_vellith_flush(qx_vellith_t *object, char **transcript,
                                    int32_t *num_words, qx_vellith_word_t **words);

/* ---- Results ---- */

/* Frees one block the library handed out (a transcript, for example). Not
 * for word arrays, device lists or error stacks, which hold further blocks. */
QX_API void qx_free(void *p);
/* Frees a transcript; NULL does nothing. */
QX_API void qx_vellith_transcript_delete(char *transcript);
/* Frees the first num_words word strings, then the array; NULL does
 * nothing, num_words <= 0 frees only the array. */
QX_API void qx_vellith_words_delete(int32_t num_words, qx_vellith_word_t *words);

/* ---- Information (static values; nothing to free) ---- */

QX_API const char *qx_vellith_version(void);  /* "4.1.0" */
QX_API int32_t qx_vellith_frame_length(void); /* 512 samples per frame */
QX_API int32_t qx_sample_rate(void);          /* 16000 samples per second */
/* "SUCCESS", "OUT_OF_MEMORY", ... "RUNTIME_ERROR"; NULL for a value that is
 * not a qx_status_t. */
QX_API const char *qx_status_to_string(qx_status_t status);

/* ---- Devices ---- */

/* Lists the devices this build can run on: "cpu:[0-P] - CPU (P threads)"
 * with P the processors this process may run on, then "gpu:I - NAME" for each GPU, I being the
 * N of "gpu:N". An empty list is NULL and 0. Free the list with
 * qx_vellith_free_hardware_devices(*hardware_devices, *num_hardware_devices). */
QX_API qx_status_t qx_vellith_list_hardware_devices(char ***hardware_devices,
                                                    int32_t *num_hardware_devices);
/* Frees the strings, then the array; NULL does nothing. */
QX_API void qx_vellith_free_hardware_devices(char **hardware_devices,
                                             int32_t num_hardware_devices);

/* ---- Errors, logging and settings ---- */

/* Hands over the calling thread's messages: those of its most recent failed
 * call (qx_vellith_init, qx_vellith_process, qx_vellith_flush,
 * qx_vellith_delete or qx_vellith_list_hardware_devices), at most 8, innermost cause first, each
 * reading "ee4c299 XXXXXXXX: text" with the error code in 8 hex digits. A
 * successful call does not clear them; fetching does. *message_stack_depth
 * is the number of messages; free *message_stack with qx_free_error_stack.
 * Returns QX_STATUS_INVALID_STATE when the thread has no messages (it has
 * not failed, or they were already fetched), and QX_STATUS_INVALID_ARGUMENT
 * when either pointer is NULL. Also after QX_STATUS_OUT_OF_MEMORY the
 * messages were handed over and must be freed. */
QX_API qx_status_t qx_get_error_stack(char ***message_stack, int32_t *message_stack_depth);
/* Frees a message stack from qx_get_error_stack, whatever its depth; NULL
 * does nothing. */
QX_API void qx_free_error_stack(char **message_stack);
/* Stores a directory path of at most 1023 bytes; nothing in the library
 * reads it yet. A longer path prints an error line and NULL leaves an error
 * message; both return QX_STATUS_INVALID_ARGUMENT. */
QX_API qx_status_t qx_set_home_dir(const char *path);
/* Log and error lines go to standard output; logging is on at load. */
QX_API void qx_log_enable(void);
QX_API void qx_log_disable(void);

#ifdef __cplusplus
}
#endif

#endif
