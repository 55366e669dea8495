#!/bin/sh
# The README's C program, examples/quickstart.c: the README shows the file as
# it is; the program transcribes raw PCM piped into it, a failed start
# prints the status name and the error stack and exits 1 (freeing nothing it
# did not get), and input it cannot read and text it cannot write are said.
# Usage: quickstart_test.sh QUICKSTART SOURCE_DIR
set -u
program="$1"
root="$2"
fail=0

# The block after the marker line, between its ```c and ``` fences.
shown=$(awk '/^<!-- examples\/quickstart\.c -->$/ { marked = 1; next }
             marked && /^```c$/ { inside = 1; marked = 0; next }
             inside && /^```$/ { exit }
             inside { print }' "$root/README.md")
if [ "$shown" != "$(cat "$root/examples/quickstart.c")" ]; then
    echo "README.md does not show examples/quickstart.c as it is:"
    printf '%s\n' "$shown" | diff - "$root/examples/quickstart.c"
    fail=1
fi

# The demo clip without its 44-byte WAV header, through a pipe.
heard=$(tail -c +45 "$root/tests/data/demo/percent.wav" | "$program" "$root/models/en-demo.qx")
status=$?
if [ "$status" != 0 ] || [ "$heard" != "Twenty three point five percent" ]; then
    echo "demo clip: status $status, heard '$heard'"
    fail=1
fi

# Text it cannot write (a full disk, a closed standard output) is named with
# the system's reason, exit status 1.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tail -c +45 "$root/tests/data/demo/percent.wav" >"$tmp/pcm"
for output in "/dev/full|No space left on device" "-|Bad file descriptor"; do
    if [ "${output%|*}" = - ]; then
        said=$("$program" "$root/models/en-demo.qx" <"$tmp/pcm" 2>&1 >&-)
    else
        said=$("$program" "$root/models/en-demo.qx" <"$tmp/pcm" 2>&1 >"${output%|*}")
    fi
    status=$?
    if [ "$status" != 1 ] || [ "$said" != "$program: cannot write standard output: ${output#*|}" ]; then
        printf 'standard output %s: status %s, said:\n%s\n' "${output%|*}" "$status" "$said"
        fail=1
    fi
done

# Standard input it cannot read (a directory, closed) is named with the
# system's reason, exit status 1; a readable input that ends inside a frame
# ends quietly, the partial frame dropped.
for input in "dir|Is a directory" "-|Bad file descriptor"; do
    if [ "${input%|*}" = - ]; then
        said=$("$program" "$root/models/en-demo.qx" 2>&1 <&-)
    else
        said=$("$program" "$root/models/en-demo.qx" 2>&1 <"$root/models")
    fi
    status=$?
    if [ "$status" != 1 ] || [ "$said" != "$program: cannot read standard input: ${input#*|}" ]; then
        printf 'standard input %s: status %s, said:\n%s\n' "${input%|*}" "$status" "$said"
        fail=1
    fi
done
for extra in 0 1 1023; do
    heard=$({ cat "$tmp/pcm"; head -c "$extra" /dev/zero; } | "$program" "$root/models/en-demo.qx" 2>&1)
    status=$?
    if [ "$status" != 0 ] || [ "$heard" != "Twenty three point five percent" ]; then
        echo "input ending $extra bytes into a frame: status $status, heard '$heard'"
        fail=1
    fi
done

# A reader that has gone (the pipe's reading end closed before the audio
# comes) ends the output quietly: SIGPIPE ends the program at its first
# write, or where it is ignored the write's EPIPE does, with exit status 0.
mkfifo "$tmp/fifo"
for sigpipe in default ignored; do
    { if [ $sigpipe = ignored ]; then trap '' PIPE; fi
      "$program" "$root/models/en-demo.qx" <"$tmp/fifo" 2>"$tmp/said"; echo $? >"$tmp/status"; } |
        { exec <&-; cat "$tmp/pcm" >"$tmp/fifo"; }
    status=$(cat "$tmp/status")
    if [ $sigpipe = default ]; then ended=$(kill -l "$status" 2>/dev/null); else ended=$status; fi
    if [ "$ended" != "$([ $sigpipe = default ] && echo PIPE || echo 0)" ] || [ -s "$tmp/said" ]; then
        printf 'a reader that has gone, SIGPIPE %s: status %s, said:\n%s\n' $sigpipe "$status" "$(cat "$tmp/said")"
        fail=1
    fi
done

# Run as a user of its own that may have no more processes or threads than
# the program (a user id no process has, keeping the right to read any file;
# root is not bound by the limit): "best" with a pool (half the processors,
# two or more) cannot start its threads, and init says so at once; with one
# thread the program transcribes. (A leak checker built in would need a
# thread of its own at the end, which the limit refuses it.)
if [ "$(id -u)" = 0 ] && command -v prlimit >/dev/null && command -v setpriv >/dev/null; then
    said=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" timeout 120 prlimit --nproc=1 setpriv --reuid=3517029 --regid=3517029 --clear-groups \
        --inh-caps=+dac_override,+dac_read_search --ambient-caps=+dac_override,+dac_read_search \
        "$program" "$root/models/en-demo.qx" <"$tmp/pcm" 2>&1)
    status=$?
    if [ $(($(nproc) / 2)) -ge 2 ]; then
        expected="qx_vellith_init failed: OUT_OF_MEMORY"
        said=$(printf '%s\n' "$said" | head -1)
        wanted=1
    else
        expected="Twenty three point five percent"
        wanted=0
    fi
    if [ "$status" != "$wanted" ] || [ "$said" != "$expected" ]; then
        printf 'a limit of one process: status %s, said:\n%s\n' "$status" "$said"
        fail=1
    fi
else
    echo "not run as root with prlimit and setpriv: the thread limit is not tried"
fi

# A model that is not there.
missing=/nonexistent/model.qx
said=$("$program" "$missing" </dev/null 2>&1)
status=$?
expected="qx_vellith_init failed: IO_ERROR
  ee4c299 000000C9: Failed to open file \`$missing\`.
  ee4c299 00000136: d6c9ea7"
if [ "$status" != 1 ] || [ "$said" != "$expected" ]; then
    printf 'missing model: status %s, said:\n%s\n' "$status" "$said"
    fail=1
fi

# Wrong arguments: the usage, status 2.
said=$("$program" 2>&1)
status=$?
case "$said" in
    "usage: "*" MODEL.qx < AUDIO.raw") ;;
    *) echo "no arguments: '$said'"; fail=1 ;;
esac
[ "$status" = 2 ] || { echo "no arguments: status $status"; fail=1; }
exit $fail
