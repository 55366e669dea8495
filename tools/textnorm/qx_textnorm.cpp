// Normalises typed utterances the way the engine normalises decoded words.
//
//   qx-textnorm --lang CODE [--forward] [--lexicon FILE] [--no-spacing] < utterances
//
// --lexicon attaches a gender lexicon to the written-to-spoken rules that
// read one: each line of FILE is a list number (0 feminine nouns,
// 1 masculine nouns, 2 words that only end the search) and a word, or is
// blank, or begins with # (skipped); any other line is refused by number.
// Where nothing reads it (spoken to written, or a language whose rules read
// none) a warning says so and the file is not read.
//
// Each input line is one utterance: words separated by spaces, each word
// optionally with its time span as word@start-end. Words without a span get
// start = end = their position (1, 2, ...), so merged words show which input
// words they cover. Words are fed one per engine step, then the utterance is
// flushed (with --no-spacing, as for a model without word spacing, no blank
// is fed between the words and the text has none). Each output line is the
// normalised text, a tab, and the output words as word@start-end separated by
// spaces. A line that is not UTF-8 (a NUL byte included), or that fails, is
// named on stderr and gives an empty output line, so output lines keep their
// input line numbers. Output that cannot be written ends the run, said as
// tools/standard_output.h says it.
#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/include/qx_vellith.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/languages.h"
#include "textnorm/pipeline.h"
#include "textnorm/rules.h"
#include "tools/language_list.h"
#include "tools/standard_output.h"

namespace {

// The failed status of input line `line` (0: not about a line), then the
// error stack.
void print_errors(qx_status_t st, long line = 0) {
    if (line > 0) fprintf(stderr, "qx-textnorm: line %ld: %s\n", line, qx_status_to_string(st));
    else fprintf(stderr, "qx-textnorm: %s\n", qx_status_to_string(st));
    char **stack = nullptr;
    int32_t depth = 0;
    if (qx_get_error_stack(&stack, &depth) == QX_STATUS_SUCCESS) {
        for (int32_t i = 0; i < depth; i++) fprintf(stderr, "  %s\n", stack[i]);
        qx_free_error_stack(stack);
    }
}

struct session {
    text_normalizer *tn;
    int word_spacing;
    int32_t pending_count = 0;
    qx_vellith_word_t *pending = nullptr;
    std::string text;
    std::string spans;

    qx_status_t take(token_list *out, int32_t n, const qx_vellith_word_t *w) {
        char *t = nullptr;
        int32_t count = 0;
        qx_vellith_word_t *words = nullptr;
        qx_status_t st =
            output_words_from_tokens(out, text_normalizer_words_fed(tn), &pending_count, &pending, n, w,
                                     word_spacing, &t, &count, &words);
        token_list_free(out);
        if (st != QX_STATUS_SUCCESS) return st;
        text += t;
        for (int32_t i = 0; i < count; i++) {
            char buf[96];
            snprintf(buf, sizeof buf, "@%g-%g", (double)words[i].start_sec, (double)words[i].end_sec);
            if (!spans.empty()) spans += ' ';
            spans += words[i].word;
            spans += buf;
        }
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(count, words);
        return QX_STATUS_SUCCESS;
    }
};

bool parse_word(const std::string &item, int position, qx_vellith_word_t *w, std::string *text) {
    const size_t at = item.rfind('@');
    w->confidence = 1.0f;
    if (at != std::string::npos && at > 0) {
        const std::string span = item.substr(at + 1);
        char *end = nullptr;
        const double a = strtod(span.c_str(), &end);
        if (end && *end == '-') {
            char *end2 = nullptr;
            const double b = strtod(end + 1, &end2);
            if (end2 && *end2 == '\0' && end2 != end + 1) {
                *text = item.substr(0, at);
                w->start_sec = (float)a;
                w->end_sec = (float)b;
                return true;
            }
        }
    }
    *text = item;
    w->start_sec = w->end_sec = (float)position;
    return true;
}

// The offset of the first byte of `text` that is no part of UTF-8 text (a
// NUL byte, or one that does not start a well-formed UTF-8 character), or
// npos when there is none.
size_t first_bad_byte(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const int n = text[i] == '\0' ? 0 : utf8_char_len_strict(text.c_str() + i);
        if (n == 0) return i;
        i += (size_t)n;
    }
    return std::string::npos;
}

