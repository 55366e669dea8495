/* Streams a 16 kHz mono 16-bit PCM WAV file through the engine and prints each
 * decided piece of text as it arrives, with word times and confidences.
 *
 *   transcribe [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]
 *
 * Options may also come after AUDIO.wav and DEVICE. AUDIO.wav may be "-" (or
 * /dev/stdin): the WAV is read from standard input as it arrives, so live
 * audio can be piped in, e.g.
 *   arecord -f S16_LE -r 16000 -c 1 -t wav | transcribe -
 * Without -m it uses the English demo model of this checkout (a copy built
 * elsewhere needs -m, and says so). With -e the
 * engine raises its endpoint flag after that much quiet following speech, and
 * the program then ends the utterance with a flush, as a streaming caller
 * does (while the flag is up the engine keeps the utterance open until flush).
 * -n turns text normalisation on (spoken numbers, decimals and signs written
 * as such).
 */
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <qx_vellith.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef S_ISSOCK
#define S_ISSOCK(mode) 0 /* no file names a socket here */
#endif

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

/* Writers that cannot seek back to finish the header (sox or arecord writing
 * to a pipe) leave a placeholder of about 2 GiB or more as the "data" size:
 * such data runs to the end of the input. */
static const uint32_t STREAMED_DATA_SIZE = 0x7FFFF000u;

/* The "data" chunk being read. */
typedef struct wav_data {
    uint32_t declared; /* the chunk's size as written */
    int to_end;        /* the size is unknown: read until the input ends */
    uint64_t left;     /* bytes still to read when the size is known */
} wav_data;

/* Reads and drops `bytes` bytes (inputs may be pipes, which cannot seek). */
static int skip_bytes(FILE *f, uint64_t bytes) {
    unsigned char buffer[4096];
    while (bytes > 0) {
        const size_t want = bytes < sizeof buffer ? (size_t)bytes : sizeof buffer;
        if (fread(buffer, 1, want, f) != want) return -1;
        bytes -= want;
    }
    return 0;
}

/* Whether the last read of `f` failed rather than met the end of the input;
 * then *read_error is the system's error number. */
static int read_failed(FILE *f, int *read_error) {
    const int reason = errno;
    if (!ferror(f)) return 0;
    *read_error = reason;
    return 1;
}

/* Whether the first 12 bytes of a file are those of a model file (a section
 * header whose id is "VELLITH"). */
static int is_model_head(const unsigned char *head) { return memcmp(head + 4, "VELLITH", 8) == 0; }

/* Reads the header up to the first sample of the "data" chunk after checking
 * that the "fmt " chunk says 16 kHz, mono, 16-bit PCM, either plainly or as
 * the sub-format of a WAVE_FORMAT_EXTENSIBLE header. *format_wrong is set
 * when the file is not 16 kHz mono 16-bit PCM WAV at all (converting helps);
 * *model_file when it is a model file; *read_error (else 0) when reading
 * failed, to the system's error number. */
