/* Streams a 16 kHz mono 16-bit PCM WAV file through the engine and prints each
 * decided piece of text as it arrives, with word times and confidences.
 *
 *   transcribe [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]
 *
 * Without -m it uses the English demo model of this checkout. With -e the
 * engine raises its endpoint flag after that much quiet following speech, and
 * the program then ends the utterance with a flush, as a streaming caller
 * does (while the flag is up the engine keeps the utterance open until flush).
 * -n turns text normalisation on (spoken numbers, decimals and signs written
 * as such).
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qx_vellith.h>

#ifndef QX_DEMO_MODEL
#define QX_DEMO_MODEL "models/en-demo.qx"
#endif

static uint32_t read_u32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint16_t read_u16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }

/* The sub-format GUID of a WAVE_FORMAT_EXTENSIBLE header after its first two
 * bytes, which hold the plain format code (1 for PCM). */
static const unsigned char EXTENSIBLE_GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

/* Finds the "data" chunk of a RIFF/WAVE file after checking that its "fmt "
 * chunk says 16 kHz, mono, 16-bit PCM, either plainly or as the sub-format of
 * a WAVE_FORMAT_EXTENSIBLE header. On success the file is positioned at the
 * first sample and *data_bytes holds the chunk size. */
static int open_wav(FILE *f, uint32_t *data_bytes, char *why, size_t why_size) {
    unsigned char header[12];
    if (fread(header, 1, 12, f) != 12 || memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) {
        snprintf(why, why_size, "not a RIFF/WAVE file");
        return -1;
    }
    int have_format = 0;
    for (;;) {
        unsigned char chunk[8];
        if (fread(chunk, 1, 8, f) != 8) {
            snprintf(why, why_size, "no \"data\" chunk");
            return -1;
        }
        uint32_t size = read_u32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40];
            const uint32_t head = size < 40 ? size : 40;
            if (size < 16 || fread(fmt, 1, head, f) != head) {
                snprintf(why, why_size, "truncated \"fmt \" chunk");
                return -1;
            }
            uint16_t format = read_u16(fmt), channels = read_u16(fmt + 2), bits = read_u16(fmt + 14);
            uint32_t rate = read_u32(fmt + 4);
            if (format == 0xFFFE) {
                /* Extensible: cbSize of at least 22, then valid bits, channel
                 * mask and the sub-format GUID. */
                if (head < 40 || read_u16(fmt + 16) < 22) {
                    snprintf(why, why_size, "truncated \"fmt \" chunk");
                    return -1;
                }
                if (memcmp(fmt + 26, EXTENSIBLE_GUID_TAIL, sizeof EXTENSIBLE_GUID_TAIL) == 0)
                    format = read_u16(fmt + 24);
            }
            if (format != 1 || channels != 1 || bits != 16 || rate != (uint32_t)qx_sample_rate()) {
                snprintf(why, why_size,
                         "unsupported format (format %u, %u channels, %u bits, %u Hz); expected PCM, 1 channel, "
                         "16 bits, %d Hz",
                         format, channels, bits, rate, qx_sample_rate());
                return -1;
            }
            have_format = 1;
            size -= head;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!have_format) {
                snprintf(why, why_size, "\"data\" chunk before \"fmt \" chunk");
                return -1;
            }
            *data_bytes = size;
            return 0;
        }
        if (fseek(f, (long)size + (size & 1), SEEK_CUR) != 0) {
            snprintf(why, why_size, "truncated chunk");
            return -1;
        }
    }
}

static void print_errors(const char *what, qx_status_t status) {
    fprintf(stderr, "%s failed: %s\n", what, qx_status_to_string(status));
    char **stack = NULL;
    int32_t depth = 0;
    if (qx_get_error_stack(&stack, &depth) == QX_STATUS_SUCCESS) {
        for (int32_t i = 0; i < depth; i++) fprintf(stderr, "  %s\n", stack[i]);
        qx_free_error_stack(stack);
    }
}

static void print_result(char *text, int32_t n, qx_vellith_word_t *words) {
    if (n > 0 || (text && text[0])) {
        printf("%s\n", text ? text : "");
        for (int32_t i = 0; i < n; i++)
            printf("  %-20s %8.3f %8.3f  %.3f\n", words[i].word, words[i].start_sec, words[i].end_sec,
                   words[i].confidence);
        fflush(stdout);
    }
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(n, words);
}