// Where the text of line `number` of a file begins: after the UTF-8
// byte-order mark that files saved by some editors start with, which is no
// part of the text. Byte numbers in messages still count it.
size_t text_start(const std::string &line, long number) {
    return number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// What is wrong with a line whose first bad byte is at `bad`, and what to do
// with `source` ("input" or "file"), to follow "line N ": a line that begins
// with a UTF-16 byte-order mark is UTF-16, a NUL byte is said as such (UTF-16
// text has one in every ASCII character), any other byte is not UTF-8.
std::string line_fault(const std::string &line, size_t bad, const char *source) {
    char text[240];
    const unsigned char *u = (const unsigned char *)line.data();
    if (bad == 0 && line.size() >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF)))
        snprintf(text, sizeof text,
                 "is UTF-16 (it begins with the bytes %02X %02X), not UTF-8; convert the %s first, e.g. with "
                 "iconv -f utf-16 -t utf-8",
                 u[0], u[1], source);
    else if (u[bad] == 0)
        snprintf(text, sizeof text,
                 "holds a NUL byte (byte %zu); remove it, or if the %s is UTF-16, convert it first, e.g. with "
                 "iconv -f utf-16 -t utf-8",
                 bad + 1, source);
    else
        snprintf(text, sizeof text,
                 "is not UTF-8 (byte %zu is 0x%02X); convert the %s first, e.g. with iconv -f latin1 -t utf-8",
                 bad + 1, u[bad], source);
    return text;
}

// Whether the written-to-spoken rules of `language` read a gender lexicon,
// as its record says, and those languages as messages name them.
bool reads_lexicon(uint32_t language) {
    const language_rules *rules = language_rules_for(language);
    return rules && rules->written_reads_lexicon;
}

// What a lexicon line holds, as its faults are said.
const char LEXICON_LINE[] =
    "each line starts with 0 (feminine nouns), 1 (masculine nouns) or 2 (words that end the search)";

bool is_list_number(const std::string &field) { return field == "0" || field == "1" || field == "2"; }

// Digits with an optional sign: a number, but maybe not a list number.
bool is_number(const std::string &field) {
    const size_t sign = field[0] == '-' || field[0] == '+';
    return field.size() > sign && field.find_first_not_of("0123456789", sign) == std::string::npos;
}

// What is wrong with the fields of a lexicon line (text without blanks), or
// "" when they are a list number and one word.
std::string lexicon_line_fault(const std::vector<std::string> &fields) {
    const std::string &first = fields[0];
    if (is_number(first) && !is_list_number(first)) return "list number " + first + "; " + LEXICON_LINE;
    if (!is_list_number(first) && fields.size() == 2 && is_list_number(fields[1]))
        return "the word comes before its list number; " + std::string(LEXICON_LINE) + ", then the word: " +
               fields[1] + " " + first;
    if (!is_list_number(first))
        return "\"" + first + "\" is not a list number; " + LEXICON_LINE + ", then one word";
    if (fields.size() == 1) return "list number " + first + " and no word; " + LEXICON_LINE + ", then one word";
    if (fields.size() == 2) return "";
    std::string words = fields[1];
    for (size_t i = 2; i < fields.size(); i++) words += " " + fields[i];
    return "more than one word after the list number (\"" + words + "\"); " + LEXICON_LINE + ", then one word";
}

// Whether the getline that gave -1 on `f` failed (no memory for its buffer,
// an error of the system; errno says which) rather than met the end; a
// failure is said, of `what` was read (and its `path`, when a file).
bool read_failed(FILE *f, const char *what, const char *path = nullptr) {
    if (feof(f) && !ferror(f)) return false;
    if (errno == ENOMEM) fputs("qx-textnorm: out of memory\n", stderr);
    else if (path) fprintf(stderr, "qx-textnorm: cannot read %s `%s`: %s\n", what, path, strerror(errno));
    else fprintf(stderr, "qx-textnorm: cannot read %s: %s\n", what, strerror(errno));
    return true;
}

