// Named-field setters for plain records that are built at compile time.
// Inside a record, QX_WITH(field) defines with_field(value): a copy of the
// record with that one field set. A table then names every field it sets in
// one constant expression, and a field it does not name keeps its default
// member initializer, or zero:
//
//   const spelled_cut CUT = spelled_cut{}.with_letter_class(5).with_skip_empty(true);
//
// A table of rows (many records of a few fields) writes its rows in field
// order instead: {"PLUS", "+"}.
#pragma once

#define QX_WITH(field)                                         \
    constexpr auto with_##field(decltype(field) value) const { \
        auto copy = *this;                                     \
        copy.field = value;                                    \
        return copy;                                           \
    }
