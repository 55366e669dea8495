#!/bin/sh
# A table of the normaliser that loses a row, or a record that names a class
# twice, fails the build. Each case copies one source file with one change
# (a row deleted, an entry renamed) and compiles the copy alone, syntax and
# constant checks only: it must fail with the message of the check that
# catches the change. The file as it stands must compile, so a case fails for
# its change and for nothing else.
# table_rows_test.sh COMPILER SOURCE_DIR INCLUDE_DIR...
set -u
cxx="$1"
src="$2"
shift 2
includes=""
for d in "$@"; do includes="$includes -I$d"; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
compiles() {  # file
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 -fsyntax-only $includes -x c++ "$1" 2> "$tmp/errors"
}
check() {  # file sed-expression message
    file="$src/$1"
    if ! compiles "$file"; then
        echo "$1 does not compile as it stands:"
        cat "$tmp/errors"
        fail=1
        return
    fi
    sed "$2" "$file" > "$tmp/changed.cpp"
    if cmp -s "$file" "$tmp/changed.cpp"; then
        echo "$1: '$2' changes nothing (the case is out of date)"
        fail=1
    elif compiles "$tmp/changed.cpp"; then
        echo "$1 with '$2' compiles"
        fail=1
    elif ! grep -q "$3" "$tmp/errors"; then
        echo "$1 with '$2' fails, but not with '$3':"
        cat "$tmp/errors"
        fail=1
    fi
}
# A symbol row deleted: the Portuguese '@' would read as nothing.
check textnorm/european/portuguese/pt_forward_words.cpp '\|{"@", "ARROBA", false},|d' "a row for every symbol"
# The last unit row deleted: its symbol would read another unit's name.
check textnorm/european/portuguese/pt_forward_measures.cpp '\|{"mAh", "MILIAMPERE HORAS",|d' "a row for every unit"
check textnorm/english/en_forward_tables.cpp '\|{"NM", "NANOMETER", "NANOMETERS"},|d' "a row for every unit"
# A unit row deleted from the middle: the rows after it would answer the
# trie's indices of the units before them (5 km read as centimetres).
check textnorm/european/spanish/es_forward_tables.cpp '\|{"CM", "CENTÍMETRO", "CENTÍMETROS"},|d' "a row for every unit"
check textnorm/european/italian/it_forward_tables.cpp '\|{"KM", "CHILOMETRO", "CHILOMETRI"},|d' "a row for every unit"
check textnorm/cjk/korean/ko_tables.cpp '\|{"KM", "킬로미터", WHOLE},|d' "a row for every unit"
check textnorm/cjk/japanese/ja_forward_tables.cpp '\|{"KM", "キロメートル"},|d' "a row for every unit"
# A number word deleted: every number after it would read the next word.
check textnorm/european/german/de_number_words.cpp '\|^ *"ZWEI",$|d' "a word for every number below twenty"
# A rule class listed twice in a rule table, and a token class named twice
# in a weight table.
check textnorm/european/french/fr_rules.cpp \
    's/{FR_RULE_CUSTOM_PRONUNCIATION, fr_tag_custom_pronunciation}/{FR_RULE_WORD, fr_tag_custom_pronunciation}/' \
    "lists each of its rule classes once"
check textnorm/cjk/cjk_class_weights.cpp 's/{CJK_CLASS_SPACE, 0.5f}/{CLASS_WORD, 0.5f}/' "named twice"
# The Korean domains read as words moved from their rows.
check textnorm/cjk/korean/ko_tables.cpp 's/"COM", "ORG", "NET"/"ORG", "COM", "NET"/' \
    "the domains read as words stand in their rows"
exit $fail