static int open_wav(FILE *f, wav_data *data, char *why, size_t why_size, int *format_wrong, int *model_file,
                    int *read_error) {
    unsigned char header[12];
    *format_wrong = 0;
    *model_file = 0;
    *read_error = 0;
    const size_t got = fread(header, 1, 12, f);
    if (got < 12 && read_failed(f, read_error)) return -1;
    if (got == 0) {
        /* Nothing for sox to convert either. */
        snprintf(why, why_size, "empty: 0 bytes, no WAV header or audio");
        return -1;
    }
    if (got == 12 && is_model_head(header)) {
        *model_file = 1;
        return -1;
    }
    if (got != 12 || memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) {
        snprintf(why, why_size, "not a RIFF/WAVE file");
        *format_wrong = 1;
        return -1;
    }
    int have_format = 0;
    for (;;) {
        unsigned char chunk[8];
        if (fread(chunk, 1, 8, f) != 8) {
            if (read_failed(f, read_error)) return -1;
            snprintf(why, why_size, "no \"data\" chunk");
            return -1;
        }
        uint32_t size = read_u32(chunk + 4);
        uint64_t skip = (uint64_t)size + (size & 1);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40];
            const uint32_t head = size < 40 ? size : 40;
            if (size < 16 || fread(fmt, 1, head, f) != head) {
                if (read_failed(f, read_error)) return -1;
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
                         "unsupported format (format %u, %u channel%s, %u bits, %u Hz); expected PCM, 1 channel, "
                         "16 bits, %d Hz",
                         format, channels, channels == 1 ? "" : "s", bits, rate, qx_sample_rate());
                *format_wrong = 1;
                return -1;
            }
            have_format = 1;
            skip -= head;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!have_format) {
                snprintf(why, why_size, "\"data\" chunk before \"fmt \" chunk");
                return -1;
            }
            data->declared = size;
            data->to_end = size == 0 || size >= STREAMED_DATA_SIZE;
            data->left = size;
            return 0;
        }
        if (skip_bytes(f, skip) != 0) {
            if (read_failed(f, read_error)) return -1;
            snprintf(why, why_size, "truncated chunk");
            return -1;
        }
    }
}

