#!/bin/sh
# Transcribes one sample with the Linux example and with the Windows example
# under wine and compares what they print. Linux runs on one CPU thread,
# Windows on the given device (default cpu:1; cpu:4 runs its thread pool;
# gpu the CUDA library's stand-in, which must then report kernel launches).
# Without the Linux example the test is skipped (exit 77).
#
# What the two must agree on: the text (the pieces joined), every word with
# its start and end, and each confidence to within one unit of its last
# printed digit. The two C runtimes round some single-precision functions
# differently (sincosf of the rotary positions, expf, logf, log10f: the
# mingw-w64 one correctly, glibc's within an ulp), so the networks' scores
# differ in their last bits at every processor level, and at the levels that
# quantise the attention inputs to 8-bit codes (SSE4.1 to AVX2) such a bit
# can move a code. Measured on these samples at every level, confidences
# then differ by at most 0.00064 and a piece may be decided one chunk
# earlier (the same words in two pieces instead of one); words and times
# never differ.
# Usage: same_words.sh WINE LINUX_TRANSCRIBE WINDOWS_TRANSCRIBE SAMPLE.wav [DEVICE]
set -eu
device=${5:-cpu:1}
if [ ! -x "$2" ]; then
    echo "skipped: no Linux build of the example at '$2' (set QX_LINUX_BUILD_DIR to a Linux build)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$2" "$4" cpu:1 >"$work/linux"
WINEDEBUG=-all QX_CUDA_STANDIN_REPORT=1 "$1" "$3" "$4" "$device" 2>"$work/errors" | tr -d '\r' >"$work/windows"
# Word lines begin with two spaces and end with the confidence; every other
# line is a piece of text.
if ! awk '
    { side = FILENAME == ARGV[1] ? 1 : 2 }
    /^  / {
        n[side]++
        confidence[side, n[side]] = $NF
        line = $0
        sub(/ +[^ ]+$/, "", line)
        word[side, n[side]] = line
        next
    }
    { text[side] = text[side] $0 }
    END {
        if (text[1] != text[2] || n[1] != n[2]) exit 1
        for (i = 1; i <= n[1]; i++) {
            d = confidence[1, i] - confidence[2, i]
            if (word[1, i] != word[2, i] || d > 0.0015 || d < -0.0015) exit 1
        }
    }' "$work/linux" "$work/windows"; then
    printf 'Linux:\n%s\nWindows:\n%s\n' "$(cat "$work/linux")" "$(cat "$work/windows")" >&2
    cat "$work/errors" >&2
    exit 1
fi
case $device in
gpu*)
    if ! grep -Eq '^CUDA stand-in: [1-9][0-9]* kernel launches' "$work/errors"; then
        echo "no kernel ran on the CUDA library's stand-in" >&2
        cat "$work/errors" >&2
        exit 1
    fi
    grep '^CUDA stand-in:' "$work/errors"
    ;;
esac
cat "$work/windows"
