// Named-field setters for plain records that are built at compile time.
// Inside a record, QX_WITH(field) defines with_field(value): a copy of the
// record with that one field set. A table then names every field it sets in
// one constant expression, and a field it does not name keeps its default
// member initializer, or zero:
//
//   const spelled_cut CUT = spelled_cut{}.with_letter_class(5).with_skip_empty(true);
//
// An array field takes a braced list, its missing entries zero:
// .with_separators({"."}).
//
// A table of rows (many records of a few fields) writes its rows in field
// order instead: {"PLUS", "+"}.
#pragma once

#include <stddef.h>

#include <type_traits>

// The setter's argument: the field's type, or a whole array by reference.
template <class T>
using named_field_argument = std::conditional_t<std::is_array_v<T>, const T &, T>;

// to = from, element by element for an array.
template <class T>
constexpr void named_field_assign(T &to, const T &from) {
    if constexpr (std::is_array_v<T>) {
        for (size_t i = 0; i < std::extent_v<T>; i++) named_field_assign(to[i], from[i]);
    } else {
        to = from;
    }
}

#define QX_WITH(field)                                                              \
    constexpr auto with_##field(named_field_argument<decltype(field)> value) const { \
        auto copy = *this;                                                          \
        named_field_assign(copy.field, value);                                      \
        return copy;                                                                \
    }