/* Whether `path` names a directory. */
static int is_directory(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* "a pipe" or "a socket" when `path` names one, which cannot be read at a
 * position of the reader's choosing (as a model is read); else NULL. */
static const char *stream_kind(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return NULL;
    return S_ISFIFO(st.st_mode) ? "a pipe" : S_ISSOCK(st.st_mode) ? "a socket" : NULL;
}

/* Whether the audio path names standard input. */
static int is_standard_input(const char *path) {
    return strcmp(path, "-") == 0 || strcmp(path, "/dev/stdin") == 0;
}

/* Writes `path` for a shell: as it is when it holds only safe characters,
 * else in single quotes. */
static void print_shell_word(FILE *to, const char *path) {
    if (path[0] != '\0' && strspn(path, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-+,:@%") ==
                               strlen(path)) {
        fputs(path, to);
        return;
    }
    fputc('\'', to);
    for (const char *p = path; *p; p++) {
        if (*p == '\'') fputs("'\\''", to);
        else fputc(*p, to);
    }
    fputc('\'', to);
}

/* What the user gave besides the audio, to repeat in a printed command: the
 * model, the text of -e and the device (each NULL when not given) and -n. */
typedef struct given_options {
    const char *model, *endpoint, *device;
    int normalize;
} given_options;

static int have_demo_model(void);

/* How to turn any audio into what this program reads: into a file, or
 * straight into this program with the model and options given, so that the
 * piped command runs as printed (a model is asked for where none was given
 * and there is no default). */
static void print_conversion_hint(const char *program, const char *path, const given_options *given) {
    const char *input = is_standard_input(path) ? "INPUT" : path;
    fputs("Convert it with sox (apt-get install sox, and libsox-fmt-mp3 for MP3):\n  sox ", stderr);
    print_shell_word(stderr, input);
    fputs(" -r 16000 -c 1 -b 16 -e signed-integer OUTPUT.wav\n  sox ", stderr);
    print_shell_word(stderr, input);
    fputs(" -t wav -r 16000 -c 1 -b 16 -e signed-integer - | ", stderr);
    print_shell_word(stderr, program);
    if (given->model || !have_demo_model()) {
        fputs(" -m ", stderr);
        print_shell_word(stderr, given->model ? given->model : "MODEL.qx");
    }
    if (given->endpoint) {
        fputs(" -e ", stderr);
        print_shell_word(stderr, given->endpoint);
    }
    if (given->normalize) fputs(" -n", stderr);
    fputs(" -", stderr);
    if (given->device) {
        fputc(' ', stderr);
        print_shell_word(stderr, given->device);
    }
    fputc('\n', stderr);
}

/* The error-stack code of a message ("TAG 0000012C: text"); 0 when unreadable. */
static unsigned message_code(const char *message) {
    unsigned code = 0;
    return sscanf(message, "%*s %8x:", &code) == 1 ? code : 0;
}

/* Why the engine cannot read `device` as a device string, written into
 * `why`; 0 when it can. Its rules: "best", or a prefix of "cpu" or "gpu"
 * optionally followed by ':' and a base-10 number (strtol's). */
static int device_string_fault(const char *device, char *why, size_t why_size) {
    const char *colon = strchr(device, ':');
    const size_t prefix = colon ? (size_t)(colon - device) : strlen(device);
    const int cpu = prefix <= 3 && strncmp(device, "cpu", prefix) == 0;
    const int gpu = !cpu && prefix <= 3 && strncmp(device, "gpu", prefix) == 0;
    if (!colon && strcmp(device, "best") == 0) return 0;
    if (!cpu && !gpu) {
        snprintf(why, why_size, "it is not one of the device strings below");
        return 1;
    }
    if (colon) {
        char *end = NULL;
        errno = 0;
        const long number = strtol(colon + 1, &end, 10);
        if (errno == ERANGE && *end == '\0') {
            snprintf(why, why_size, "after \"%.*s:\" comes %s, and %s is too %s", (int)prefix, device,
                     cpu ? "a whole number of threads" : "a whole number, the GPU's index", colon + 1,
                     number < 0 ? "small" : "large");
            return 1;
        }
        if (errno != 0 || *end != '\0') {
            snprintf(why, why_size, "after \"%.*s:\" comes %s, not \"%s\"", (int)prefix, device,
                     cpu ? "a whole number of threads" : "a whole number, the GPU's index", colon + 1);
            return 1;
        }
    }
    return 0;
}

/* Says why the device could not be made (init failed with `status`), then the
 * device strings and what this machine offers. */
static void print_device_fault(qx_status_t status, const char *device) {
    char **names = NULL;
    int32_t count = 0;
    if (qx_vellith_list_hardware_devices(&names, &count) != QX_STATUS_SUCCESS) {
        names = NULL;
        count = 0;
    }
    int gpus = 0;
    for (int32_t i = 0; i < count; i++) gpus += strncmp(names[i], "gpu", 3) == 0;
    char why[256];
    if (device_string_fault(device, why, sizeof why))
        fprintf(stderr, "The device string \"%s\" is not valid: %s.\n", device, why);
    else if (device[0] == 'g' && gpus == 0)
        fprintf(stderr, "The device \"%s\" could not be started: this machine has no GPU that this library can "
                        "use (none, or no driver for it).\n",
                device);
    else if (status == QX_STATUS_OUT_OF_MEMORY)
        fprintf(stderr, "The device \"%s\" could not be started: out of memory, or not all of its threads could be "
                        "started (a limit on processes or threads); \"cpu:1\" needs no threads of its own.\n",
                device);
    else
        fprintf(stderr, "The device \"%s\" could not be started.\n", device);
    fputs("Device strings: best, cpu, cpu:THREADS, gpu, gpu:INDEX; this machine has:\n", stderr);
    for (int32_t i = 0; i < count; i++) fprintf(stderr, "  %s\n", names[i]);
    qx_vellith_free_hardware_devices(names, count);
}

/* 1 when the file at `path` begins as a model file does, as far as it goes
 * (a file cut within its first 12 bytes, an empty one included), 0 when it
 * does not, -1 when it cannot be read (errno says why). */
static int starts_as_model(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    unsigned char head[12];
    const size_t got = fread(head, 1, sizeof head, f);
    const int failed = ferror(f), reason = errno;
    fclose(f);
    errno = reason;
    if (failed) return -1;
    return got <= 4 || memcmp(head + 4, "VELLITH", got - 4) == 0;
}

/* The size of the file that the engine's message for a model file cut short
 * names ("... ends at byte M, the file at byte N."), or -1 when `message` is
 * another one. */
static long long cut_short_at(const char *message) {
    const char *at = message_code(message) == 0xCA ? strstr(message, ", the file at byte ") : NULL;
    long long size = -1;
    char end = 0;
    if (!at || sscanf(at, ", the file at byte %lld%c", &size, &end) != 2 || end != '.') return -1;
    return size;
}

/* What to fix after qx_vellith_init failed with `status`, when the stack's
 * outermost code points at the device string or the model file; `innermost`
 * is the stack's first message. */
static void print_init_advice(qx_status_t status, unsigned outermost, const char *innermost, const char *model,
                              const char *device) {
    if (outermost == 0x12C) {
        /* Code 300 with no step after it: the device could not be made. */
        print_device_fault(status, device);
        return;
    }
    /* A failure after the device was made ends with the construction step's
     * message (code 310): the model file is what to check. A refused
     * argument ends with its own code, which names it. */
    if (outermost != 0x136 || status == QX_STATUS_OUT_OF_MEMORY) return;
    /* Before the model is opened again: a pipe's writer may have gone. */
    const char *stream = stream_kind(model);
    if (stream) {
        fprintf(stderr, "%s is %s: -m takes a model file that can be read at any position; save it to a file first.\n",
                model, stream);
        return;
    }
    errno = 0;
    const int model_like = starts_as_model(model);
    const int reason = errno;
    if (is_directory(model))
        fprintf(stderr, "%s is a directory: -m takes a .qx model file.\n", model);
    else if (model_like == 0)
        fprintf(stderr, "%s is not a model file: -m takes a .qx model, which begins with its VELLITH section.\n",
                model);
    else if (model_like < 0 && reason != 0)
        fprintf(stderr, "Cannot read the model file %s (-m MODEL.qx): %s.\n", model, strerror(reason));
    else if (cut_short_at(innermost) == 0)
        fprintf(stderr, "The model file %s is empty (0 bytes): copy or download it again.\n", model);
    else if (cut_short_at(innermost) > 0)
        fprintf(stderr, "The model file %s ends early, at byte %lld: it is cut short; copy or download it again.\n",
                model, cut_short_at(innermost));
    else if (status == QX_STATUS_IO_ERROR || model_like < 0)
        fprintf(stderr, "Check the model file %s (-m MODEL.qx): it must exist and be a complete .qx model.\n",
                model);
    else
        fprintf(stderr, "The model file %s was refused; the messages below say why, innermost cause first.\n",
                model);
}

/* Prints what to fix after a failed qx_vellith_init (the device string, or
 * the model file), then the status name and the error stack of the failed
 * call. `model` and `device` are NULL for the other calls. */
static void print_errors(const char *what, qx_status_t status, const char *model, const char *device) {
    char **stack = NULL;
    int32_t depth = 0;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS) {
        stack = NULL;
        depth = 0;
    }
    if (model)
        print_init_advice(status, depth > 0 ? message_code(stack[depth - 1]) : 0, depth > 0 ? stack[0] : "", model,
                          device);
    fprintf(stderr, "%s failed: %s\n", what, qx_status_to_string(status));
    for (int32_t i = 0; i < depth; i++) fprintf(stderr, "  %s\n", stack[i]);
    if (stack) qx_free_error_stack(stack);
}

/* Flushes standard output: 1 when all written to it is out. Else 0, after
 * saying why (the system's reason, as the failed write left errno) and
 * clearing *ok; or quietly when its reader has gone (EPIPE, where SIGPIPE is
 * ignored: `| head -1`), which ends the output as the signal does elsewhere. */
static int flush_output(const char *program, int *ok) {
    if (fflush(stdout) == 0 && !ferror(stdout)) return 1;
    const int reason = errno;
    if (reason != EPIPE) {
        fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                reason ? strerror(reason) : "the write failed");
        *ok = 0;
    }
    return 0;
}

