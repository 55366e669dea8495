#!/usr/bin/env bash
# Checks that object files built for the AVX-512F level use no instruction
# beyond AVX-512F (nothing of AVX-512BW, DQ, VL, VNNI or later): every
# instruction that names a vector or mask register is disassembled and handed
# back to the assembler with only x86-64, AVX2, FMA and AVX-512F enabled; the
# assembler refuses any instruction that needs more.
#
#   avx512f_only.sh OBJDUMP AS OBJECT...   objects whose name ends in -avx512.*.o
#                                           are checked, the others ignored
#   avx512f_only.sh --self-test AS         the check refuses known BW, DQ, VL
#                                           and VNNI instructions and accepts F
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Assembles the instruction lines of file $2 with assembler $1 under the
# AVX-512F feature set; prints every refused instruction.
refused() {
    local as=$1 lines=$2
    {
        printf '.arch generic64\n.arch .avx2\n.arch .fma\n.arch .avx512f\n'
        cat "$lines"
    } >"$work/check.s"
    if "$as" --64 -o "$work/check.o" "$work/check.s" 2>"$work/errors"; then
        return 0
    fi
    # Errors read "file:LINE: Error: ..."; the four directives come first.
    grep -o ':[0-9]*: Error: .*' "$work/errors" | while IFS=: read -r _ line rest; do
        printf '  %s   (%s)\n' "$(sed -n "$((line - 4))p" "$lines")" "${rest# }"
    done
    grep -q ': Error: ' "$work/errors" || cat "$work/errors"
}

if [ "${1:-}" = "--self-test" ]; then
    as=$2
    status=0
    while read -r insn; do
        printf '%s\n' "$insn" >"$work/one.s"
        if [ -z "$(refused "$as" "$work/one.s")" ]; then
            echo "accepted, but needs more than AVX-512F: $insn"
            status=1
        fi
    done <<'BAD'
vpaddw %zmm1,%zmm2,%zmm3
vpshufb %zmm1,%zmm2,%zmm3
vpmovzxbw %ymm1,%zmm2
kmovb %k1,%eax
kmovd %k1,%eax
vandps %zmm1,%zmm2,%zmm3
vxorps %zmm1,%zmm2,%zmm3
vcvtqq2ps %zmm1,%ymm2
vextractf32x8 $1,%zmm1,%ymm2
vpmullq %zmm1,%zmm2,%zmm3
vpaddd %ymm1,%ymm2,%ymm3{%k1}
vmovaps %xmm16,%xmm17
vpaddd (%rax){1to8},%ymm2,%ymm3
vpdpbusd %zmm1,%zmm2,%zmm3
BAD
    while read -r insn; do
        printf '%s\n' "$insn" >"$work/one.s"
        out=$(refused "$as" "$work/one.s")
        if [ -n "$out" ]; then
            echo "refused, but is AVX-512F: $insn"
            echo "$out"
            status=1
        fi
    done <<'GOOD'
vfmadd231ps (%rax){1to16},%zmm1,%zmm0
vpandd %zmm1,%zmm2,%zmm3
vpmovzxbd %xmm1,%zmm2
vpmovzxwd %ymm1,%zmm2
vpmovdb %zmm1,%xmm2
vpermt2d %zmm1,%zmm2,%zmm3
vgatherdps 0x4(%rax,%zmm1,4),%zmm2{%k1}
vcvtdq2ps %zmm1,%zmm2
kmovw %k1,%eax
vmulss %xmm16,%xmm17,%xmm18
vfmadd213ps %ymm1,%ymm2,%ymm3
GOOD
    [ $status = 0 ] && echo "checker refuses BW, DQ, VL and VNNI and accepts AVX-512F"
    exit $status
fi

objdump=$1 as=$2
shift 2
checked=0 wide=0 status=0
for obj in "$@"; do
    case "$(basename "$obj")" in
    *-avx512.*.o) ;;
    *) continue ;;
    esac
    # Instruction text only, annotations dropped; lines naming a register of
    # the vector units (xmm, ymm, zmm) or a mask register.
    "$objdump" -d --no-show-raw-insn "$obj" |
        sed -n 's/^ *[0-9a-f]*:\t\(.*\)$/\1/p' | sed 's/ *#.*$//; s/ *<[^>]*>$//' |
        grep -E '%(xmm|ymm|zmm)[0-9]|%k[0-7]|^\{evex\}' >"$work/lines" || true
    grep -q '%zmm' "$work/lines" && wide=$((wide + 1))
    out=$(refused "$as" "$work/lines")
    if [ -n "$out" ]; then
        echo "$obj uses instructions beyond AVX-512F:"
        echo "$out"
        status=1
    fi
    checked=$((checked + 1))
done
if [ $checked = 0 ] || [ $wide = 0 ]; then
    echo "no AVX-512F object with 512-bit instructions among the arguments"
    exit 1
fi
[ $status = 0 ] && echo "$checked AVX-512F objects ($wide with 512-bit instructions) use AVX-512F and older instructions only"
exit $status
