// Runs the qx-textnorm command-line tool built beside a test program over a
// table of utterances, one per line, and reads back its output lines (the
// text, a tab, then each output word with its span of input words).
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tn_tool {

// The tool's path, found from this program's own path; "" when that cannot
// be read.
inline std::string path() {
    char self[PATH_MAX] = {0};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string dir(self, (size_t)n);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../tools/textnorm/qx-textnorm";
}

// A fresh file under /tmp named from `stem` and holding `content`; "" when it
// cannot be made or written.
inline std::string temp_file(const std::string &content, const std::string &stem = "qx_tn_tool") {
    std::string name = "/tmp/" + stem + "_XXXXXX";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    if (fd < 0) return "";
    const bool ok = write(fd, content.data(), content.size()) == (ssize_t)content.size();
    close(fd);
    if (!ok) remove(path.data());
    return ok ? std::string(path.data()) : "";
}

// One output line: the text before the tab and the word spans after it.
struct line {
    std::string text;
    std::string spans;
};

// What one run of the tool gave: its output lines, its exit status and what
// it wrote to stderr.
struct outcome {
    std::vector<line> lines;
    int status = -1;
    std::string errors;
};

// The tool with `options` over `inputs`, one utterance per line, whatever its
// exit status. Fails the test when the tool is missing or its input or error
// file cannot be made.
inline void run_capturing(const std::vector<std::string> &inputs, const std::string &options, outcome *out) {
    *out = outcome();
    const std::string tool = path();
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool;
    std::string lines;
    for (const std::string &in : inputs) lines += in + "\n";
    const std::string input = temp_file(lines);
    ASSERT_FALSE(input.empty());
    const std::string errors = temp_file("", "qx_tn_tool_err");
    if (errors.empty()) remove(input.c_str());
    ASSERT_FALSE(errors.empty());
    FILE *p = popen((tool + " " + options + " < " + input + " 2> " + errors).c_str(), "r");
    if (p) {
        char buf[8192];
        while (fgets(buf, sizeof buf, p)) {
            std::string l = buf;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            const size_t tab = l.find('\t');
            out->lines.push_back({l.substr(0, tab), tab == std::string::npos ? "" : l.substr(tab + 1)});
        }
        out->status = pclose(p);
        FILE *e = fopen(errors.c_str(), "r");
        while (e && fgets(buf, sizeof buf, e)) out->errors += buf;
        if (e) fclose(e);
    }
    remove(input.c_str());
    remove(errors.c_str());
    ASSERT_NE(p, nullptr);
}

// The tool with `options` over `inputs`, one utterance per line; the lines it
// printed go to `out`. Fails the test when the tool is missing, its input
// cannot be written, or it does not exit with 0.
inline void run(const std::vector<std::string> &inputs, const std::string &options, std::vector<line> *out) {
    outcome o;
    run_capturing(inputs, options, &o);
    *out = o.lines;
    EXPECT_EQ(o.status, 0) << o.errors;
}

// The text column of the tool's output over `inputs`.
inline std::vector<std::string> texts(const std::vector<std::string> &inputs, const std::string &options) {
    std::vector<line> out;
    run(inputs, options, &out);
    std::vector<std::string> t;
    for (const line &l : out) t.push_back(l.text);
    return t;
}

}  // namespace tn_tool
