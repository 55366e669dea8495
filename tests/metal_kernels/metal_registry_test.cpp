// The registry of the Metal library's functions, the kernel sources' binding
// order, the dispatch geometry of the C++ build (clipped edge groups,
// failures) and the kernels' constant tables.
#include "tests/metal_kernels/metal_harness.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "kernels/qmatmul/qmatmul.h"
#include "kernels/tables/op_tables.h"

using namespace metal_test;

// Reads a whole file into a string; a file that cannot be opened gives empty text, which then
// fails the kernel search below rather than throwing.
static std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The kernels' tables as the kernels see them.
#include "backends/metal/standin/metal_as_cpp.h"
namespace msl {
#include "backends/metal/kernels/qx_tables.h"
}

namespace {

// The 53 function names the library must hold, including every name the quantised product
// dispatches; checked both against the registry and against the kernels the .metal sources define.
const char *const kLibrary[53] = {
    "taabe153", "taabe100", "taabe1",   "taabe19",  "taabe150", "taabe188", "taabe251", "taabe235", "taabe54",
    "taabe249", "taabe302", "taabe60",  "taabe131", "taabe327", "taabe121", "taabe17",  "taabe286", "taabe225",
    "taabe321", "taabe63",  "taabe58",  "taabe285", "taabe84",  "taabe155", "taabe146", "taabe334", "taabe308",
    "taabe165", "taabe228", "taabe10",  "taabe245", "taabe98",  "taabe2",   "taabe296", "taabe52",  "taabe152",
    "taabe273", "taabe164", "taabe72",  "taabe46",  "taabe269", "taabe14",  "taabe186", "taabe206", "taabe197",
    "taabe12",  "taabe61",  "taabe310", "taabe43",  "taabe30",  "taabe253", "taabe94",  "taabe166"};

// Besides membership, each listed name must resolve through metal_kernel_find to an entry whose
// own name matches it exactly, and every registry entry must have a run function.
TEST(MetalRegistry, ListsTheLibrarysFunctions) {
    ASSERT_EQ(METAL_KERNEL_COUNT, 53u);
    std::set<std::string> names;
    for (uint32_t i = 0; i < METAL_KERNEL_COUNT; i++) {
        names.insert(METAL_KERNELS[i].name);
        EXPECT_NE(METAL_KERNELS[i].run, nullptr);
    }
    for (const char *name : kLibrary) {
        EXPECT_EQ(names.count(name), 1u) << name;
        const metal_kernel_entry *k = metal_kernel_find(name);
        ASSERT_NE(k, nullptr) << name;
        EXPECT_STREQ(k->name, name);
    }
    EXPECT_EQ(metal_kernel_find("taabe999"), nullptr);
    // "taabe15" is a prefix of "taabe153", so this only returns null if the lookup compares whole
    // names rather than prefixes.
    EXPECT_EQ(metal_kernel_find("taabe15"), nullptr);
    EXPECT_EQ(metal_kernel_find(""), nullptr);
    EXPECT_EQ(metal_kernel_find(nullptr), nullptr);
}

// Each entry binds table index i to the kernel's i-th parameter, so every
// kernel lists its [[buffer(i)]] arguments first, in index order; the
// built-ins after them are bound by their attributes. Each source holds one
// kernel, and together they are the library.
TEST(MetalRegistry, SourcesDeclareArgumentsInIndexOrder) {
    std::set<std::string> defined;
    for (const auto &file : std::filesystem::directory_iterator(QX_METAL_KERNEL_DIR)) {
        if (file.path().extension() != ".metal") continue;
        SCOPED_TRACE(file.path().filename().string());
        const std::string src = read_text(file.path().string());
        // Only the first kernel is parsed; the next check makes that the whole source by requiring
        // no second "kernel void " after it.
        const size_t at = src.find("kernel void ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(src.find("kernel void ", at + 1), std::string::npos) << "one kernel per source";
        const size_t open = src.find('(', at);
        // The name sits between the 12 characters of "kernel void " and the opening parenthesis,
        // e.g. "kernel void taabe153(" yields "taabe153".
        const std::string name = src.substr(at + 12, open - at - 12);
        EXPECT_TRUE(defined.insert(name).second) << name << " defined twice";
        // The signature runs from '(' up to the ") {" that opens the body, so attributes inside
        // the body are not scanned.
        const std::string sig = src.substr(open, src.find(") {", at) - open);
        int next_buffer = 0;
        bool builtin_seen = false;
        // Each [[...]] attribute is either buffer(i) or a built-in; buffer indices must run 0, 1,
        // 2 with no gap, and none may follow a built-in. stoi on "3)" stops at the parenthesis and
        // gives 3.
        for (size_t a = sig.find("[["); a != std::string::npos; a = sig.find("[[", a + 2)) {
            const std::string attribute = sig.substr(a + 2, sig.find("]]", a) - a - 2);
            if (attribute.compare(0, 7, "buffer(") == 0) {
                EXPECT_FALSE(builtin_seen) << name << ": buffer after a built-in";
                EXPECT_EQ(std::stoi(attribute.substr(7)), next_buffer++) << name;
            } else {
                builtin_seen = true;
            }
        }
    }
    // Set equality means no source defines a kernel outside the library and no library function
    // lacks a source.
    EXPECT_EQ(defined, std::set<std::string>(std::begin(kLibrary), std::end(kLibrary)));
}

// dispatchThreads clips the groups at the grid's far edges; built-ins count
// positions in the whole grid.
TEST(MetalRegistry, ClippedEdgeGroupsCoverTheGridOnce) {
    // Sizes straddle the 32-wide group: with the default encoder the group is (32, 1, 1), so 33
    // gives two groups with the second clipped to one thread, and 100 clips the fourth group to
    // four.
    for (uint32_t n : {1u, 31u, 32u, 33u, 100u}) {
        std::vector<float> a(n, 1.0f), b(n);
        for (uint32_t i = 0; i < n; i++) b[i] = float(i);
        bytes out = fresh(4 * n + 4), lhs = as_bytes(a), rhs = as_bytes(b);
        encoder e;
        e.set_bytes(0, int32_t(n) + 1);  // one more than the grid: the kernel must not be asked for it
        e.set_buffer(1, out);
        e.set_buffer(2, lhs);
        e.set_buffer(3, rhs);
        e.threads("taabe153", {n, 1, 1});
        for (uint32_t i = 0; i < n; i++) {
            float v;
            memcpy(&v, &out[4 * i], 4);
            EXPECT_EQ(v, float(i) + 1.0f) << i;
        }
        // The byte past the grid keeps the 0xFF that fresh wrote, so no thread ran beyond n.
        EXPECT_EQ(out[4 * n], 0xFF) << "past the grid";
    }
    // Two dimensions clipped: rows and columns of the row-vector add.
    const int32_t rows = 37, cols = 45;
    std::vector<float> x(size_t(rows * cols), 2.0f), v(size_t(cols), 1.0f);
    bytes out = fresh(size_t(4 * rows * cols)), lhs = as_bytes(x), vec = as_bytes(v);
    // With max 64 the group is (32, min(64 / 32, 45), 1) = (32, 2, 1): 37 rows give a last group
    // of 5 and 45 columns a last group of 1, clipping both dimensions.
    encoder e(32, 64);
    e.set_bytes(0, rows);
    e.set_bytes(1, cols);
    e.set_buffer(2, out);
    e.set_buffer(3, lhs);
    e.set_buffer(4, vec);
    e.threads("taabe100", {uint32_t(rows), uint32_t(cols), 1});
    std::vector<float> got(size_t(rows * cols));
    memcpy(got.data(), out.data(), out.size());
    // Each element is 2 from lhs plus 1 from the vector.
    EXPECT_EQ(got, std::vector<float>(size_t(rows * cols), 3.0f));
}

// The table is built by hand so each dispatch field can be set directly, bypassing the encoder's
// chosen group shape.
TEST(MetalRegistry, RunsThatCannotCompleteAreReported) {
    bytes out = fresh(64), in = fresh(64);
    metal_argument_table t{};
    int32_t n = 4;
    t.address[0] = &n;
    t.address[1] = out.data();
    t.address[2] = in.data();
    t.address[3] = in.data();
    const metal_kernel_entry *k = metal_kernel_find("taabe153");
    ASSERT_NE(k, nullptr);

    metal_dispatch zero_group = {{4, 1, 1}, {0, 1, 1}, 0, 32};
    k->run(&t, &zero_group);
    ASSERT_NE(metal_kernel_last_failure(), nullptr);
    EXPECT_NE(std::string(metal_kernel_last_failure()).find("zero-sized threadgroup"), std::string::npos);
    EXPECT_EQ(out, fresh(64)) << "nothing ran";

    metal_dispatch wide = {{4, 1, 1}, {64, 1, 1}, 0, 64};  // SIMD groups wider than the executor's warps
    k->run(&t, &wide);
    EXPECT_NE(metal_kernel_last_failure(), nullptr);

    // An empty grid is not a failure; it simply runs no threads.
    metal_dispatch empty = {{0, 1, 1}, {32, 1, 1}, 0, 32};
    k->run(&t, &empty);
    EXPECT_EQ(metal_kernel_last_failure(), nullptr);
    EXPECT_EQ(out, fresh(64)) << "an empty grid runs nothing";

    // Only argument 3 is cleared; the reported failure names that index and the kernel writes
    // nothing.
    metal_argument_table unbound = t;
    unbound.address[3] = nullptr;
    metal_dispatch fine = {{4, 1, 1}, {32, 1, 1}, 0, 32};
    k->run(&unbound, &fine);
    ASSERT_NE(metal_kernel_last_failure(), nullptr);
    EXPECT_NE(std::string(metal_kernel_last_failure()).find("argument 3 not bound"), std::string::npos);
    EXPECT_EQ(out, fresh(64)) << "nothing ran";

    // The same table with a valid dispatch succeeds, so a run reports no failure after an earlier
    // failed one.
    k->run(&t, &fine);
    EXPECT_EQ(metal_kernel_last_failure(), nullptr);
}

// The msl copies come from including the kernels' table header inside namespace msl, so each entry
// is compared with the runtime's table of the same name; the 32 exponents are compared with
// qscale16_exponent_table.
TEST(MetalRegistry, KernelTablesAreTheRuntimes) {
    for (int i = 0; i < QX_SIGMOID_TABLE_SIZE; i++) EXPECT_EQ(msl::QX_SIGMOID_TABLE[i], QX_SIGMOID_TABLE[i]) << i;
    for (int i = 0; i < QX_EXP_TABLE_SIZE; i++) {
        EXPECT_EQ(msl::QX_EXP_MSB_TABLE[i], QX_EXP_MSB_TABLE[i]) << i;
        EXPECT_EQ(msl::QX_EXP_LSB_TABLE[i], QX_EXP_LSB_TABLE[i]) << i;
    }
    for (int i = 0; i < 32; i++) EXPECT_EQ(msl::EXPONENTS[i], qscale16_exponent_table[i]) << i;
}

}  // namespace
