// Inputs that once made a reader or the engine fault (found by fuzzing or
// written to reproduce a reported fault), kept under tests/data/fuzz/<target>/
// and replayed through the same bodies the fuzz targets run. Under the
// sanitizer build any overrun, overflow or leak they reach again fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"
#include "tests/support/fuzz_inputs.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

TEST(ModelFuzzInputs, KeptInputsRunCleanly) {
    const std::string root = engine_fixture::repo_path("tests/data/fuzz");
    DIR *top = opendir(root.c_str());
    ASSERT_NE(top, nullptr) << root;
    int replayed = 0;
    while (dirent *target = readdir(top)) {
        const std::string name = target->d_name;
        if (name[0] == '.') continue;
        DIR *dir = opendir((root + "/" + name).c_str());
        ASSERT_NE(dir, nullptr) << name;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string path = root + "/" + name + "/" + entry->d_name;
            SCOPED_TRACE(path);
            const std::vector<uint8_t> bytes = read_file(path);
            EXPECT_TRUE(qxfuzz::run(name, bytes.data(), bytes.size())) << "no fuzz target named " << name;
            replayed++;
        }
        closedir(dir);
    }
    closedir(top);
    EXPECT_GE(replayed, 3);
}

}  // namespace