// The three word lists of a gender lexicon file, upper-cased and sorted.
struct lexicon_file {
    std::vector<std::string> words[3];
    std::vector<const char *> pointers[3];
    gender_lexicon lexicon = {};

    // Reads the file at `path`: 0, or the exit status after saying on stderr
    // what is wrong with it (1: the system's reason; 2: the first line it
    // cannot take, with what a line holds). Blank lines and lines that begin
    // with # are skipped; every other line is a list number, 0, 1 or 2, and
    // a word, separated by blanks.
    int read(const char *path) {
        FILE *f = fopen(path, "r");
        if (!f) {
            fprintf(stderr, "qx-textnorm: cannot read the lexicon `%s`: %s\n", path, strerror(errno));
            return 1;
        }
        char *buf = nullptr;
        size_t cap = 0;
        ssize_t got;
        long line = 0;
        int rc = 0;
        while ((got = getline(&buf, &cap, f)) >= 0) {
            line++;
            std::string l(buf, (size_t)got);
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
            const size_t bad = first_bad_byte(l);
            if (bad != std::string::npos) {
                fprintf(stderr, "qx-textnorm: lexicon `%s`, line %ld %s\n", path, line,
                        line_fault(l, bad, "file").c_str());
                rc = 2;
                break;
            }
            std::vector<std::string> fields;
            for (size_t i = text_start(l, line); i < l.size(); i++) {
                if (isspace((unsigned char)l[i])) continue;
                const size_t from = i;
                while (i < l.size() && !isspace((unsigned char)l[i])) i++;
                fields.push_back(l.substr(from, i - from));
            }
            if (fields.empty() || fields[0][0] == '#') continue;
            const std::string fault = lexicon_line_fault(fields);
            if (!fault.empty()) {
                fprintf(stderr, "qx-textnorm: lexicon `%s`, line %ld: %s\n", path, line, fault.c_str());
                rc = 2;
                break;
            }
            char *up = nullptr;
            const qx_status_t st = utf8_upper_dup(fields[1].c_str(), &up);
            if (st != QX_STATUS_SUCCESS) {
                print_errors(st);
                rc = 1;
                break;
            }
            words[fields[0][0] - '0'].push_back(up);
            mem_free(up);
        }
        if (rc == 0 && read_failed(f, "the lexicon", path)) rc = 1;
        free(buf);
        fclose(f);
        for (int l = 0; l < 3; l++) {
            std::sort(words[l].begin(), words[l].end());
            for (const std::string &w : words[l]) pointers[l].push_back(w.c_str());
            lexicon.counts[l] = (int32_t)pointers[l].size();
            lexicon.words[l] = pointers[l].data();
        }
        return rc;
    }
};

// The languages --lang takes, as the help and a refusal name them.
const language_list LANGUAGE_LIST("or");
const char *const LANGUAGES = LANGUAGE_LIST.text;
const language_list LEXICON_LIST("and", reads_lexicon), LEXICON_LIST_OR("or", reads_lexicon);
const char *const LEXICON_LANGUAGES = LEXICON_LIST.text;
const char *const LEXICON_LANGUAGES_OR = LEXICON_LIST_OR.text;

void print_usage(FILE *to, const char *program) {
    fprintf(to, "usage: %s --lang CODE [--forward] [--lexicon FILE] [--no-spacing] < utterances\n", program);
}

