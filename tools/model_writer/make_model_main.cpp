// qx-make-model: writes a random model file.
//
//   qx-make-model OUT.qx [--width D] [--ffn H] [--heads N] [--head-width N]
//                 [--layers L] [--outputs V] [--chunk N] [--cache K]
//                 [--kind dense|named|quantised|mixed] [--bits B]
//                 [--widths 2,4,8] [--vectors] [--seed S] [--lang xx]
//
// Every option is checked against what the engine loads, and a refused
// value is named with the rule it breaks.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "engine/frontend/logmel.h"
#include "engine/model/vellith.h"
#include "textnorm/pipeline.h"
#include "tools/language_list.h"
#include "tools/model_writer/model_writer.h"
#include "tools/standard_output.h"

namespace {

void print_usage(FILE *to) {
    fprintf(to,
            "usage: qx-make-model OUT.qx [--width D] [--ffn H] [--heads N] [--head-width N] [--layers L]\n"
            "       [--outputs V] [--chunk N] [--cache K] [--kind dense|named|quantised|mixed] [--bits B]\n"
            "       [--widths W1,W2,...] [--vectors] [--seed S] [--lang xx]\n");
}

int usage(void) {
    print_usage(stderr);
    return 2;
}

// The help's --lang option: the codes it takes follow its default, folded
// onto lines indented as an option's meaning, each code ending by column 80.
std::string language_option(const std::string &language) {
    // Splits the list at spaces. Only the code, without its trailing comma, is measured against
    // column 80, so a comma may land in column 81. For example, a line of 78 characters plus a
    // space and "de," measures 78 + 1 + 2 = 81 and wraps. Continuation lines are indented 22
    // spaces, where option meanings start, and an empty list leaves just the first line.
    const std::string list = language_list("or").text;
    std::string text, line = "  --lang xx           the model's language (default: " + language + "):";
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(' ', at), list.size());
        const size_t code_end = list[end - 1] == ',' ? end - 1 : end;
        if (line.size() + 1 + (code_end - at) > 80) {
            text += line + "\n";
            line = std::string(22, ' ');
        } else {
            line += ' ';
        }
        line += list.substr(at, end - at);
        at = end + 1;
    }
    return text + line;
}

// The usage, then each option's meaning, default and limits. The defaults
// are those of model_options; the limits those main checks.
void print_help(void) {
    const qxmw::model_options d;
    std::string widths;
    for (int32_t w : d.mixed_widths) widths += (widths.empty() ? "" : ",") + std::to_string(w);
    const int32_t stacked = VELLITH_MAX_ROWS_PER_CALL * VELLITH_MAX_FEATURE_COUNT;
    // The longest chunk in network frames is the engine's sample limit divided by the samples one
    // call consumes: rows per call times the hop.
    const int32_t max_chunk = VELLITH_MAX_CHUNK_SAMPLES / (d.rows_per_call * LOGMEL_HOP);
    print_usage(stdout);
    printf("\n"
           "Writes OUT.qx, a model of the given shape with seeded random weights that the\n"
           "engine loads. A value the engine would refuse is refused by option name.\n"
           "\n"
           "  --width D           model width, the values of one network row (default: %d);\n"
           "                      at least %d, the %d front-end rows of %d features stacked into it\n"
           "  --ffn H             inner width of the feed-forward blocks (default: %d); at least 1\n"
           "  --heads N           attention heads per layer (default: %d); at least 1\n"
           "  --head-width N      values per attention head (default: %d); at least 1 (an odd\n"
           "                      width leaves its last value unrotated)\n"
           "  --layers L          encoder layers (default: %d); 0 or more\n"
           "  --outputs V         network outputs, the blank included (default: %d); at least 2\n"
           "  --chunk N           network frames per chunk (default: %d); 1 to %d, 10 seconds of\n"
           "                      audio\n"
           "  --cache K           frames the attention cache holds, raised to one chunk unless\n"
           "                      given (default: %d); 0 (one chunk) or at least --chunk\n"
           "  --kind KIND         the layers' weights (default: dense): dense (floats), named\n"
           "                      (floats in named records), quantised (--bits bits each) or\n"
           "                      mixed (the --widths bit widths in turn)\n"
           "  --bits B            bits per quantised weight (default: %d); 1 to 8\n"
           "  --widths W1,W2,...  bit widths that the input groups of a mixed weight take in\n"
           "                      turn (default: %s); each 1 to 8\n"
           "  --vectors           quantised and mixed weights: add a vector after each product\n"
           "  --seed S            seed of the random weights (default: %llu); 0 or more\n"
           "%s\n"
           "\n"
           "Quantised and mixed weights are blocks of 16 rows by 8 inputs: --width,\n"
           "--outputs and --heads x --head-width must then be multiples of 16 and --ffn a\n"
           "multiple of 8. Every matrix, and a chunk of its inputs or outputs, must fit the\n"
           "engine's buffers of 2 GiB.\n",
           d.width, stacked, VELLITH_MAX_ROWS_PER_CALL, VELLITH_MAX_FEATURE_COUNT, d.ffn_inner, d.heads,
           d.head_width, d.layers, d.outputs, d.calls_per_chunk, max_chunk, d.cache_frames, d.bits, widths.c_str(),
           (unsigned long long)d.seed, language_option(d.language).c_str());
}

