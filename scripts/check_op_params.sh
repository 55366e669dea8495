#!/usr/bin/env bash
# Operator arguments by name: code reads and writes an operator's parameters
# and tensor slots through the names of runtime/op_params.h (P_..., T_...),
# never by bare position. This check refuses, in the product folders (code
# and comments alike):
#   params[<digit>  tensors[<digit>     a slot by its number
#   params[<name> + <digit>             a slot counted from a variable
#   op_param_f32(<x>, <digit>           a float parameter by its number
# "params" and "tensors" as whole words, whatever array they index: other
# arrays of buffers name their slots too.
# Where a position is the point, the table below allows a whole file or one
# function of it (the function whose definition starts at column 0 above the
# line), each with its reason; an entry whose file or function is gone fails.
# tools, tests, bench and examples sit on top, unchecked: tests may build
# argument arrays by position on purpose.
# Usage: check_op_params.sh [SOURCE_DIR]
#        check_op_params.sh --self-test   (the check on small trees it makes)
set -euo pipefail

pattern='(^|[^A-Za-z0-9_])(params|tensors)\[([0-9]|[a-z_][a-z0-9_]*[[:space:]]*[-+][[:space:]]*[0-9])|op_param_f32\([^,()]*,[[:space:]]*[0-9]'

# file                       function        reason
allowed_table() {
    cat <<'ALLOWED'
runtime/op_params.h          *               the names themselves, defined by their positions
runtime/op_dispatch.cpp      op_program_run  the executor: fills the slots in order from a program's words
engine/forward_pass.cpp      make_args       the argument builder: its arguments t0..t5 go to slots 0..5
runtime/layers/layers.cpp    args_of         the argument builder: its arguments t0..t2 go to slots 0..2
ALLOWED
}

check() {
    cd "$1"
    local dirs=()
    for d in base engine runtime kernels backends textnorm platform; do
        [ -d "$d" ] && dirs+=("$d")
    done
    local files=0
    [ "${#dirs[@]}" -gt 0 ] && files=$(find "${dirs[@]}" -type f | wc -l)
    # The allowed entries ("A"), then the uses as grep prints them:
    # file:line:text. The files with uses or entries are read again for the
    # function around each line.
    {
        allowed_table | sed 's/^/A /'
        [ "${#dirs[@]}" -gt 0 ] && grep -rnIE "$pattern" "${dirs[@]}" || true
    } | awk -v files="$files" '
        /^A / { n++; a_file[n] = $2; a_func[n] = $3; read_file[$2] = 1; next }
        {
            file = $0; sub(/:.*/, "", file)
            rest = substr($0, length(file) + 2)
            line = rest; sub(/:.*/, "", line)
            text = substr(rest, length(line) + 2)
            uses++; use_file[uses] = file; use_line[uses] = line; use_text[uses] = text
            read_file[file] = 1
        }
        # The function each line of `file` sits in: set by a definition line
        # at column 0 (the name before its first parenthesis), cleared by a
        # closing brace at column 0 or another column-0 line without one.
        function read_functions(file,   text, number, name, status) {
            number = 0; name = ""
            while ((status = (getline text < file)) > 0) {
                number++
                if (text ~ /^}/) name = ""
                else if (text ~ /^[A-Za-z_]/) {
                    name = ""
                    if (match(text, /[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/)) {
                        name = substr(text, RSTART, RLENGTH - 1); sub(/[ \t]+$/, "", name)
                    }
                }
                function_at[file SUBSEP number] = name
                if (name != "") has_function[file SUBSEP name] = 1
            }
            close(file)
            return status == 0
        }
        END {
            for (f in read_file) present[f] = read_functions(f)
            for (i = 1; i <= n; i++) {
                if (!present[a_file[i]]) {
                    printf "%s: allowed, yet there is no such file (check_op_params.sh table)\n", a_file[i]; status = 1
                } else if (a_func[i] != "*" && !((a_file[i] SUBSEP a_func[i]) in has_function)) {
                    printf "%s: allowed function %s is not there (check_op_params.sh table)\n", a_file[i], a_func[i]; status = 1
                }
                allowed[a_file[i] SUBSEP a_func[i]] = 1
            }
            for (i = 1; i <= uses; i++) {
                f = use_file[i]; name = function_at[f SUBSEP use_line[i]]
                if ((f SUBSEP "*") in allowed || (name != "" && (f SUBSEP name) in allowed)) { kept++; continue }
                t = use_text[i]; sub(/^[ \t]+/, "", t)
                printf "%s:%s: an operator argument by position (use the names of runtime/op_params.h): %s\n", f, use_line[i], t
                status = 1
            }
            printf "checked operator arguments in %d files (%d allowed uses)\n", files, kept
            exit status
        }
    '
}

