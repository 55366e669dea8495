/* Streams raw 16 kHz mono 16-bit PCM from standard input through an engine
 * and prints the text as it is decided, one line per utterance. */
#include <errno.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qx_vellith.h>

/* Prints why the last call on this thread failed, innermost cause first. */
static void print_failure(const char *call, qx_status_t status) {
    fprintf(stderr, "%s failed: %s\n", call, qx_status_to_string(status));
    char **stack = NULL;
    int32_t depth = 0;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS) return;
    for (int32_t i = 0; i < depth; i++) fprintf(stderr, "  %s\n", stack[i]);
    qx_free_error_stack(stack);
}

static bool line_open = false; /* text printed since the last line break */
static int write_error = 0;    /* why standard output refused a write */

/* Prints a result's text and frees the result. Each word also has its
 * start_sec and end_sec (seconds of audio since init) and its confidence. */
static void print_result(char *text, int32_t num_words, qx_vellith_word_t *words) {
    if (text[0] != '\0') line_open = true;
    if ((fputs(text, stdout) == EOF || fflush(stdout) != 0) && write_error == 0) write_error = errno;
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(num_words, words);
}

/* Ends the utterance: prints what is left of it and a line break. */
static qx_status_t end_utterance(qx_vellith_t *engine) {
    char *text;
    int32_t num_words;
    qx_vellith_word_t *words;
    qx_status_t status = qx_vellith_flush(engine, &text, &num_words, &words);
    if (status != QX_STATUS_SUCCESS) {
        print_failure("qx_vellith_flush", status);
        return status;
    }
    print_result(text, num_words, words);
    if (line_open) putchar('\n');
    line_open = false;
    return status;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODEL.qx < AUDIO.raw\n", argv[0]);
        return 2;
    }
    qx_vellith_t *engine = NULL;
    qx_status_t status = qx_vellith_init(argv[1], "best", 1.0f /* endpoint after 1 s of quiet */,
                                         true /* automatic punctuation */, false /* text normalisation */,
                                         &engine);
    if (status != QX_STATUS_SUCCESS) {
        print_failure("qx_vellith_init", status);
        return 1;
    }
    const size_t frame_length = (size_t)qx_vellith_frame_length();
    int16_t *pcm = malloc(frame_length * sizeof *pcm);
    if (!pcm) {
        fputs("out of memory\n", stderr);
        qx_vellith_delete(engine);
        return 1;
    }
    /* Whole frames in host byte order; a partial last frame is dropped. A
     * short read that is no end of input (a closed standard input, a
     * directory) fails the run once what was heard is printed. */
    int read_error = 0;
    while (status == QX_STATUS_SUCCESS && write_error == 0) {
        if (fread(pcm, sizeof *pcm, frame_length, stdin) != frame_length) {
            if (ferror(stdin)) read_error = errno;
            break;
        }
        char *text;
        int32_t num_words;
        qx_vellith_word_t *words;
        bool endpoint;
        status = qx_vellith_process(engine, pcm, &text, &num_words, &words, &endpoint);
        if (status != QX_STATUS_SUCCESS) {
            print_failure("qx_vellith_process", status);
            break;
        }
        print_result(text, num_words, words);
        if (endpoint) status = end_utterance(engine); /* a pause after speech */
    }
    if (status == QX_STATUS_SUCCESS && write_error == 0) status = end_utterance(engine);
    if (fflush(stdout) != 0 && write_error == 0) write_error = errno;
    free(pcm);
    qx_vellith_delete(engine);
    /* Text that could not be written (a full disk) fails the run; a reader
     * that has gone (EPIPE, where SIGPIPE is ignored) ends it quietly. */
    if (write_error != 0 && write_error != EPIPE) {
        fprintf(stderr, "%s: cannot write standard output: %s\n", argv[0], strerror(write_error));
        return 1;
    }
    if (read_error != 0) {
        fprintf(stderr, "%s: cannot read standard input: %s\n", argv[0], strerror(read_error));
        return 1;
    }
    return status == QX_STATUS_SUCCESS ? 0 : 1;
}
