// The command-line tools as a user meets them: qx-make-model refuses, by
// option name, what the engine would refuse, writes what it loads and states
// its defaults and limits; qx-textnorm --help explains its output, an unknown
// language or argument is refused by name, and a line or lexicon it cannot
// read is named with what to do; write_tone_fixture says what it cannot write,
// and the tools what they cannot write to standard output.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "textnorm/languages.h"

namespace {

struct run_result {
    int status = -1;  // exit status; -1 when the program did not exit
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// `program` with `args` as a shell command (no quoting needed: the tests
// pass plain words).
std::string command_line(const std::string &program, const std::vector<std::string> &args) {
    std::string command = program;
    for (const std::string &a : args) command += " '" + a + "'";
    return command;
}

// Runs `program` with `args`, standard input from `input` when given, and
// standard output to a file, or as the shell redirection `output` says.
run_result run(const std::string &program, const std::vector<std::string> &args, const std::string &input = "",
               const std::string &output = "") {
    const std::string out = engine_fixture::temp_path("qx_tool_out");
    const std::string err = engine_fixture::temp_path("qx_tool_err");
    const std::string in = engine_fixture::temp_path("qx_tool_in");
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        command_line(program, args) + " <" + in + " " + (output.empty() ? ">" + out : output) + " 2>" + err;
    const int raw = system(command.c_str());
    run_result r;
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = slurp(out);
    r.err = slurp(err);
    remove(out.c_str());
    remove(err.c_str());
    remove(in.c_str());
    return r;
}

// Runs `program` with `args` into a reader that has gone before it writes (a
// broken pipe, as `| head -1` leaves one): the pipe's reading end is closed
// before `input` comes through a named pipe. The tool starts with SIGPIPE as
// a shell leaves it, or with `ignore_sigpipe` ignored, so that its write fails
// with EPIPE. The status is as a shell says it: 128 + the signal's number
// when a signal ended it.
run_result run_into_gone_reader(const std::string &program, const std::vector<std::string> &args,
                                const std::string &input, bool ignore_sigpipe) {
    const std::string fifo = engine_fixture::temp_path("qx_tool_fifo");
    const std::string err = engine_fixture::temp_path("qx_tool_err");
    const std::string in = engine_fixture::temp_path("qx_tool_in");
    const std::string status = engine_fixture::temp_path("qx_tool_status");
    std::ofstream(in, std::ios::binary) << input;
    remove(fifo.c_str());
    run_result r;
    if (mkfifo(fifo.c_str(), 0600) != 0) return r;
    const std::string command = std::string("{ ") + (ignore_sigpipe ? "trap '' PIPE; " : "") +
                                command_line(program, args) + " <" + fifo + " 2>" + err + "; echo $? >" + status +
                                "; } | { exec <&-; cat " + in + " >" + fifo + "; }";
    // A disposition that this process was started with would pass on to the tool.
    void (*const before)(int) = signal(SIGPIPE, SIG_DFL);
    if (system(command.c_str()) != -1) r.status = atoi(slurp(status).c_str());
    signal(SIGPIPE, before);
    r.err = slurp(err);
    for (const std::string &file : {fifo, err, in, status}) remove(file.c_str());
    return r;
}

// The codes of the languages record as the tools name them in a sentence:
// "en, de, ... ko or ja" with `last_joint` "or".
std::string record_languages(const std::string &last_joint) {
    std::string list;
    for (uint32_t l = 0; l < LANG_COUNT; l++) list += std::string(l ? ", " : "") + norm_language_code(l);
    const size_t last = list.rfind(", ");
    return list.substr(0, last) + " " + last_joint + " " + list.substr(last + 2);
}

// Whether the engine loads `model` (with text normalisation when asked).
qx_status_t load(const std::string &model, bool normalize) {
    qx_vellith_t *engine = nullptr;
    const qx_status_t status = qx_vellith_init(model.c_str(), "cpu:1", 0.0f, false, normalize, &engine);
    qx_vellith_delete(engine);
    return status;
}

// A run of qx-textnorm with `args` over `input`, and what it must print and
// exit with.
struct textnorm_run {
    std::vector<std::string> args;
    std::string input, out, err;
    int status;
};

template <size_t N>
void expect_textnorm_runs(const textnorm_run (&runs)[N]) {
    for (const textnorm_run &c : runs) {
        SCOPED_TRACE(c.input);
        const run_result r = run(QX_TEXTNORM, c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(MakeModel, RefusesByOptionWhatTheEngineRefuses) {
    qx_log_disable();
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the whole of standard error
    } cases[] = {
        {{"--chunk", "313"}, "--chunk 313: the engine takes chunks of at most 312 frames (10 seconds of audio)\n"},
        {{"--chunk", "100000"},
         "--chunk 100000: the engine takes chunks of at most 312 frames (10 seconds of audio)\n"},
        {{"--chunk", "0"}, "--chunk 0: the frames per chunk must be at least 1\n"},
        {{"--lang", "zz"}, "--lang zz: the engine knows the languages " + record_languages("and") + "\n"},
        {{"--lang", "english"}, "--lang english: the engine knows the languages " + record_languages("and") + "\n"},
        {{"--bits", "9"}, "--bits 9: weights have 1 to 8 bits\n"},
        {{"--bits", "0"}, "--bits 0: the bits per weight must be at least 1\n"},
        {{"--width", "abc"}, "--width needs a whole number (model width), not \"abc\"\n"},
        {{"--width", "96x"}, "--width needs a whole number (model width), not \"96x\"\n"},
        {{"--width", "99999999999"}, "--width needs a whole number (model width), not \"99999999999\"\n"},
        {{"--width", "79"}, "--width 79: the model width must be at least 80\n"},
        {{"--head-width", "0"}, "--head-width 0: the head width must be at least 1\n"},
        {{"--cache", "3", "--chunk", "4"},
         "--cache 3: the attention cache must hold a whole chunk (--chunk 4), or be 0\n"},
        {{"--kind", "quantised", "--width", "88"}, "--width 88: quantised weights need a multiple of 16\n"},
        {{"--kind", "sparse"}, "--kind sparse: one of dense, named, quantised or mixed\n"},
        {{"--widths", "2,9"}, "--widths 2,9: each width must be a whole number of bits from 1 to 8\n"},
        {{"--widths", "2,,4"}, "--widths 2,,4: each width must be a whole number of bits from 1 to 8\n"},
        {{"--seed", "-1"}, "--seed needs a whole number of 0 or more, not \"-1\"\n"},
        {{"--width", "100000", "--ffn", "100000"},
         "--width and --ffn make a 200000 x 100000 matrix; with --chunk 4 that is more than the engine's 2 GiB "
         "buffers hold\n"},
        {{"--outputs", "2000000", "--chunk", "312", "--cache", "0"},
         "--width and --outputs make a 2000000 x 96 matrix; with --chunk 312 that is more than the engine's 2 GiB "
         "buffers hold\n"},
        {{"--width", "6710896"},
         "--width makes a 6710896 x 80 matrix; with --chunk 4 that is more than the engine's 2 GiB buffers hold\n"},
        {{"--layers"}, "--layers needs a value\n"},
    };
    // An empty file: a refusal leaves it so.
    const std::string model = engine_fixture::temp_path("qx_make_model_refused");
    for (const Case &c : cases) {
        std::vector<std::string> args = {model};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run(QX_MAKE_MODEL, args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("qx-make-model: ") + c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(slurp(model), "") << "nothing is written";
    }
    // Named, then the usage.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } with_usage[] = {
        {{model, "--depth", "3"}, "unknown option --depth"},
        {{"--width", "96", model},
         "OUT.qx, the file to write, comes first, then the options: qx-make-model OUT.qx --width ..."},
        // One output: a second file is not taken for an option.
        {{model, "other.qx"},
         "other.qx: it writes one model, OUT.qx (here " + model +
             "), and takes only options after it; write each model with a command of its own"},
        {{model, "--width", "96", "other.qx", "--layers", "1"},
         "other.qx: it writes one model, OUT.qx (here " + model +
             "), and takes only options after it; write each model with a command of its own"},
    };
    for (const auto &c : with_usage) {
        const run_result r = run(QX_MAKE_MODEL, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("qx-make-model: " + c.message + "\nusage: qx-make-model OUT.qx ", 0), 0u) << r.err;
        EXPECT_EQ(slurp(model), "") << "nothing is written";
    }
    struct stat other;
    EXPECT_NE(stat("other.qx", &other), 0) << "nothing is written";
    remove(model.c_str());
}

// An output it cannot write is named with the system's reason.
TEST(MakeModel, SaysWhyItCannotWrite) {
    const std::string dir = engine_fixture::temp_path("qx_make_model_dir");
    remove(dir.c_str());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const struct {
        std::string out, reason;
    } cases[] = {
        {dir, "Is a directory"},
        {dir + "/missing/model.qx", "No such file or directory"},
    };
    for (const auto &c : cases) {
        const run_result r = run(QX_MAKE_MODEL, {c.out, "--layers", "0"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qx-make-model: cannot write " + c.out + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
    rmdir(dir.c_str());
}

TEST(MakeModel, WritesWhatTheEngineLoadsUpToEachLimit) {
    qx_log_disable();
    struct Case {
        std::vector<std::string> args;
        bool normalize;
    } cases[] = {
        {{"--chunk", "312", "--cache", "0"}, false},
        {{"--chunk", "40"}, false},  // the cache grows to a chunk
        {{"--chunk", "5", "--cache", "5"}, false},
        {{"--width", "80", "--layers", "0"}, false},
        // Odd head widths leave their last value unrotated; 1 is not rotated.
        {{"--heads", "3", "--head-width", "5"}, false},
        {{"--head-width", "1"}, false},
        {{"--lang", "de"}, true},
        {{"--lang", "ja"}, true},
        {{"--kind", "mixed", "--widths", "1,8", "--width", "96", "--ffn", "8", "--outputs", "16"}, false},
        {{"--kind", "quantised", "--bits", "8", "--vectors", "--seed", "7"}, false},
    };
    for (const Case &c : cases) {
        const std::string model = engine_fixture::temp_path("qx_make_model_loads");
        std::vector<std::string> args = {model};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run(QX_MAKE_MODEL, args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(load(model, c.normalize), QX_STATUS_SUCCESS);
        remove(model.c_str());
    }
}

// The text after `marker` in `text` up to the first character not in
// `allowed`; "" when `marker` is not there.
std::string after(const std::string &text, const std::string &marker, const char *allowed) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return "";
    const size_t from = at + marker.size();
    return text.substr(from, text.find_first_not_of(allowed, from) - from);
}

// --help names every option of the usage line with what it means and, for
// those that take a value, its default and least value. The defaults it states
// write the same file as no options; one below each least value is refused.
TEST(MakeModel, HelpStatesEachOptionsDefaultAndLeastValue) {
    qx_log_disable();
    const run_result help = run(QX_MAKE_MODEL, {"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    ASSERT_EQ(help.out.rfind("usage: qx-make-model OUT.qx ", 0), 0u) << help.out;
    const std::string usage = help.out.substr(0, help.out.find("\n\n"));
    const char *name_chars = "abcdefghijklmnopqrstuvwxyz-";
    std::vector<std::string> options;
    for (size_t at = usage.find("[--"); at != std::string::npos; at = usage.find("[--", at + 1))
        options.push_back(after(usage.substr(at), "[", name_chars));
    ASSERT_GE(options.size(), 14u) << usage;

    // Each option's lines: its own ("  --name ..."), and the indented ones under it.
    std::map<std::string, std::string> described;
    std::string current;
    std::istringstream lines(help.out.substr(usage.size()));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) == 0) current = after(line, "  ", name_chars);
        else if (line.rfind("      ", 0) != 0) current.clear();
        if (!current.empty()) described[current] += line + "\n";
    }
    // --lang names every language of the record, its lines folded at blanks
    // as the other options' are.
    std::string lang_words;
    std::istringstream lang_said(described["--lang"]);
    for (std::string word; lang_said >> word;) lang_words += word + " ";
    EXPECT_NE(lang_words.find("): " + record_languages("or") + " "), std::string::npos) << help.out;
    std::vector<std::string> explicit_defaults;
    for (const std::string &option : options) {
        SCOPED_TRACE(option);
        ASSERT_TRUE(described.count(option)) << help.out;
        if (option == "--vectors") continue;  // a switch, off unless given
        const std::string stated = after(described[option], "(default: ", "abcdefghijklmnopqrstuvwxyz0123456789,");
        ASSERT_NE(stated, "") << described[option];
        explicit_defaults.push_back(option);
        explicit_defaults.push_back(stated);
        const std::string least = after(described[option], "at least ", "0123456789");
        if (least.empty()) continue;
        const run_result refused = run(QX_MAKE_MODEL, {engine_fixture::temp_path("qx_make_model_below"), option,
                                                       std::to_string(std::stoi(least) - 1)});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("at least " + least), std::string::npos) << refused.err;
    }

    const std::string plain = engine_fixture::temp_path("qx_make_model_plain");
    const std::string stated = engine_fixture::temp_path("qx_make_model_stated");
    ASSERT_EQ(run(QX_MAKE_MODEL, {plain}).status, 0);
    std::vector<std::string> args = {stated};
    args.insert(args.end(), explicit_defaults.begin(), explicit_defaults.end());
    const run_result written = run(QX_MAKE_MODEL, args);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_FALSE(slurp(plain).empty());
    EXPECT_TRUE(slurp(plain) == slurp(stated)) << "the stated defaults write another model";
    remove(plain.c_str());
    remove(stated.c_str());
}

TEST(TextnormTool, HelpExplainsTheOutputAndItsExampleHolds) {
    const run_result help = run(QX_TEXTNORM, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("usage: "), std::string::npos);
    EXPECT_NE(help.out.find("word@first-last"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("TWENTY ONE gives 21@1-2"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  --lang CODE     " + record_languages("or") + "\n"), std::string::npos) << help.out;
    // The example the help text gives, through the tool.
    const run_result example = run(QX_TEXTNORM, {"--lang", "en"}, "TWENTY ONE\n");
    EXPECT_EQ(example.status, 0) << example.err;
    EXPECT_EQ(example.out, "21\t21@1-2\n");
}

// Each argument it does not take is named with what is wrong, then the
// usage; without a language it says that --lang is needed and which codes it
// takes.
TEST(TextnormTool, NamesTheArgumentItRefuses) {
    const std::string languages = record_languages("or");
    const std::string usage = std::string("usage: ") + QX_TEXTNORM +
                              " --lang CODE [--forward] [--lexicon FILE] [--no-spacing] < utterances\n";
    const std::string stdin_hint = ": the utterances come on standard input (qx-textnorm --lang CODE < FILE)";
    const struct {
        std::vector<std::string> args;
        std::string said;  // the line before the usage
    } cases[] = {
        {{}, "--lang CODE is needed; --lang takes " + languages},
        {{"--forward", "--no-spacing"}, "--lang CODE is needed; --lang takes " + languages},
        {{"--forward", "--lang"}, "--lang needs a value; --lang takes " + languages},
        {{"--lang", "en", "--lexicon"}, "--lexicon needs a value, the lexicon FILE"},
        {{"--lang", "en", "--bogus"}, "unknown option --bogus"},
        {{"--frob", "--lang", "en"}, "unknown option --frob"},
        {{"--lang=en"}, "--lang=en: give the value as the next argument: --lang en"},
        {{"--lang", "es", "--lexicon=nouns.txt"},
         "--lexicon=nouns.txt: give the value as the next argument: --lexicon nouns.txt"},
        {{"en"}, "unexpected argument \"en\"" + stdin_hint},
        {{"--lang", "en", "foo"}, "unexpected argument \"foo\"" + stdin_hint},
        {{"--lang", "en", "-"}, "unexpected argument \"-\"" + stdin_hint},
    };
    for (const auto &c : cases) {
        const run_result r = run(QX_TEXTNORM, c.args, "TWENTY ONE\n");
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "qx-textnorm: " + c.said + "\n" + usage);
        EXPECT_EQ(r.out, "");
    }
}

TEST(TextnormTool, RefusesALanguageItDoesNotKnowByName) {
    // "english" begins with a code it knows; "EN" differs only in case.
    for (const char *lang : {"zz", "english", "EN", "e", ""}) {
        const run_result r = run(QX_TEXTNORM, {"--lang", lang}, "TWENTY ONE\n");
        SCOPED_TRACE(lang);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("qx-textnorm: --lang ") + lang + ": not a language it knows; --lang takes " +
                             record_languages("or") + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// The message for input line `line` whose byte `byte` (from 1) is `value`.
std::string not_utf8(int line, int byte, const char *value) {
    return "qx-textnorm: line " + std::to_string(line) + " is not UTF-8 (byte " + std::to_string(byte) + " is " +
           value + "); convert the input first, e.g. with iconv -f latin1 -t utf-8\n";
}

// What qx-textnorm says of input line `line` when it is UTF-16 (beginning
// with the byte-order mark `mark`) or holds a NUL byte at `byte`.
std::string utf16(int line, const char *mark) {
    return "qx-textnorm: line " + std::to_string(line) + " is UTF-16 (it begins with the bytes " + mark +
           "), not UTF-8; convert the input first, e.g. with iconv -f utf-16 -t utf-8\n";
}
std::string nul(int line, int byte) {
    return "qx-textnorm: line " + std::to_string(line) + " holds a NUL byte (byte " + std::to_string(byte) +
           "); remove it, or if the input is UTF-16, convert it first, e.g. with iconv -f utf-16 -t utf-8\n";
}

// A line that is not UTF-8 (or holds a NUL byte) is named with its first bad
// byte and gives an empty output line; the lines around it come out as they
// do on their own.
TEST(TextnormTool, NamesALineThatIsNotUtf8) {
    using namespace std::string_literals;
    const struct {
        std::string line;
        std::string said;  // for line 0: the line number is put in
    } bad[] = {
        {"caf\xe9 twenty one", not_utf8(0, 4, "0xE9")},  // Latin-1
        {"TWENTY \xc3\x28", not_utf8(0, 8, "0xC3")},     // a lead byte without its continuation
        {"\xc0\xaf ONE", not_utf8(0, 1, "0xC0")},        // an overlong form
        {"ONE \xed\xa0\x80", not_utf8(0, 5, "0xED")},    // a surrogate
        {"ONE \xe2\x82", not_utf8(0, 5, "0xE2")},         // cut short at the end of the line
        {"\xf4\x90\x80\x80 TWO", not_utf8(0, 1, "0xF4")}, // above U+10FFFF
        {"TWENTY\xff", not_utf8(0, 7, "0xFF")},
        // NUL bytes, which would end the line where the normaliser reads it.
        {"TWENTY\0ONE"s, nul(0, 7)},
        {"\0"s, nul(0, 1)},
        {"ONE caf\xe9\0"s, not_utf8(0, 8, "0xE9")},  // the first bad byte is said
        // UTF-16 with its byte-order mark, little- and big-endian; a line of
        // UTF-16 without one has a NUL byte beside each ASCII letter.
        {"\xff\xfeT\0W\0O\0"s, utf16(0, "FF FE")},
        {"\xfe\xff\0T\0W\0O"s, utf16(0, "FE FF")},
        {"T\0W\0O\0"s, nul(0, 2)},
        {"\xff\xfe", utf16(0, "FF FE")},
        {"\xff ONE", not_utf8(0, 1, "0xFF")},
    };
    const std::string good[] = {"TWENTY ONE", "CAFÉ TWENTY ONE", "ZWEI@0.5-1 DREI"};
    for (const char *lang : {"en", "fr", "de"}) {
        SCOPED_TRACE(lang);
        std::string good_input;
        for (const std::string &g : good) good_input += g + "\n";
        const run_result alone = run(QX_TEXTNORM, {"--lang", lang}, good_input);
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(alone.err, "");
        std::vector<std::string> good_out;
        std::istringstream lines(alone.out);
        for (std::string l; std::getline(lines, l);) good_out.push_back(l + "\n");
        ASSERT_EQ(good_out.size(), 3u);

        // Good and bad lines in turn: good, bad, good, bad, ...
        std::string input, out, err;
        int number = 0;
        for (size_t i = 0; i < sizeof bad / sizeof bad[0]; i++) {
            input += good[i % 3] + "\n";
            out += good_out[i % 3];
            input += bad[i].line + (i % 2 ? "\r\n" : "\n");
            out += "\n";
            number += 2;
            const size_t at = bad[i].said.find("line 0 ");
            err += bad[i].said.substr(0, at) + "line " + std::to_string(number) + bad[i].said.substr(at + 6);
        }
        const run_result r = run(QX_TEXTNORM, {"--lang", lang}, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, out);
    }
    // A file of UTF-16: its first line is named as UTF-16, the next by their
    // NUL bytes.
    const run_result utf16_file = run(QX_TEXTNORM, {"--lang", "en"}, "\xff\xfeO\0N\0E\0\n\0T\0W\0O\0\n\0"s);
    EXPECT_EQ(utf16_file.status, 1);
    EXPECT_EQ(utf16_file.err, utf16(1, "FF FE") + nul(2, 1) + nul(3, 1));
    EXPECT_EQ(utf16_file.out, "\n\n\n");
    const run_result help = run(QX_TEXTNORM, {"--help"});
    EXPECT_NE(help.out.find("gives an empty output line"), std::string::npos) << help.out;
}

// A UTF-8 byte-order mark at the start of the input is skipped; one further
// on is text like any other. Byte numbers in messages count it.
TEST(TextnormTool, SkipsAByteOrderMarkAtTheStartOfTheInput) {
    const std::string mark = "\xef\xbb\xbf";
    const textnorm_run cases[] = {
        {{"--lang", "en"}, mark + "TWENTY ONE\n", "21\t21@1-2\n", "", 0},
        {{"--lang", "en"}, mark + "TWENTY ONE\r\nTWENTY TWO\n", "21\t21@1-2\n22\t22@1-2\n", "", 0},
        {{"--lang", "de"}, mark + "ZWEI@0.5-1 DREI\n", "2 3\t2@0.5-1 3@2-2\n", "", 0},
        {{"--lang", "en", "--forward"}, mark + "21\n", "TWENTY ONE\tTWENTY ONE@1-1\n", "", 0},
        {{"--lang", "en"}, mark + "\n", "\t\n", "", 0},
        {{"--lang", "en"}, mark + " caf\xe9\nONE\n", "\nONE\tONE@1-1\n", not_utf8(1, 8, "0xE9"), 1},
        {{"--lang", "en"}, "TWENTY ONE\n" + mark + "TWO\n", "21\t21@1-2\n" + mark + "TWO\t" + mark + "TWO@1-1\n", "",
         0},
    };
    expect_textnorm_runs(cases);
}

// A lexicon it cannot read is named with the system's reason (exit status
// 1); every line that is not a list number and one word, with its number and
// what a line holds (exit status 2). Nothing is normalised then.
TEST(TextnormTool, SaysWhyItCannotReadALexicon) {
    using namespace std::string_literals;
    const std::string dir = engine_fixture::temp_path("qx_lexicon_dir");
    remove(dir.c_str());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string file = dir + "/nouns.txt";
    const std::string lists = "each line starts with 0 (feminine nouns), 1 (masculine nouns) or 2 (words that end "
                              "the search)";
    const std::string at = "lexicon `" + file + "`, line ";
    const struct {
        std::string path, content;  // content is written to path when not empty
        std::string said;
        int status;
    } cases[] = {
        {dir, "", "cannot read the lexicon `" + dir + "`: Is a directory", 1},
        {dir + "/missing.txt", "", "cannot read the lexicon `" + dir + "/missing.txt`: No such file or directory", 1},
        {file, "0 casa\n\n1 perro\n5 gato\n", at + "4: list number 5; " + lists, 2},
        {file, "-1 casa\n", at + "1: list number -1; " + lists, 2},
        // A list number is one digit: 0, 1 or 2.
        {file, "00 casa\n", at + "1: list number 00; " + lists, 2},
        {file, "+1 perro\n", at + "1: list number +1; " + lists, 2},
        // Word first: the whole file would be in the wrong order.
        {file, "casa 0\nperro 1\n",
         at + "1: the word comes before its list number; " + lists + ", then the word: 0 casa", 2},
        {file, "0 casa\nperro\n", at + "2: \"perro\" is not a list number; " + lists + ", then one word", 2},
        {file, "x casa\n", at + "1: \"x\" is not a list number; " + lists + ", then one word", 2},
        {file, "0 casa\n1\n", at + "2: list number 1 and no word; " + lists + ", then one word", 2},
        {file, "1 perro extra\n", at + "1: more than one word after the list number (\"perro extra\"); " + lists +
                                      ", then one word",
         2},
        {file, "1 perro # masculine\n",
         at + "1: more than one word after the list number (\"perro # masculine\"); " + lists + ", then one word", 2},
        // Text that is not UTF-8, as input lines are named.
        {file, "0 casa\n1 ca\xf1o\n",
         at + "2 is not UTF-8 (byte 5 is 0xF1); convert the file first, e.g. with iconv -f latin1 -t utf-8", 2},
        {file, "\xe9" "1 casa\n",
         at + "1 is not UTF-8 (byte 1 is 0xE9); convert the file first, e.g. with iconv -f latin1 -t utf-8", 2},
        {file, "\xff\xfe" "0\0 \0c\0a\0s\0a\0\n\0"s,
         at + "1 is UTF-16 (it begins with the bytes FF FE), not UTF-8; convert the file first, e.g. with iconv -f "
              "utf-16 -t utf-8",
         2},
        {file, "0 casa\n1 pe\0rro\n"s,
         at + "2 holds a NUL byte (byte 5); remove it, or if the file is UTF-16, convert it first, e.g. with iconv "
              "-f utf-16 -t utf-8",
         2},
        // A UTF-8 byte-order mark at the start is no part of the first line's
        // fields; byte numbers count it.
        {file, "\xef\xbb\xbf" "5 gato\n", at + "1: list number 5; " + lists, 2},
        {file, "\xef\xbb\xbf" "0 ca\xf1o\n",
         at + "1 is not UTF-8 (byte 8 is 0xF1); convert the file first, e.g. with iconv -f latin1 -t utf-8", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        if (!c.content.empty()) std::ofstream(c.path, std::ios::binary) << c.content;
        const run_result r = run(QX_TEXTNORM, {"--lang", "es", "--forward", "--lexicon", c.path}, "21 casas\n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "qx-textnorm: " + c.said + "\n");
        EXPECT_EQ(r.out, "");
    }
    // The lists mended are read: blank lines and # lines are skipped, blanks
    // and tabs separate, CR LF ends a line, a byte-order mark at the start is
    // skipped. The lexicon is used: a feminine noun gives 21 its feminine
    // reading.
    const run_result without = run(QX_TEXTNORM, {"--lang", "es", "--forward"}, "21 casas\n");
    const std::string mended[] = {
        "0 casas\n1 perros\n2 gatos\n",
        "# feminine nouns\n0 casas\n\n  # masculine\r\n\t1\tperros \r\n2   gatos\n \n",
        "\xef\xbb\xbf" "0 casas\n1 perros\n",
        "\xef\xbb\xbf# feminine nouns\r\n0 casas\r\n",
    };
    std::string heard;
    for (const std::string &content : mended) {
        SCOPED_TRACE(content);
        std::ofstream(file, std::ios::binary) << content;
        const run_result read = run(QX_TEXTNORM, {"--lang", "es", "--forward", "--lexicon", file}, "21 casas\n");
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.err, "");
        EXPECT_NE(read.out, without.out);
        if (heard.empty()) heard = read.out;
        EXPECT_EQ(read.out, heard);
    }
    const run_result help = run(QX_TEXTNORM, {"--help"});
    const std::string skipped = "Blank lines and\n                  lines that begin with # are skipped";
    EXPECT_NE(help.out.find(skipped), std::string::npos) << help.out;
    remove(file.c_str());
    rmdir(dir.c_str());
}

// A lexicon is read only where rules read one: written to spoken (--forward)
// in de, fr, es, it and pt. Elsewhere a warning on stderr says that it is not
// used and what to do; the file is not read, and the output and the exit
// status are those without it.
TEST(TextnormTool, SaysWhereALexiconIsNotUsed) {
    const std::string file = engine_fixture::temp_path("qx_lexicon_unused");
    // Nouns that change a number's reading before them in each language that
    // reads a lexicon: "case" (feminine) all but German, "Haus" German.
    std::ofstream(file, std::ios::binary) << "0 case\n1 Haus\n";
    const std::string input = "1 case\nein 3. Haus\nUNA CASA\n";
    const std::string readers[] = {"de", "fr", "es", "it", "pt"};
    const std::string these = "de, fr, es, it and pt";
    for (const char *lang : {"en", "de", "fr", "es", "it", "pt", "ko", "ja"}) {
        const bool reads = std::find(std::begin(readers), std::end(readers), lang) != std::end(readers);
        for (bool forward : {false, true}) {
            SCOPED_TRACE(std::string(lang) + (forward ? " --forward" : ""));
            std::vector<std::string> args = {"--lang", lang};
            if (forward) args.push_back("--forward");
            const run_result without = run(QX_TEXTNORM, args, input);
            ASSERT_EQ(without.status, 0) << without.err;
            args.insert(args.end(), {"--lexicon", file});
            const run_result with = run(QX_TEXTNORM, args, input);
            EXPECT_EQ(with.status, 0);
            if (forward && reads) {
                EXPECT_EQ(with.err, "");
                EXPECT_NE(with.out, without.out) << "the lexicon is used";
                continue;
            }
            EXPECT_EQ(with.out, without.out);
            if (!reads)
                EXPECT_EQ(with.err, "qx-textnorm: warning: --lexicon is not used with --lang " + std::string(lang) +
                                        "; only the written-to-spoken rules (--forward) of " + these +
                                        " read one: leave --lexicon out\n");
            else
                EXPECT_EQ(with.err, "qx-textnorm: warning: --lexicon is not used spoken-to-written (without "
                                    "--forward); only the written-to-spoken rules of " +
                                        these + " read one: add --forward, or leave --lexicon out\n");
        }
    }
    // Not read: a file that is not there, or holds lines it would refuse,
    // gives the warning alone; a line of input it cannot read still sets the
    // exit status.
    std::ofstream(file, std::ios::binary) << "5 casa\n";
    const std::string unused_in_en = "qx-textnorm: warning: --lexicon is not used with --lang en; only the "
                                     "written-to-spoken rules (--forward) of " + these + " read one: leave "
                                     "--lexicon out\n";
    const textnorm_run unread[] = {
        {{"--lang", "en", "--forward", "--lexicon", file + ".missing"}, "21\n", "TWENTY ONE\tTWENTY ONE@1-1\n",
         unused_in_en, 0},
        {{"--lexicon", file, "--lang", "en"}, "TWENTY ONE\n", "21\t21@1-2\n", unused_in_en, 0},
        {{"--lang", "en", "--lexicon", file}, "caf\xe9\nONE\n", "\nONE\tONE@1-1\n",
         unused_in_en + not_utf8(1, 4, "0xE9"), 1},
    };
    expect_textnorm_runs(unread);
    const run_result help = run(QX_TEXTNORM, {"--help"});
    const std::string said = "Only --forward\n                  with de, fr, es, it or pt reads it; elsewhere it is "
                             "not read,\n                  a warning says so, and the exit status is unchanged\n";
    EXPECT_NE(help.out.find(said), std::string::npos) << help.out;
    remove(file.c_str());
}

// Random lines, some of them not UTF-8, in every language and both
// directions: one output line per input line, an empty one for each line
// that is not UTF-8, and an exit status of 0 or 1.
TEST(TextnormTool, RandomLinesKeepTheirNumbers) {
    std::mt19937 rng(85);
    const std::vector<std::string> pieces = {
        "TWENTY", "ONE", "POINT", "FIVE", "PERCENT", "ZWEIUNDZWANZIG", "VINGT", "ET", "UN", "CENTO", "MIL", "이십",
        "삼", "二十", "一", "21", "3,5", "-4", "12:30", "5%", "@", "@1-2", "@0.5-", "€", "km", ".", ",", " ", "  ",
        "\xe9", "\xc3", "\xed\xa0\x80", "\xf0\x9f\x98\x80", "\r", std::string(1, '\0')};
    std::string input;
    for (int l = 0; l < 300; l++) {
        std::string line;
        const int words = (int)(rng() % 12);
        for (int w = 0; w < words; w++) {
            const size_t at = rng() % (pieces.size() + 1);
            if (at == pieces.size()) line += (char)(rng() % 256);
            else line += pieces[at];
            if (rng() % 3) line += ' ';
        }
        for (char &c : line)
            if (c == '\n') c = ' ';
        input += line + "\n";
    }
    for (uint32_t l = 0; l < LANG_COUNT; l++) {
        const char *lang = norm_language_code(l);
        for (bool forward : {false, true}) {
            SCOPED_TRACE(std::string(lang) + (forward ? " --forward" : ""));
            std::vector<std::string> args = {"--lang", lang};
            if (forward) args.push_back("--forward");
            const run_result r = run(QX_TEXTNORM, args, input);
            ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 300) << r.err;
            // Each line named on stderr is one whose output line is empty;
            // stderr holds nothing else but the error stacks under them.
            std::vector<std::string> out;
            std::istringstream lines(r.out);
            for (std::string l; std::getline(lines, l);) out.push_back(l);
            std::istringstream said(r.err);
            for (std::string l; std::getline(said, l);) {
                if (l.rfind("  ", 0) == 0) continue;
                long number = 0;
                ASSERT_EQ(sscanf(l.c_str(), "qx-textnorm: line %ld", &number), 1) << l;
                ASSERT_GE(number, 1);
                ASSERT_LE(number, (long)out.size());
                EXPECT_EQ(out[(size_t)number - 1], "") << l;
            }
        }
    }
}

// Output a tool cannot write (a full disk, a closed standard output) is named
// with the system's reason, and the exit status is 1; a line of input it
// names is named before. A line longer than the C library's buffer fails
// within its write, and its reason is the same.
TEST(Tools, SayWhatTheyCannotWriteToStandardOutput) {
    std::string long_line;
    for (int i = 0; i < 3000; i++) long_line += "ONE ";
    const struct {
        const char *program, *name;
        std::vector<std::string> args;
        std::string input, said_first;
    } runs[] = {
        {QX_TEXTNORM, "qx-textnorm", {"--lang", "en"}, "TWENTY ONE\nTWENTY TWO\n", ""},
        {QX_TEXTNORM, "qx-textnorm", {"--lang", "en"}, long_line + "\n", ""},
        {QX_TEXTNORM, "qx-textnorm", {"--lang", "en"}, "caf\xe9\nONE\n", not_utf8(1, 4, "0xE9")},
        {QX_TEXTNORM, "qx-textnorm", {"--help"}, "", ""},
        {QX_MAKE_MODEL, "qx-make-model", {"--help"}, "", ""},
    };
    const struct {
        const char *redirection, *reason;
    } outputs[] = {
        {">/dev/full", "No space left on device"},
        {">&-", "Bad file descriptor"},
    };
    for (const auto &c : runs) {
        for (const auto &o : outputs) {
            SCOPED_TRACE(std::string(c.name) + " " + c.args[0] + " " + o.redirection);
            const run_result r = run(c.program, c.args, c.input, o.redirection);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.said_first + c.name + ": cannot write standard output: " + o.reason + "\n");
        }
    }
}

// A reader that has gone ends the output quietly, as it always has: where
// SIGPIPE is not ignored the signal ends the tool at its first write; where
// it is, the write's EPIPE ends the output, with the exit status of the lines
// before it. Nothing is said but what is said of the input.
TEST(TextnormTool, EndsQuietlyWhereTheReaderHasGone) {
    std::string many;
    for (int i = 0; i < 2000; i++) many += "TWENTY ONE\n";
    const struct {
        std::string input;
        bool ignore_sigpipe;
        int status;
        std::string err;
    } cases[] = {
        {many, false, 128 + SIGPIPE, ""},
        {many, true, 0, ""},
        {"caf\xe9\n" + many, false, 128 + SIGPIPE, not_utf8(1, 4, "0xE9")},
        {"caf\xe9\n" + many, true, 1, not_utf8(1, 4, "0xE9")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 4) + (c.ignore_sigpipe ? ", SIGPIPE ignored" : ""));
        const run_result r = run_into_gone_reader(QX_TEXTNORM, {"--lang", "en"}, c.input, c.ignore_sigpipe);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ToneFixture, SaysWhatItCannotWrite) {
    const std::string file = engine_fixture::temp_path("qx_tone_not_a_dir");
    const struct {
        std::vector<std::string> args;
        std::string said;
        int status;
    } cases[] = {
        {{"/nonexistent/dir"},
         "cannot write /nonexistent/dir/tone.qx: No such file or directory; DIR must be a folder this program may "
         "write in",
         1},
        {{file},
         "cannot write " + file + "/tone.qx: Not a directory; DIR must be a folder this program may write in", 1},
        {{}, "usage: " + std::string(QX_WRITE_TONE_FIXTURE) + " DIR", 2},
    };
    for (const auto &c : cases) {
        const run_result r = run(QX_WRITE_TONE_FIXTURE, c.args);
        EXPECT_EQ(r.status, c.status);
        const std::string prefix = c.status == 2 ? "" : std::string(QX_WRITE_TONE_FIXTURE) + ": ";
        EXPECT_EQ(r.err, prefix + c.said + "\n");
        EXPECT_EQ(r.out, "");
    }
    remove(file.c_str());
}

}  // namespace