# Each case: a tree made by base_tree and changed by its edit, and whether
# the check must pass.
self_test() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    base_tree() {
        mkdir -p "$1/runtime/ops" "$1/runtime/layers" "$1/engine" "$1/backends/cuda" "$1/tests"
        printf 'namespace op_x {\nenum { P_N, P_GROUPS, PARAMS = P_GROUPS + 8 };\n}  // params[0] is the count\n' \
            >"$1/runtime/op_params.h"
        printf 'extern "C" qx_status_t op_program_run(device_context *ctx,\n                                     int32_t end) {\n    args.tensors[0] = buffers[0];\n}\n' \
            >"$1/runtime/op_dispatch.cpp"
        printf 'namespace {\n\nop_args make_args(device_buffer *t0,\n                  device_buffer *t1) {\n    op_args a = {};\n    a.tensors[0] = t0;\n    a.tensors[1] = t1;\n    return a;\n}\n\nvoid run_block() {\n    op_args a = make_args(x, y);\n    a.params[P_N] = 4;\n}\n\n}  // namespace\n' \
            >"$1/engine/forward_pass.cpp"
        printf 'static op_args args_of(device_buffer *t0) {\n    op_args a = {};\n    a.tensors[0] = t0;\n    return a;\n}\n' \
            >"$1/runtime/layers/layers.cpp"
        printf 'qx_status_t op_x_cpu(op_args *args) {\n    using namespace op_x;\n    const int32_t n = args->params[P_N], w = args->params[P_GROUPS + w - 1];\n    const float s = op_param_f32(args, P_S);\n    float *out = (float *)args->tensors[T_OUT]->data;\n    int32_t hparams[2] = {0, 0};\n    return hparams[1] + subtensors[0];\n}\n' \
            >"$1/runtime/ops/x_cpu.cpp"
        printf 'a.params[0] = 3;  // tests build arguments by position\n' >"$1/tests/t.cpp"
    }
    local cases=(
        "pass|clean|:"
        "fail|parameter by number|echo '    const int32_t n = args->params[2];' >>runtime/ops/x_cpu.cpp"
        "fail|tensor by number|echo 'h = args->tensors[1]->data;' >>engine/vad.cpp"
        "fail|float parameter by number|echo 'const float s = op_param_f32(args, 0);' >>backends/cuda/k.cu"
        "fail|offset from a variable|echo 'x = a->params[first + 1];' >>runtime/ops/x_cpu.cpp"
        "fail|in a comment|echo '// reads params[3] for the width' >>runtime/ops/x_cpu.cpp"
        "fail|allowed file, other function|sed -i 's/a.params\\[P_N\\]/a.params[0]/' engine/forward_pass.cpp"
        "fail|allowed function name, other file|cp engine/forward_pass.cpp engine/other_pass.cpp"
        "fail|allowed function gone|sed -i 's/make_args/build_args/' engine/forward_pass.cpp"
        "fail|allowed file gone|rm runtime/layers/layers.cpp"
    )
    run_lint_cases "$work" "${cases[@]}"
}

if [ "${1:-}" = "--self-test" ]; then
    . "$(dirname "$0")/lint_self_test.sh"
    self_test
else
    check "${1:-$(dirname "$0")/..}"
fi