/* Prints a result's text and a line per word, and frees the result; returns
 * flush_output's answer. */
static int print_result(const char *program, char *text, int32_t n, qx_vellith_word_t *words, int *ok) {
    int written = 1;
    if (n > 0 || (text && text[0])) {
        printf("%s\n", text ? text : "");
        for (int32_t i = 0; i < n; i++)
            printf("  %-20s %8.3f %8.3f  %.3f\n", words[i].word, words[i].start_sec, words[i].end_sec,
                   words[i].confidence);
        written = flush_output(program, ok);
    }
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(n, words);
    return written;
}

/* Where the demo model comes from, for a program that has none beside it. */
#define DEMO_MODEL_HOME "the English demo model ships with the source tree, as models/en-demo.qx"

/* Whether the demo model is where this program looks for it (one it may not
 * read is left to the engine to report). */
static int have_demo_model(void) {
    FILE *probe = fopen(QX_DEMO_MODEL, "rb");
    if (!probe) return errno != ENOENT;
    fclose(probe);
    return 1;
}

static void usage(FILE *to, const char *program) {
    fprintf(to, "usage: %s [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]\n"
                "  AUDIO.wav    16 kHz mono 16-bit PCM; - reads it from standard input\n",
            program);
    if (have_demo_model())
        fprintf(to, "  -m MODEL.qx  model file (default: the English demo model, %s)\n", QX_DEMO_MODEL);
    else
        fputs("  -m MODEL.qx  model file (no default here: the English demo model ships with the\n"
              "               source tree, as models/en-demo.qx)\n",
              to);
    fputs("  -e SECONDS   endpoint duration, 0.032 to 5: end the utterance (flush) after this\n"
          "               much quiet following speech (default: 0, no endpoints)\n"
          "  -n           text normalisation: numbers and signs written (default: off)\n"
          "  DEVICE       best, cpu, cpu:THREADS, gpu or gpu:INDEX (default: best)\n",
          to);
}

