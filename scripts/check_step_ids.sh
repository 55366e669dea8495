#!/usr/bin/env bash
# Step identifiers: the 7-hex-digit ids pushed with code 310 are spelled in
# one place, base/step_ids.inc, and used everywhere else by name (STEP_...,
# base/step_ids.h). This check refuses such a string in quotes anywhere else
# in the product folders (code and comments alike), and checks the list: one
# QX_STEP(NAME, "id") per line, no id or name twice, every name used.
# Two strings of that shape are not step ids and are allowed by value (the
# table below, each with its reason).
# tools, tests, bench and examples sit on top, unchecked: tests compare the
# ids the library pushes.
# Usage: check_step_ids.sh [SOURCE_DIR]
#        check_step_ids.sh --self-test   (the check on small trees it makes)
set -euo pipefail

list=base/step_ids.inc

# value    reason
allowed_table() {
    cat <<'ALLOWED'
ee4c299 the tag that starts every error message (base/errors.cpp), not a step
1000000 one million written in digits, in the number-word tables
ALLOWED
}

check() {
    cd "$1"
    if [ ! -f "$list" ]; then
        echo "$list: missing"
        return 1
    fi
    local dirs=()
    for d in base engine runtime kernels backends textnorm platform; do
        [ -d "$d" ] && dirs+=("$d")
    done
    # The allowed values ("A"), the list's lines ("L", with their numbers),
    # the uses of names outside the list ("U"), then the quoted strings
    # outside the list as grep prints them: file:line:"id".
    {
        allowed_table | sed 's/^/A/'
        awk '{ printf "L%d:%s\n", NR, $0 }' "$list"
        grep -rhoIE 'STEP_[A-Z0-9_]+' "${dirs[@]}" | sort -u | sed 's/^/U/' || true
        grep -rnoIE '"[0-9a-f]{7}"' "${dirs[@]}" | grep -v "^$list:" || true
    } | awk -v list="$list" '
        /^A/ { allowed[substr($1, 2)] = 1; next }
        /^L/ {
            line = substr($0, 2); number = line; sub(/:.*/, "", number); text = substr(line, length(number) + 2)
            if (text ~ /^[ \t]*(\/\/.*)?$/ || text ~ /^#undef QX_STEP[ \t]*$/) next
            if (match(text, /^QX_STEP\([A-Z][A-Z0-9_]*, "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]"\)[ \t]*(\/\/.*)?$/) == 0) {
                printf "%s:%s: not a QX_STEP(NAME, \"id\") line: %s\n", list, number, text; status = 1; next
            }
            name = text; sub(/^QX_STEP\(/, "", name); sub(/,.*/, "", name)
            id = text; sub(/^[^"]*"/, "", id); sub(/".*/, "", id)
            if (name in name_line) { printf "%s:%s: name %s also on line %s\n", list, number, name, name_line[name]; status = 1 }
            if (id in id_line) { printf "%s:%s: id \"%s\" also on line %s (one name per id)\n", list, number, id, id_line[id]; status = 1 }
            if (id in allowed) { printf "%s:%s: \"%s\" is allowed as no step id, yet listed\n", list, number, id; status = 1 }
            name_line[name] = number; id_line[id] = number; names[++count] = name
            next
        }
        /^U/ { used[substr($0, 2)] = 1; next }
        {
            id = $0; sub(/^.*:"/, "", id); sub(/"$/, "", id)
            if (id in allowed) next
            where = $0; sub(/:"[0-9a-f]+"$/, "", where)
            if (id in id_line) printf "%s: \"%s\": use STEP_%s (%s)\n", where, id, name_of_id(id), list
            else printf "%s: \"%s\": a step id belongs in %s, used by its name\n", where, id, list
            status = 1
        }
        function name_of_id(id,   i) {
            for (i = 1; i <= count; i++) if (id_line[id] == name_line[names[i]]) return names[i]
            return "?"
        }
        END {
            for (i = 1; i <= count; i++)
                if (!(("STEP_" names[i]) in used)) { printf "%s:%s: STEP_%s is used nowhere\n", list, name_line[names[i]], names[i]; status = 1 }
            printf "checked %d step ids\n", count
            exit status
        }
    '
}

# Each case: a tree made by its function, and whether the check must pass.
self_test() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    base_tree() {
        mkdir -p "$1/base" "$1/engine" "$1/textnorm" "$1/backends/cuda" "$1/tests"
        printf '// ids\nQX_STEP(OPEN_FILE, "0a1b2c3")  // opening\nQX_STEP(READ_ROW, "4d5e6f7")\n\n#undef QX_STEP\n' >"$1/$list"
        printf 'void f() { error_push_step(STEP_OPEN_FILE); }\n' >"$1/engine/a.cpp"
        printf 'const char *g() { return STEP_READ_ROW; }\n' >"$1/textnorm/b.h"
        printf 'const char *M[] = {"1000000", "ee4c299", "0a1b2c"};\n' >"$1/textnorm/tables.cpp"
        printf 'EXPECT_EQ(text, "0a1b2c3");\n' >"$1/tests/t.cpp"
    }
    local cases=(
        "pass|clean|:"
        "fail|literal in code|echo 'void h() { error_push_step(\"0a1b2c3\"); }' >>engine/a.cpp"
        "fail|literal not in the list|echo 'x(\"89abcde\");' >>backends/cuda/k.cu"
        "fail|literal in a comment|echo '// pushes \"4d5e6f7\"' >>textnorm/b.h"
        "fail|id listed twice|echo 'QX_STEP(READ_ROW_AGAIN, \"4d5e6f7\")' >>$list; echo 'STEP_READ_ROW_AGAIN' >>engine/a.cpp"
        "fail|name listed twice|echo 'QX_STEP(READ_ROW, \"7777777\")' >>$list"
        "fail|malformed list line|echo 'QX_STEP(read_row2, \"8888888\")' >>$list"
        "fail|name used nowhere|echo 'QX_STEP(UNUSED, \"9999999\")' >>$list"
        "fail|allowed value listed|echo 'QX_STEP(MILLION, \"1000000\")' >>$list; echo STEP_MILLION >>engine/a.cpp"
    )
    run_lint_cases "$work" "${cases[@]}"
}

if [ "${1:-}" = "--self-test" ]; then
    . "$(dirname "$0")/lint_self_test.sh"
    self_test
else
    check "${1:-$(dirname "$0")/..}"
fi
