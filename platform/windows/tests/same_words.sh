#!/bin/sh
# Transcribes one sample with the Linux example and with the Windows example
# under wine and compares what they print. Linux runs on one CPU thread,
# Windows on the given device (default cpu:1; cpu:4 runs its thread pool).
# Usage: same_words.sh WINE LINUX_TRANSCRIBE WINDOWS_TRANSCRIBE SAMPLE.wav [DEVICE]
set -eu
linux=$("$2" "$4" cpu:1)
windows=$(WINEDEBUG=-all "$1" "$3" "$4" "${5:-cpu:1}" | tr -d '\r')
if [ "$linux" != "$windows" ]; then
    printf 'Linux:\n%s\nWindows:\n%s\n' "$linux" "$windows" >&2
    exit 1
fi
printf '%s\n' "$windows"