/* Sets *value from text that is all one number (nan and inf included). A
 * number too small for a double, which strtod gives as 0, comes back as the
 * smallest normal double of its sign: it is not 0, and lies below one frame. */
static int parse_number(const char *text, double *value) {
    char *end = NULL;
    errno = 0;
    *value = strtod(text, &end);
    if (end == text || *end != '\0') return -1;
    if (errno == ERANGE && *value == 0.0) *value = copysign(DBL_MIN, *value);
    return 0;
}

/* Sets *seconds from the value of -e, or says why it is refused, in the
 * option's terms and before anything is loaded, and returns -1. The engine
 * takes 0 or 0.032 to 5 seconds: it counts the duration in frames of 512
 * samples (0.032 s), and after 5 seconds of quiet it ends the utterance by
 * itself. The bounds are compared before the value becomes a float, so a
 * value that float rounds to 0 is still refused as below one frame. */
static int parse_endpoint(const char *program, const char *text, float *seconds) {
    double value = 0.0;
    if (parse_number(text, &value) != 0) {
        fprintf(stderr, "%s: -e needs a number of seconds, not \"%s\"\n", program, text);
        return -1;
    }
    const char *fault = NULL;
    if (isnan(value))
        fault = "give 0 for none, or 0.032 to 5 seconds";
    else if (value < 0.0)
        fault = "the endpoint duration is 0 seconds or more";
    else if (value > 0.0 && (float)value < 0.032f)
        fault = "less than one frame (0.032 seconds) turns endpoints off; give 0 for none, or 0.032 to 5 seconds";
    else if ((float)value > 5.0f)
        fault = "after 5 seconds of quiet the engine ends the utterance itself, before any longer endpoint; give "
                "0.032 to 5 seconds";
    if (fault) {
        fprintf(stderr, "%s: -e %s is out of range: %s\n", program, text, fault);
        return -1;
    }
    *seconds = (float)value;
    return 0;
}

/* Says that `wav_path`, given where the audio goes, is a model file, with the
 * order these examples take: the model after -m, then the `count` arguments
 * given after it (`rest`: the audio and the device; one alone is the audio
 * unless it is a device string). */
static void print_model_as_audio(const char *program, const char *wav_path, const char *const *rest, int count) {
    char why[256];
    fprintf(stderr, "%s: a model file, not audio; the model goes after -m: ", wav_path);
    print_shell_word(stderr, program);
    fputs(" -m ", stderr);
    print_shell_word(stderr, is_standard_input(wav_path) ? "MODEL.qx" : wav_path);
    if (count == 0 || (count == 1 && device_string_fault(rest[0], why, sizeof why) == 0)) fputs(" AUDIO.wav", stderr);
    for (int i = 0; i < count; i++) {
        fputc(' ', stderr);
        print_shell_word(stderr, rest[i]);
    }
    fputc('\n', stderr);
}

