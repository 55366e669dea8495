// The command-line tools as a user meets them: qx-make-model refuses, by
// option name, what the engine would refuse, writes what it loads and states
// its defaults and limits; qx-textnorm --help explains its output, and an
// unknown language is refused by name.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"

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

// Runs `program` with `args` (no shell quoting needed: the tests pass plain
// words), standard input from `input` when given.
run_result run(const std::string &program, const std::vector<std::string> &args, const std::string &input = "") {
    const std::string out = engine_fixture::temp_path("qx_tool_out");
    const std::string err = engine_fixture::temp_path("qx_tool_err");
    const std::string in = engine_fixture::temp_path("qx_tool_in");
    std::ofstream(in, std::ios::binary) << input;
    std::string command = program;
    for (const std::string &a : args) command += " '" + a + "'";
    command += " <" + in + " >" + out + " 2>" + err;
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

// Whether the engine loads `model` (with text normalisation when asked).
qx_status_t load(const std::string &model, bool normalize) {
    qx_vellith_t *engine = nullptr;
    const qx_status_t status = qx_vellith_init(model.c_str(), "cpu:1", 0.0f, false, normalize, &engine);
    qx_vellith_delete(engine);
    return status;
}

TEST(MakeModel, RefusesByOptionWhatTheEngineRefuses) {
    qx_log_disable();
    struct Case {
        std::vector<std::string> args;
        const char *message;  // the whole of standard error
    } cases[] = {
        {{"--chunk", "313"}, "--chunk 313: the engine takes chunks of at most 312 frames (10 seconds of audio)\n"},
        {{"--chunk", "100000"},
         "--chunk 100000: the engine takes chunks of at most 312 frames (10 seconds of audio)\n"},
        {{"--chunk", "0"}, "--chunk 0: the frames per chunk must be at least 1\n"},
        {{"--lang", "zz"}, "--lang zz: the engine knows the languages en, de, fr, es, it, pt, ko and ja\n"},
        {{"--lang", "english"},
         "--lang english: the engine knows the languages en, de, fr, es, it, pt, ko and ja\n"},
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
    const run_result unknown = run(QX_MAKE_MODEL, {model, "--depth", "3"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err.rfind("qx-make-model: unknown option --depth\nusage: qx-make-model OUT.qx ", 0), 0u)
        << unknown.err;
    remove(model.c_str());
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
    // The example the help text gives, through the tool.
    const run_result example = run(QX_TEXTNORM, {"--lang", "en"}, "TWENTY ONE\n");
    EXPECT_EQ(example.status, 0) << example.err;
    EXPECT_EQ(example.out, "21\t21@1-2\n");
}

// Without a language it says that --lang is needed and which codes it takes,
// then the usage; an argument it does not take gets the usage alone.
TEST(TextnormTool, NamesTheLanguagesWhenNoneIsGiven) {
    const std::string needed = "qx-textnorm: --lang CODE is needed; --lang takes en, de, fr, es, it, pt, ko or ja\n";
    const std::string usage = std::string("usage: ") + QX_TEXTNORM +
                              " --lang CODE [--forward] [--lexicon FILE] [--no-spacing] < utterances\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, needed + usage},
        {{"--forward", "--no-spacing"}, needed + usage},
        {{"--forward", "--lang"}, needed + usage},
        {{"--lang", "en", "--bogus"}, usage},
        {{"en"}, usage},
    };
    for (const auto &c : cases) {
        const run_result r = run(QX_TEXTNORM, c.args, "TWENTY ONE\n");
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(TextnormTool, RefusesALanguageItDoesNotKnowByName) {
    // "english" begins with a code it knows; "EN" differs only in case.
    for (const char *lang : {"zz", "english", "EN", "e", ""}) {
        const run_result r = run(QX_TEXTNORM, {"--lang", lang}, "TWENTY ONE\n");
        SCOPED_TRACE(lang);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("qx-textnorm: --lang ") + lang +
                             ": not a language it knows; --lang takes en, de, fr, es, it, pt, ko or ja\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