void print_help(const char *program) {
    print_usage(stdout, program);
    printf("\n"
           "Normalises typed utterances, one per input line, the way the engine normalises\n"
           "the words it decodes: spoken numbers, decimals and signs come out written.\n"
           "\n"
           "  --lang CODE     %s\n"
           "  --forward       the other direction: written forms to spoken words\n"
           "  --lexicon FILE  gender lexicon for the written-to-spoken rules: lines of a list\n"
           "                  number (0 feminine nouns, 1 masculine nouns, 2 words that end\n"
           "                  the search) and one word, such as 1 Haus. Blank lines and\n"
           "                  lines that begin with # are skipped; any other line is named,\n"
           "                  and nothing is normalised (exit status 2). Only --forward\n"
           "                  with %s reads it; elsewhere it is not read,\n"
           "                  a warning says so, and the exit status is unchanged\n"
           "  --no-spacing    as for a model without word spacing: no blank between words\n"
           "\n"
           "Input words are separated by spaces; a word may carry its time span as\n"
           "word@start-end (seconds). A word without one gets its position (1, 2, ...) as\n"
           "start and end.\n"
           "\n"
           "Each output line is the normalised text, a tab, then the output words as\n"
           "word@first-last: first is the earliest start and last the latest end of the\n"
           "input words it was made from, so TWENTY ONE gives 21@1-2.\n"
           "\n"
           "Input is UTF-8. A line it cannot normalise (one that is not UTF-8, say) is\n"
           "named on standard error and gives an empty output line, so output lines keep\n"
           "the numbers of their input lines; the exit status is then 1.\n",
           LANGUAGES, LEXICON_LANGUAGES_OR);
}

