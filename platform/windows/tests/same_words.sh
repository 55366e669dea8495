#!/bin/sh
# Transcribes one sample with the Linux example and with the Windows example
# under wine and compares what they print. Linux runs on one CPU thread,
# Windows on the given device (default cpu:1; cpu:4 runs its thread pool;
# gpu the CUDA library's stand-in, which must then report kernel launches).
# Without the Linux example the test is skipped (exit 77).
# Usage: same_words.sh WINE LINUX_TRANSCRIBE WINDOWS_TRANSCRIBE SAMPLE.wav [DEVICE]
set -eu
device=${5:-cpu:1}
if [ ! -x "$2" ]; then
    echo "skipped: no Linux build of the example at '$2' (set QX_LINUX_BUILD_DIR to a Linux build)"
    exit 77
fi
linux=$("$2" "$4" cpu:1)
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
windows=$(WINEDEBUG=-all QX_CUDA_STANDIN_REPORT=1 "$1" "$3" "$4" "$device" 2>"$errors" | tr -d '\r')
if [ "$linux" != "$windows" ]; then
    printf 'Linux:\n%s\nWindows:\n%s\n' "$linux" "$windows" >&2
    cat "$errors" >&2
    exit 1
fi
case $device in
gpu*)
    if ! grep -Eq '^CUDA stand-in: [1-9][0-9]* kernel launches' "$errors"; then
        echo "no kernel ran on the CUDA library's stand-in" >&2
        cat "$errors" >&2
        exit 1
    fi
    grep '^CUDA stand-in:' "$errors"
    ;;
esac
printf '%s\n' "$windows"