/* Whether the file at `path` begins with a model file's first section header. */
static int is_model_file(const char *path) {
    FILE *f = fopen(path, "rb");
    unsigned char head[12];
    const int model = f && fread(head, 1, sizeof head, f) == sizeof head && is_model_head(head);
    if (f) fclose(f);
    return model;
}

/* Reads up to `want` bytes of the data chunk; fewer only at its end. */
static size_t read_data(FILE *f, wav_data *data, unsigned char *raw, size_t want) {
    if (!data->to_end && data->left < want) want = (size_t)data->left;
    const size_t got = fread(raw, 1, want, f);
    if (!data->to_end) data->left -= got;
    return got;
}

int main(int argc, char **argv) {
    const char *model = QX_DEMO_MODEL, *endpoint_text = NULL;
    int model_given = 0, normalize = 0, positionals = 0;
    float endpoint_sec = 0.0f;
    const char *positional[2] = {NULL, NULL};
    /* Options before or after AUDIO.wav and DEVICE; "-" alone is standard input. */
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            int ok = 1;
            usage(stdout, argv[0]);
            flush_output(argv[0], &ok);
            return ok ? 0 : 1;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            if (positionals == 2 && !is_standard_input(positional[0]) && is_model_file(positional[0])) {
                /* MODEL.qx AUDIO.wav DEVICE */
                const char *rest[2] = {positional[1], arg};
                print_model_as_audio(argv[0], positional[0], rest, 2);
                return 1;
            }
            if (positionals == 2) {
                fprintf(stderr, "%s: unexpected argument \"%s\": AUDIO.wav (\"%s\") and DEVICE (\"%s\") are already "
                                "given\n",
                        argv[0], arg, positional[0], positional[1]);
                usage(stderr, argv[0]);
                return 2;
            }
            positional[positionals++] = arg;
        } else if (strcmp(arg, "-n") == 0) {
            normalize = 1;
        } else if (strcmp(arg, "-m") != 0 && strcmp(arg, "-e") != 0) {
            fprintf(stderr, "%s: unknown option %s\n", argv[0], arg);
            usage(stderr, argv[0]);
            return 2;
        } else if (i + 1 == argc) {
            fprintf(stderr, "%s: %s needs a value\n", argv[0], arg);
            usage(stderr, argv[0]);
            return 2;
        } else if (arg[1] == 'm') {
            model = argv[++i];
            model_given = 1;
        } else {
            endpoint_text = argv[++i];
            if (parse_endpoint(argv[0], endpoint_text, &endpoint_sec) != 0) return 2;
        }
    }
    if (positionals == 0) {
        usage(stderr, argv[0]);
        return 2;
    }
    const char *wav_path = positional[0];
    const char *device = positional[1] ? positional[1] : "best";
    FILE *f = stdin;
    if (is_standard_input(wav_path)) {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    } else if (is_directory(wav_path)) {
        fprintf(stderr, "%s: a directory, not a WAV file\n", wav_path);
        return 1;
    } else if (!(f = fopen(wav_path, "rb"))) {
        fprintf(stderr, "cannot open %s: %s\n", wav_path, strerror(errno));
        return 1;
    }
    wav_data data;
    char why[256];
    int format_wrong = 0, model_file = 0, read_error = 0;
    if (open_wav(f, &data, why, sizeof why, &format_wrong, &model_file, &read_error) != 0) {
        if (model_file) {
            /* The model where the audio goes: the order MODEL.qx AUDIO.wav. */
            print_model_as_audio(argv[0], wav_path, positional + 1, positionals - 1);
        } else if (read_error != 0 && f == stdin) {
            /* Closed, say, or a directory given as standard input. */
            fprintf(stderr, "%s: cannot read standard input: %s; pipe the WAV in, or give its path in place of %s\n",
                    wav_path, strerror(read_error), wav_path);
        } else if (read_error != 0) {
            fprintf(stderr, "%s: cannot read it: %s\n", wav_path, strerror(read_error));
        } else {
            fprintf(stderr, "%s: %s\n", wav_path, why);
        }
        if (format_wrong) {
            const given_options given = {model_given ? model : NULL, endpoint_text, positional[1], normalize};
            print_conversion_hint(argv[0], wav_path, &given);
        }
        if (f != stdin) fclose(f);
        return 1;
    }
    /* Said once the audio is known to be audio: a model given in its place is
     * named as such above, wherever the program runs. */
    if (!model_given && !have_demo_model()) {
        fprintf(stderr, "%s: no model given, and no default here (" DEMO_MODEL_HOME "): give one with -m MODEL.qx\n",
                argv[0]);
        if (f != stdin) fclose(f);
        return 2;
    }
    if (data.declared == 0)
        fprintf(stderr, "%s: warning: the \"data\" chunk's size is 0 (an unfinished header); reading samples "
                        "to the end of the input\n",
                wav_path);

    qx_log_disable();
    qx_vellith_t *engine = NULL;
    qx_status_t status = qx_vellith_init(model, device, endpoint_sec, true, normalize != 0, &engine);
    if (status != QX_STATUS_SUCCESS) {
        print_errors("qx_vellith_init", status, model, device);
        if (f != stdin) fclose(f);
        return 1;
    }

    const int32_t frame_length = qx_vellith_frame_length();
    int16_t *frame = calloc((size_t)frame_length, sizeof(int16_t));
    unsigned char *raw = malloc((size_t)frame_length * 2);
    uint64_t bytes_read = 0;
    /* Output that cannot be written ends the run where it is. */
    int ok = frame && raw, writing = 1;
    while (ok && writing) {
        size_t got = read_data(f, &data, raw, (size_t)frame_length * 2);
        bytes_read += got;
        got /= 2;
        if (got == 0) break;
        for (size_t i = 0; i < (size_t)frame_length; i++)
            frame[i] = i < got ? (int16_t)read_u16(raw + 2 * i) : 0;
        char *text = NULL;
        int32_t n = 0;
        qx_vellith_word_t *words = NULL;
        bool endpoint = false;
        status = qx_vellith_process(engine, frame, &text, &n, &words, &endpoint);
        if (status != QX_STATUS_SUCCESS) {
            print_errors("qx_vellith_process", status, NULL, NULL);
            ok = 0;
            break;
        }
        writing = print_result(argv[0], text, n, words, &ok);
        if (endpoint && writing) {
            /* The speaker paused: end the utterance and print what is left. */
            status = qx_vellith_flush(engine, &text, &n, &words);
            if (status != QX_STATUS_SUCCESS) {
                print_errors("qx_vellith_flush", status, NULL, NULL);
                ok = 0;
                break;
            }
            writing = print_result(argv[0], text, n, words, &ok);
        }
    }
    if (ok && writing && ferror(f)) {
        fprintf(stderr, "%s: read error\n", wav_path);
        ok = 0;
    } else if (ok && writing && !data.to_end && data.left > 0) {
        fprintf(stderr, "%s: warning: truncated: the \"data\" chunk holds %lu bytes, the input ended after %lu\n",
                wav_path, (unsigned long)data.declared, (unsigned long)bytes_read);
    }
    if (ok && writing) {
        char *text = NULL;
        int32_t n = 0;
        qx_vellith_word_t *words = NULL;
        status = qx_vellith_flush(engine, &text, &n, &words);
        if (status == QX_STATUS_SUCCESS)
            print_result(argv[0], text, n, words, &ok);
        else {
            print_errors("qx_vellith_flush", status, NULL, NULL);
            ok = 0;
        }
    }
    free(frame);
    free(raw);
    qx_vellith_delete(engine);
    if (f != stdin) fclose(f);
    return ok ? 0 : 1;
}