// Says what is wrong with an argument, then the usage; returns the exit status 2.
__attribute__((format(printf, 2, 3))) int refuse_argument(const char *program, const char *format, ...) {
    va_list args;
    va_start(args, format);
    fputs("qx-textnorm: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    print_usage(stderr, program);
    return 2;
}

int run(int argc, char **argv) {
    const char *lang = nullptr;
    const char *lexicon_path = nullptr;
    bool forward = false, spacing = true;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_help(argv[0]);
            return 0;
        }
    }
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const bool is_lang = strcmp(a, "--lang") == 0, is_lexicon = strcmp(a, "--lexicon") == 0;
        const char *equals = strchr(a, '=');
        if ((is_lang || is_lexicon) && i + 1 == argc) {
            if (is_lang) return refuse_argument(argv[0], "--lang needs a value; --lang takes %s", LANGUAGES);
            return refuse_argument(argv[0], "--lexicon needs a value, the lexicon FILE");
        }
        if (is_lang) lang = argv[++i];
        else if (strcmp(a, "--forward") == 0) forward = true;
        else if (is_lexicon) lexicon_path = argv[++i];
        else if (strcmp(a, "--no-spacing") == 0) spacing = false;
        else if (equals && (strncmp(a, "--lang=", 7) == 0 || strncmp(a, "--lexicon=", 10) == 0))
            return refuse_argument(argv[0], "%s: give the value as the next argument: %.*s %s", a,
                                   (int)(equals - a), a, equals + 1);
        else if (a[0] == '-' && a[1] != '\0') return refuse_argument(argv[0], "unknown option %s", a);
        else
            return refuse_argument(argv[0],
                                   "unexpected argument \"%s\": the utterances come on standard input "
                                   "(qx-textnorm --lang CODE < FILE)",
                                   a);
    }
    if (!lang) {
        fprintf(stderr, "qx-textnorm: --lang CODE is needed; --lang takes %s\n", LANGUAGES);
        print_usage(stderr, argv[0]);
        return 2;
    }
    uint32_t language = 0;
    if (norm_language_from_code(lang, &language) != QX_STATUS_SUCCESS) {
        fprintf(stderr, "qx-textnorm: --lang %s: not a language it knows; --lang takes %s\n", lang, LANGUAGES);
        return 2;
    }
    // A lexicon that nothing would read: said, and not read.
    if (lexicon_path && !(forward && reads_lexicon(language))) {
        if (!reads_lexicon(language))
            fprintf(stderr,
                    "qx-textnorm: warning: --lexicon is not used with --lang %s; only the written-to-spoken rules "
                    "(--forward) of %s read one: leave --lexicon out\n",
                    lang, LEXICON_LANGUAGES);
        else
            fprintf(stderr,
                    "qx-textnorm: warning: --lexicon is not used spoken-to-written (without --forward); only the "
                    "written-to-spoken rules of %s read one: add --forward, or leave --lexicon out\n",
                    LEXICON_LANGUAGES);
        lexicon_path = nullptr;
    }
    error_stack_begin_call();
    language_extra extra = {};
    extra.word_spacing = spacing ? 1 : 0;
    language_info info = {};
    snprintf(info.code, sizeof info.code, "%s", lang);
    info.extra = &extra;
    language_binding *binding = nullptr;
    text_normalizer *tn = nullptr;
    qx_status_t st = text_normalizer_build(&info, &binding, &tn);
    if (st != QX_STATUS_SUCCESS) {
        print_errors(st);
        return 1;
    }
    if (forward) tn->mode = 0;
    lexicon_file lexicon;
    if (lexicon_path) {
        const int lexicon_rc = lexicon.read(lexicon_path);
        if (lexicon_rc != 0) {
            text_normalizer_destroy(tn);
            language_binding_destroy(binding);
            return lexicon_rc;
        }
        binding->analyser->analyser->lexicon = &lexicon.lexicon;
    }
    session s;
    s.tn = tn;
    s.word_spacing = spacing ? 1 : 0;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t got;
    int rc = 0;
    long line_number = 0;
    while ((got = getline(&line, &cap, stdin)) >= 0) {
        std::string l(line, (size_t)got);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        line_number++;
        const size_t bad = first_bad_byte(l);
        if (bad != std::string::npos) {
            // Nothing of the line is fed; its output line stays empty.
            fprintf(stderr, "qx-textnorm: line %ld %s\n", line_number, line_fault(l, bad, "input").c_str());
            rc = 1;
            printf("\n");
            if (!flush_standard_output("qx-textnorm", &rc)) break;
            continue;
        }
        s.text.clear();
        s.spans.clear();
        int position = 0;
        size_t i = text_start(l, line_number);
        while (i < l.size() && st == QX_STATUS_SUCCESS) {
            while (i < l.size() && l[i] == ' ') i++;
            if (i >= l.size()) break;
            size_t j = l.find(' ', i);
            if (j == std::string::npos) j = l.size();
            qx_vellith_word_t w = {};
            std::string text;
            parse_word(l.substr(i, j - i), ++position, &w, &text);
            i = j;
            // One engine step per word: a blank before every word but the first.
            token_list *out = nullptr;
            if (position > 1 && spacing) st = text_normalizer_feed_word(tn, " ", &out);
            if (st == QX_STATUS_SUCCESS) st = text_normalizer_feed_word(tn, text.c_str(), &out);
            w.word = (char *)text.c_str();
            if (st == QX_STATUS_SUCCESS) st = s.take(out, 1, &w);
            else token_list_free(out);
        }
        token_list *out = nullptr;
        if (st == QX_STATUS_SUCCESS) st = text_normalizer_flush(tn, &out);
        if (st == QX_STATUS_SUCCESS) st = s.take(out, 0, nullptr);
        else token_list_free(out);
        text_normalizer_reset(tn);
        // Every token of the line is out: words that rendered nothing must not
        // be charged to the next line's first word.
        qx_vellith_words_delete(s.pending_count, s.pending);
        s.pending = nullptr;
        s.pending_count = 0;
        if (st != QX_STATUS_SUCCESS) {
            print_errors(st, line_number);
            rc = 1;
            st = QX_STATUS_SUCCESS;
            printf("\n");
            if (!flush_standard_output("qx-textnorm", &rc)) break;
            continue;
        }
        printf("%s\t%s\n", s.text.c_str(), s.spans.c_str());
        if (!flush_standard_output("qx-textnorm", &rc)) break;
    }
    // Input read to its end, or output that could not be written (got >= 0),
    // which ends the run where it is.
    if (got < 0 && read_failed(stdin, "standard input")) rc = 1;
    free(line);
    qx_vellith_words_delete(s.pending_count, s.pending);
    text_normalizer_destroy(tn);
    language_binding_destroy(binding);
    return rc;
}

}  // namespace

// The library reports its own failures; the program's own strings may still
// run out of memory: that is an error message and exit status 1, as for a
// line that fails.
int main(int argc, char **argv) {
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc &) {
        fputs("qx-textnorm: out of memory\n", stderr);
    }
    // Output still buffered (the help) goes out here, or its failure is said.
    flush_standard_output("qx-textnorm", &status);
    return status;
}
