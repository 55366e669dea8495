// Language record: parse, size, write, free, and the bounds of the parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "tests/support/allocation_failures.h"

namespace {

// Chainable builder for record payloads. Strings are written with their terminating NUL, single
// bytes as given, and 32-bit integers as their four bytes in host order. A list is its element
// count followed by each string.
struct Bytes {
    std::string b;
    Bytes &str(const std::string &s) {
        b += s;
        // The NUL counts toward the payload, so "de" takes three bytes and "Deutsch" takes eight.
        b.push_back('\0');
        return *this;
    }
    Bytes &u8(uint8_t v) {
        b.push_back((char)v);
        return *this;
    }
    Bytes &i32(int32_t v) {
        // Four bytes of the value's in-memory representation; the parser must read the same byte
        // order.
        b.append((const char *)&v, 4);
        return *this;
    }
    Bytes &list(const std::vector<std::string> &items) {
        // An empty list is just these four count bytes, which is the case
        // EmptyStringArrayConsumesFourBytes relies on.
        i32((int32_t)items.size());
        for (auto &s : items) str(s);
        return *this;
    }
};

// A complete record: symbols and the extra block, flags as given.
std::string full_payload(uint8_t first_flag, uint8_t spacing) {
    // Both bytes after the name are 1 here. With 0 and 0 (CodeAndNameOnly) the parser leaves
    // symbols and extra null and reads nothing further.
    Bytes p;
    p.str("en").str("English").u8(1).u8(1);
    p.list({"a", "b", "c", "'", ".", "?"});
    p.list({"x1", ""});
    p.i32(-12345);
    p.list({".", "?"});
    p.list({".", "?", "!"});
    // The closing flag bytes follow the last list directly, so a wrong count in any list shifts
    // where they are read from.
    p.u8(first_flag).u8(spacing);
    return p.b;
}

// The section size covers the header bytes as well as the payload.
section_header header_for(const std::string &payload) {
    section_header h{};
    h.id = section_id_from_text("LANGINF");
    h.version = 1;
    h.size = (int32_t)payload.size() + MODEL_SECTION_HEADER_BYTES;
    return h;
}

std::string write_back(const language_info *rec) {
    // Prefilled with 0xAA so that any byte langinf_write skips would differ from the expected
    // payload.
    std::string out((size_t)langinf_size(nullptr, rec), '\xAA');
    EXPECT_EQ(langinf_write(nullptr, out.data(), rec), QX_STATUS_SUCCESS);
    return out;
}

TEST(ModelLanginf, CodeAndNameOnly) {
    Bytes p;
    p.str("de").str("Deutsch").u8(0).u8(0);
    section_header h = header_for(p.b);
    language_info *rec = nullptr;
    ASSERT_EQ(langinf_parse(nullptr, &h, p.b.data(), &rec), QX_STATUS_SUCCESS);
    EXPECT_STREQ(rec->code, "de");
    EXPECT_STREQ(rec->name, "Deutsch");
    EXPECT_EQ(rec->symbols, nullptr);
    EXPECT_EQ(rec->extra, nullptr);
    // 29 is 16 header bytes plus the 13 payload bytes (3 + 8 + 1 + 1).
    EXPECT_EQ(h.size, 16 + 3 + 7 + 1 + 2);
    EXPECT_EQ(langinf_size(nullptr, rec), (int32_t)p.b.size());
    // Writing the parsed record reproduces the input exactly, so langinf_size and langinf_write
    // agree with the parser's layout.
    EXPECT_EQ(write_back(rec), p.b);
    langinf_free(rec);
}

TEST(ModelLanginf, FullRecordRoundTripsByteForByte) {
    for (uint8_t flags : {0, 1}) {
        // Runs the flag pair as (0, 1) and then as (1, 0), so each flag is checked both set and
        // clear.
        std::string payload = full_payload(flags, (uint8_t)(1 - flags));
        section_header h = header_for(payload);
        language_info *rec = nullptr;
        ASSERT_EQ(langinf_parse(nullptr, &h, payload.data(), &rec), QX_STATUS_SUCCESS);
        ASSERT_NE(rec->symbols, nullptr);
        ASSERT_EQ(rec->symbols->count, 6);
        EXPECT_STREQ(rec->symbols->strings[3], "'");
        ASSERT_NE(rec->extra, nullptr);
        EXPECT_EQ(rec->extra->list_a_count, 2);
        // The empty second string of list_a survives as "", not as null.
        EXPECT_STREQ(rec->extra->list_a[1], "");
        EXPECT_EQ(rec->extra->value_x, -12345);
        EXPECT_EQ(rec->extra->sentence_end_count, 2);
        EXPECT_EQ(rec->extra->punctuation_count, 3);
        EXPECT_STREQ(rec->extra->punctuation[2], "!");
        EXPECT_EQ(rec->extra->first_flag, flags);
        EXPECT_EQ(rec->extra->word_spacing, 1 - flags);
        EXPECT_EQ(langinf_size(nullptr, rec), (int32_t)payload.size());
        EXPECT_EQ(write_back(rec), payload);
        langinf_free(rec);
    }
}

// Non-zero flag bytes (7 and 200) are kept as 1. The written record therefore ends in 1, 1 and
// differs from the input.
TEST(ModelLanginf, FlagByteSevenIsKeptAsOne) {
    std::string payload = full_payload(7, 200);
    section_header h = header_for(payload);
    language_info *rec = nullptr;
    ASSERT_EQ(langinf_parse(nullptr, &h, payload.data(), &rec), QX_STATUS_SUCCESS);
    EXPECT_EQ(rec->extra->first_flag, 1);
    EXPECT_EQ(rec->extra->word_spacing, 1);
    EXPECT_EQ(write_back(rec), full_payload(1, 1));
    langinf_free(rec);
}

TEST(ModelLanginf, EmptyStringArrayConsumesFourBytes) {
    Bytes p;
    p.list({}).str("tail");
    // Every output is preset to a sentinel so the asserts show the parser overwrote it.
    char **array = (char **)1;
    int32_t count = -1, consumed = -1;
    ASSERT_EQ(string_array_parse(&array, &count, p.b.data(), (int64_t)p.b.size(), &consumed), QX_STATUS_SUCCESS);
    EXPECT_EQ(count, 0);
    // Only the count was consumed; the following "tail" string is left for the caller.
    EXPECT_EQ(consumed, 4);
    mem_free(array);
}

// Every cut of a valid payload fails cleanly with status 3, never reads past
// the end (ASan) and leaves nothing allocated (LeakSanitizer).
TEST(ModelLanginf, EveryTruncationIsRejected) {
    std::string payload = full_payload(0, 1);
    for (size_t cut = 0; cut < payload.size(); cut++) {
        // Copies each prefix into its own exact-size allocation, so a read past the cut lands
        // outside it.
        std::vector<char> exact(payload.begin(), payload.begin() + (long)cut);
        // rec starts non-null to show that a failing parse sets it back to null.
        language_info *rec = (language_info *)1;
        qx_status_t st = langinf_parse_payload(exact.data(), (int64_t)cut, &rec);
        EXPECT_EQ(st, QX_STATUS_INVALID_ARGUMENT) << "cut " << cut;
        EXPECT_EQ(rec, nullptr);
    }
}

TEST(ModelLanginf, HostileCountsAreRejected) {
    // Negative counts, huge counts, and 1000 (more than the two strings present) are all rejected
    // without building a record.
    for (int32_t count : {-1, INT32_MIN, 1 << 30, INT32_MAX, 1000}) {
        Bytes p;
        p.str("en").str("E").u8(1).u8(0).i32(count).str("a").str("b");
        language_info *rec = nullptr;
        EXPECT_EQ(langinf_parse_payload(p.b.data(), (int64_t)p.b.size(), &rec), QX_STATUS_INVALID_ARGUMENT)
            << count;
        EXPECT_EQ(rec, nullptr);
    }
    section_header small{};
    // 15 is one byte less than the 16-byte header alone, so the size leaves no room for any
    // payload.
    small.size = 15;
    language_info *rec = nullptr;
    EXPECT_EQ(langinf_parse(nullptr, &small, "en", &rec), QX_STATUS_INVALID_ARGUMENT);
}

// Each allocation of the parser fails in turn: status 1 and nothing left.
TEST(ModelLanginf, AllocationFailuresUnwind) {
    std::string payload = full_payload(1, 1);
    // Each pass makes a different allocation fail. The loop ends at the first pass in which no
    // failure fired, which is a full successful parse.
    for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
        language_info *rec = nullptr;
        qx_status_t st = f.run([&] { return langinf_parse_payload(payload.data(), (int64_t)payload.size(), &rec); });
        if (!f.fired()) {
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            langinf_free(rec);
            EXPECT_GT(f.k(), 10);
            break;
        }
        // Every injected failure must surface as out-of-memory with rec left null.
        EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << f.k();
        EXPECT_EQ(rec, nullptr);
    }
}

}  // namespace
