// Test support for model-file tests: in-memory files and the calling
// thread's error stack as (code, text) pairs.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace qxtest {

// A read-only FILE over a copy of `bytes` (empty files included). Close it
// with fclose.
FILE *memory_file(const std::vector<uint8_t> &bytes);

struct error_entry {
    uint32_t code;
    std::string text;
};

// Takes (and clears) the calling thread's error messages.
std::vector<error_entry> take_errors();

// "code:text" of each message, joined by " | " (for readable assertions).
std::string describe(const std::vector<error_entry> &errors);

}  // namespace qxtest