static void usage(FILE *to, const char *program) {
    fprintf(to,
            "usage: %s [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]\n"
            "  AUDIO.wav    16 kHz mono 16-bit PCM\n"
            "  -m MODEL.qx  model file (default: the English demo model, %s)\n"
            "  -e SECONDS   endpoint duration: end the utterance (flush) after this much quiet\n"
            "               following speech (default: 0, no endpoints)\n"
            "  -n           text normalisation: numbers and signs written (default: off)\n"
            "  DEVICE       best, cpu, cpu:THREADS, gpu or gpu:INDEX (default: best)\n",
            program, QX_DEMO_MODEL);
}

/* Sets *seconds from text that is all one finite number. */
static int parse_seconds(const char *text, float *seconds) {
    char *end = NULL;
    double value = strtod(text, &end);
    if (end == text || *end != '\0' || !isfinite(value)) return -1;
    *seconds = (float)value;
    return 0;
}

int main(int argc, char **argv) {
    const char *model = QX_DEMO_MODEL;
    float endpoint_sec = 0.0f;
    int first = 1, normalize = 0;
    for (; first < argc; first++) {
        if (strcmp(argv[first], "--help") == 0 || strcmp(argv[first], "-h") == 0) {
            usage(stdout, argv[0]);
            return 0;
        }
        if (strcmp(argv[first], "-m") == 0 && first + 1 < argc) {
            model = argv[++first];
        } else if (strcmp(argv[first], "-n") == 0) {
            normalize = 1;
        } else if (strcmp(argv[first], "-e") == 0 && first + 1 < argc) {
            if (parse_seconds(argv[++first], &endpoint_sec) != 0) {
                fprintf(stderr, "%s: -e needs a number of seconds, not \"%s\"\n", argv[0], argv[first]);
                return 2;
            }
        } else {
            break;
        }
    }
    if (argc - first < 1 || argc - first > 2 || argv[first][0] == '-') {
        usage(stderr, argv[0]);
        return 2;
    }
    const char *wav_path = argv[first];
    const char *device = argc - first == 2 ? argv[first + 1] : "best";
    FILE *f = fopen(wav_path, "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", wav_path);
        return 1;
    }
    uint32_t data_bytes = 0;
    char why[256];
    if (open_wav(f, &data_bytes, why, sizeof why) != 0) {
        fprintf(stderr, "%s: %s\n", wav_path, why);
        fclose(f);
        return 1;
    }

    qx_log_disable();
    qx_vellith_t *engine = NULL;
    qx_status_t status = qx_vellith_init(model, device, endpoint_sec, true, normalize != 0, &engine);
    if (status != QX_STATUS_SUCCESS) {
        print_errors("qx_vellith_init", status);
        fclose(f);
        return 1;
    }

    const int32_t frame_length = qx_vellith_frame_length();
    int16_t *frame = calloc((size_t)frame_length, sizeof(int16_t));
    unsigned char *raw = malloc((size_t)frame_length * 2);
    uint64_t remaining = data_bytes / 2;
    int ok = frame && raw;
    while (ok && remaining > 0) {
        size_t want = remaining < (uint64_t)frame_length ? (size_t)remaining : (size_t)frame_length;
        size_t got = fread(raw, 2, want, f);
        if (got == 0) break;
        remaining -= got;
        for (size_t i = 0; i < (size_t)frame_length; i++)
            frame[i] = i < got ? (int16_t)read_u16(raw + 2 * i) : 0;
        char *text = NULL;
        int32_t n = 0;
        qx_vellith_word_t *words = NULL;
        bool endpoint = false;
        status = qx_vellith_process(engine, frame, &text, &n, &words, &endpoint);
        if (status != QX_STATUS_SUCCESS) {
            print_errors("qx_vellith_process", status);
            ok = 0;
            break;
        }
        print_result(text, n, words);
        if (endpoint) {
            /* The speaker paused: end the utterance and print what is left. */
            status = qx_vellith_flush(engine, &text, &n, &words);
            if (status != QX_STATUS_SUCCESS) {
                print_errors("qx_vellith_flush", status);
                ok = 0;
                break;
            }
            print_result(text, n, words);
        }
    }
    if (ok) {
        char *text = NULL;
        int32_t n = 0;
        qx_vellith_word_t *words = NULL;
        status = qx_vellith_flush(engine, &text, &n, &words);
        if (status == QX_STATUS_SUCCESS)
            print_result(text, n, words);
        else {
            print_errors("qx_vellith_flush", status);
            ok = 0;
        }
    }
    free(frame);
    free(raw);
    qx_vellith_delete(engine);
    fclose(f);
    return ok ? 0 : 1;
}