// Prints why an option is refused; returns the exit status 2.
__attribute__((format(printf, 1, 2))) int refuse(const char *format, ...) {
    va_list args;
    va_start(args, format);
    fputs("qx-make-model: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return 2;
}

// Reads all of `text` as a base-10 integer in [lo, hi].
bool parse_int(const char *text, long long lo, long long hi, long long *value) {
    char *end = nullptr;
    errno = 0;
    const long long v = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// The integer options: where each goes, its least value and what it counts.
struct int_option {
    const char *name;
    // A pointer to member, so one loop can store any of the int32 options into `o`.
    int32_t qxmw::model_options::*field;
    int32_t least;
    const char *what;
};

}  // namespace

int main(int argc, char **argv) {
    // --help or -h anywhere wins before any other check, even after OUT.qx or in place of an
    // option's value.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_help();
            int status = 0;
            flush_standard_output("qx-make-model", &status);
            return status;
        }
    }
    if (argc < 2) return usage();
    // A leading dash means options came before the file name. It is refused here rather than
    // creating a file named after an option.
    if (argv[1][0] == '-') {
        refuse("OUT.qx, the file to write, comes first, then the options: qx-make-model OUT.qx %s ...", argv[1]);
        return usage();
    }
    using qxmw::model_options;
    // The engine stacks two rows of 40 features per frame into the model width.
    const int32_t stacked = VELLITH_MAX_ROWS_PER_CALL * VELLITH_MAX_FEATURE_COUNT;
    const int_option ints[] = {
        {"--width", &model_options::width, stacked, "model width"},
        {"--ffn", &model_options::ffn_inner, 1, "feed-forward width"},
        {"--heads", &model_options::heads, 1, "attention heads"},
        {"--head-width", &model_options::head_width, 1, "head width"},
        {"--layers", &model_options::layers, 0, "layers"},
        {"--outputs", &model_options::outputs, 2, "network outputs (blank included)"},
        {"--chunk", &model_options::calls_per_chunk, 1, "frames per chunk"},
        {"--cache", &model_options::cache_frames, 0, "cached frames (0: one chunk)"},
        {"--bits", &model_options::bits, 1, "bits per weight"},
    };
    model_options o;
    bool cache_given = false;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--vectors") {
            o.vectors = true;
            continue;
        }
        const int_option *int_option_given = nullptr;
        for (const int_option &opt : ints)
            if (a == opt.name) int_option_given = &opt;
        const bool known = int_option_given || a == "--seed" || a == "--lang" || a == "--widths" || a == "--kind";
        // A bare word or a lone "-" where an option belongs reads as a second output file, and is
        // refused with that explanation.
        if (!known && (a[0] != '-' || a.size() == 1)) {
            refuse("%s: it writes one model, OUT.qx (here %s), and takes only options after it; write each model "
                   "with a command of its own",
                   argv[i], argv[1]);
            return usage();
        }
        if (!known) {
            refuse("unknown option %s", argv[i]);
            return usage();
        }
        // Unlike the refusals above, a missing value prints no usage.
        if (i + 1 >= argc) return refuse("%s needs a value", argv[i]);
        const char *v = argv[++i];
        long long n = 0;
        if (int_option_given) {
            // The value is parsed within the int32 range first, so an out-of-range number and one
            // below the option's least value get different messages.
            if (!parse_int(v, INT32_MIN, INT32_MAX, &n))
                return refuse("%s needs a whole number (%s), not \"%s\"", a.c_str(), int_option_given->what, v);
            if (n < int_option_given->least)
                return refuse("%s %s: the %s must be at least %d", a.c_str(), v, int_option_given->what,
                              int_option_given->least);
            o.*(int_option_given->field) = (int32_t)n;
            // Records an explicit --cache, even --cache 0, so the raise to one chunk below does
            // not override it.
            cache_given = cache_given || int_option_given->field == &model_options::cache_frames;
        } else if (a == "--seed") {
            char *end = nullptr;
            errno = 0;
            o.seed = strtoull(v, &end, 10);
            // strtoull accepts a minus sign and wraps the value, so a leading '-' is refused
            // separately.
            if (end == v || *end != '\0' || errno != 0 || v[0] == '-')
                return refuse("--seed needs a whole number of 0 or more, not \"%s\"", v);
        } else if (a == "--lang") {
            uint32_t language = 0;
            if (strlen(v) != 2 || norm_language_from_code(v, &language) != QX_STATUS_SUCCESS)
                return refuse("--lang %s: the engine knows the languages %s", v, language_list("and").text);
            o.language = v;
        } else if (a == "--widths") {
            // A later --widths replaces an earlier one. An empty item, as in "2,,4" or a trailing
            // comma, fails to parse and is refused.
            o.mixed_widths.clear();
            for (const char *p = v;; p++) {
                const char *comma = strchr(p, ',');
                const std::string item = comma ? std::string(p, comma) : std::string(p);
                if (!parse_int(item.c_str(), 1, 8, &n))
                    return refuse("--widths %s: each width must be a whole number of bits from 1 to 8", v);
                o.mixed_widths.push_back((int32_t)n);
                if (!comma) break;
                // The loop's p++ then steps past the comma.
                p = comma;
            }
        } else {
            const std::string k = v;
            if (k == "dense") o.kind = qxmw::weight_kind::dense;
            else if (k == "named") o.kind = qxmw::weight_kind::named_dense;
            else if (k == "quantised") o.kind = qxmw::weight_kind::quantised;
            else if (k == "mixed") o.kind = qxmw::weight_kind::mixed;
            else return refuse("--kind %s: one of dense, named, quantised or mixed", v);
        }
    }

    // What the engine refuses at load, named by the options behind it.
    // Unless told otherwise, the attention cache holds at least one chunk.
    if (!cache_given && o.cache_frames < o.calls_per_chunk) o.cache_frames = o.calls_per_chunk;
    const int32_t max_chunk = VELLITH_MAX_CHUNK_SAMPLES / (o.rows_per_call * LOGMEL_HOP);
    if (o.calls_per_chunk > max_chunk)
        return refuse("--chunk %d: the engine takes chunks of at most %d frames (10 seconds of audio)",
                      o.calls_per_chunk, max_chunk);
    // Only an explicit --cache can reach this check, since the default was raised to a chunk
    // above. 0 stays allowed and means one chunk.
    if (o.cache_frames > 0 && o.cache_frames < o.calls_per_chunk)
        return refuse("--cache %d: the attention cache must hold a whole chunk (--chunk %d), or be 0",
                      o.cache_frames, o.calls_per_chunk);
    // The least value was checked during parsing, so only the upper bound is left. It applies to
    // every kind of weights.
    if (o.bits > 8) return refuse("--bits %d: weights have 1 to 8 bits", o.bits);
    // The product is taken in 64 bits so that two large int32 values cannot overflow.
    const int64_t W = (int64_t)o.heads * o.head_width;
    const bool quantised = o.kind == qxmw::weight_kind::quantised || o.kind == qxmw::weight_kind::mixed;
    if (quantised) {
        // Quantised blocks are 16 rows by 8 inputs.
        if (o.width % 16) return refuse("--width %d: quantised weights need a multiple of 16", o.width);
        if (o.ffn_inner % 8) return refuse("--ffn %d: quantised weights need a multiple of 8", o.ffn_inner);
        if (W % 16)
            return refuse("--heads %d x --head-width %d: quantised weights need a multiple of 16", o.heads,
                          o.head_width);
        if (o.outputs % 16) return refuse("--outputs %d: quantised weights need a multiple of 16", o.outputs);
    }
    // The engine holds every matrix, and a chunk of its inputs or outputs, in
    // buffers of at most 2 GiB.
    const int64_t chunk = o.calls_per_chunk;
    // Each entry's option names come before the verb that agrees with them, so the refusal reads
    // as a sentence.
    const struct {
        const char *options;  // with the verb that agrees with them
        int64_t rows, cols;
    } matrices[] = {
        {"--width makes", o.width, stacked},
        {"--width and --ffn make", 2 * (int64_t)o.ffn_inner, o.width},
        {"--width, --heads and --head-width make", 3 * W, o.width},
        {"--width and --outputs make", o.outputs, o.width},
    };
    for (const auto &m : matrices) {
        // The limit is counted in values: INT32_MAX / 4 keeps four bytes per value within
        // INT32_MAX bytes. For example, --width 512 and --ffn 2048 give a 4096 x 512 matrix of
        // 2,097,152 values, well under 536,870,911.
        const int64_t largest = std::max({m.rows * m.cols, chunk * m.rows, chunk * m.cols});
        if (largest > INT32_MAX / 4)
            return refuse("%s a %lld x %lld matrix; with --chunk %d that is more than the engine's 2 GiB "
                          "buffers hold",
                          m.options, (long long)m.rows, (long long)m.cols, o.calls_per_chunk);
    }
    const int64_t cached = o.cache_frames > 0 ? o.cache_frames : chunk;
    // The attention cache is measured in values, without the division by 4 used for the matrices.
    if (W * cached > INT32_MAX)
        return refuse("--cache %d with --heads x --head-width %lld: more than the engine's attention cache holds",
                      o.cache_frames, (long long)W);

    const qxmw::model_spec model = qxmw::random_model(o);
    // errno is cleared so that a failure which sets no error code is reported as "the write
    // failed" rather than with a stale message.
    errno = 0;
    if (!qxmw::write_model_file(argv[1], model)) {
        fprintf(stderr, "qx-make-model: cannot write %s: %s\n", argv[1],
                errno ? strerror(errno) : "the write failed");
        return 1;
    }
    return 0;
}
