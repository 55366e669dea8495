# Sourced by the lints for --self-test. run_lint_cases WORK CASE... runs each
# case "expect|what|edit": a fresh tree made by the caller's base_tree in
# WORK/<n>, changed by the edit (run inside it), then the caller's check on
# it, which must pass or fail as `expect` says. Returns non-zero when a case
# does not.
run_lint_cases() {
    local work=$1
    shift
    local status=0 entry expect what edit i=0 out got
    for entry in "$@"; do
        IFS='|' read -r expect what edit <<<"$entry"
        i=$((i + 1))
        base_tree "$work/$i"
        (cd "$work/$i" && eval "$edit")
        if out=$(check "$work/$i" 2>&1); then got=pass; else got=fail; fi
        if [ "$got" != "$expect" ]; then
            echo "self-test: $what: expected $expect, got $got"
            echo "$out"
            status=1
        elif [ "$expect" = fail ]; then
            echo "self-test: $what: refused: $(echo "$out" | head -1)"
        fi
    done
    [ "$status" -eq 0 ] && echo "self-test: $# cases as expected"
    return "$status"
}
