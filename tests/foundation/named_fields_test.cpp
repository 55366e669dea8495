// Named-field setters: what a chain sets, what it leaves, and that a record
// built with them is a constant.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "base/named_fields.h"

namespace {

// Target for the map field; FULL.map(4) must give 8, showing the pointer survives the chain.
int twice(int v) { return 2 * v; }

struct record {
    const char *words[3];
    uint32_t classes[4];
    int32_t count = 7;  // a default a chain keeps unless it names the field
    int (*map)(int);
    const char *name;

    QX_WITH(words)
    QX_WITH(classes)
    QX_WITH(count)
    QX_WITH(map)
    QX_WITH(name)
};

// Names every field, so each default is replaced, count becoming 9 instead of 7.
constexpr record FULL = record{}
                            .with_words({"A", "B", "C"})
                            .with_classes({1, 2, 3, 4})
                            .with_count(9)
                            .with_map(twice)
                            .with_name("full");
// Gives fewer list entries than the arrays hold (one of three words, two of four classes), so the
// tail entries stay zero or null and count stays 7.
constexpr record SHORT = record{}.with_words({"A"}).with_classes({5, 6});

TEST(NamedFields, ArrayFieldsTakeEveryEntryOfTheList) {
    // Checked by static_assert, so the whole chain must be evaluated at compile time.
    static_assert(FULL.classes[0] == 1 && FULL.classes[1] == 2 && FULL.classes[2] == 3 && FULL.classes[3] == 4);
    const char *const words[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; i++) EXPECT_STREQ(FULL.words[i], words[i]) << i;
    EXPECT_EQ(FULL.count, 9);
    EXPECT_EQ(FULL.map(4), 8);
    EXPECT_STREQ(FULL.name, "full");
}

TEST(NamedFields, UnnamedFieldsAndMissingEntriesKeepTheirDefaults) {
    static_assert(SHORT.classes[0] == 5 && SHORT.classes[1] == 6 && SHORT.classes[2] == 0 && SHORT.classes[3] == 0);
    static_assert(SHORT.count == 7, "the default member initializer stays");
    EXPECT_STREQ(SHORT.words[0], "A");
    EXPECT_EQ(SHORT.words[1], nullptr);
    EXPECT_EQ(SHORT.words[2], nullptr);
    EXPECT_EQ(SHORT.map, nullptr);
    EXPECT_EQ(SHORT.name, nullptr);
}

TEST(NamedFields, ASetterCopiesAndLeavesItsRecord) {
    // Setting classes from {8} replaces the whole array, so classes[1] becomes 0 rather than
    // keeping FULL's 2.
    constexpr record changed = FULL.with_classes({8}).with_count(1);
    static_assert(FULL.classes[0] == 1 && FULL.classes[3] == 4 && FULL.count == 9, "the record itself is unchanged");
    static_assert(changed.classes[0] == 8 && changed.classes[1] == 0 && changed.count == 1);
    // Fields that the chain does not name (words, name) are carried over from FULL unchanged.
    EXPECT_EQ(memcmp(changed.words, FULL.words, sizeof FULL.words), 0);
    EXPECT_STREQ(changed.name, "full");
}

}  // namespace
