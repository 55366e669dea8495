#!/usr/bin/env bash
# Runs every test: the Release build (build/), its tests of devices, pools,
# threads and the heap-failure sweeps again on one processor, an install into a temporary
# prefix with the C example built against it through pkg-config and through
# the CMake package, the Node package packed and installed from there with
# npm and loaded, the Windows DLL cross-built and tested under wine
# (scripts/cross-windows.sh), every test again with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), a few minutes of fuzzing of the
# model readers and the audio road (build-fuzz/, scripts/fuzz.sh) and engines
# on separate threads and the text normaliser's item pools under
# ThreadSanitizer (build-tsan/). Each stage ends with its wall and processor
# time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# Stage times: wall from the clock, processor from the user and system time of
# this shell's finished children (their own children included).
ticks_per_second="$(getconf CLK_TCK)"
children_ticks() {
  local stat
  read -r stat </proc/$$/stat
  # shellcheck disable=SC2086  # the fields after the command name, split
  set -- ${stat##*) }
  echo $((${14} + ${15}))
}
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
start_wall="${EPOCHREALTIME/./}" start_ticks="$(children_ticks)"
stage_name="" stage_wall=0 stage_ticks=0 summary=""
stage() {  # stage [NAME]: ends the running stage, printing its times; starts NAME
  local wall="${EPOCHREALTIME/./}" ticks line
  ticks="$(children_ticks)"
  if [ -n "$stage_name" ]; then
    line="$(printf '%-9s %8s wall %8s processor' "$stage_name" "$(minutes $(((wall - stage_wall) / 1000000)))" \
      "$(minutes $(((ticks - stage_ticks) / ticks_per_second)))")"
    echo "-- $line"
    summary+="$line"$'\n'
  fi
  stage_name="${1:-}" stage_wall="$wall" stage_ticks="$ticks"
  if [ -n "$stage_name" ]; then echo "== $stage_name: $2"; fi
}

# The demo sample through a build of the C example.
hears_demo() {  # hears_demo PROGRAM [ENVIRONMENT...]
  local heard
  heard="$(env "${@:2}" "$1" -m models/en-demo.qx tests/data/demo/percent.wav cpu:1)"
  echo "$heard"
  grep -q '^Twenty three' <<<"$heard"
}

# Runs COMMAND in DIR; fails unless it exits with STATUS and its standard
# error is MESSAGE.
says() {  # says DIR STATUS MESSAGE COMMAND...
  local status=0 said
  said="$(cd "$1" && "${@:4}" 2>&1 >/dev/null)" || status=$?
  echo "$said"
  if [ "$status" != "$2" ] || [ "$said" != "$3" ]; then
    printf 'expected exit status %s and:\n%s\n' "$2" "$3"
    return 1
  fi
}

# Runs COMMAND in DIR with standard output on a full disk; fails unless it
# exits with status 1 and says so as PROGRAM.
full_disk() {  # full_disk DIR PROGRAM COMMAND...
  local status=0 said expected="$2: cannot write standard output: No space left on device"
  said="$(cd "$1" && "${@:3}" 2>&1 >/dev/full)" || status=$?
  echo "$said"
  if [ "$status" != 1 ] || [ "$said" != "$expected" ]; then
    printf 'expected exit status 1 and:\n%s\n' "$expected"
    return 1
  fi
}

# Runs COMMAND in DIR; fails unless the sox command that it prints for audio
# it cannot read pipes into PIPED.
sox_pipes_into() {  # sox_pipes_into DIR PIPED COMMAND...
  local said
  said="$(cd "$1" && "${@:3}" 2>&1 >/dev/null)" || true
  echo "$said"
  if [ "${said##*signed-integer - | }" != "$2" ]; then
    printf 'expected the sox command to pipe into:\n%s\n' "$2"
    return 1
  fi
}

stage Release "build/, every test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

stage OneCPU "the tests of devices, pools, threads and the heap-failure sweeps again, the process allowed one processor"
# A test that assumes the machine's processor count fails here on any machine.
first_processor="$(awk '/^Cpus_allowed_list/ { split($2, p, /[-,]/); print p[1] }' /proc/self/status)"
taskset -c "$first_processor" ctest --test-dir build --output-on-failure -L processors

stage Install "a temporary prefix; the C examples built with pkg-config alone, then with the CMake package"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
pcdir="$(dirname "$(find "$prefix" -name qx_vellith.pc)")"
# shellcheck disable=SC2046  # the flags are meant to split into words
cc -o "$prefix/transcribe" examples/transcribe.c $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs qx_vellith)
libdir="$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir qx_vellith)"
hears_demo "$prefix/transcribe" LD_LIBRARY_PATH="$libdir"
# Built outside the checkout it has no demo model to default to, and says so;
# a model where the audio goes is named as such, with the audio given.
cp models/en-demo.qx tests/data/demo/percent.wav "$prefix/"
while IFS='|' read -r status message args; do
  # shellcheck disable=SC2086  # the arguments are meant to split into words
  says "$prefix" "$status" "$message" env LD_LIBRARY_PATH="$libdir" ./transcribe $args
done <<'EOF'
2|./transcribe: no model given, and no default here (the English demo model ships with the source tree, as models/en-demo.qx): give one with -m MODEL.qx|percent.wav
1|en-demo.qx: a model file, not audio; the model goes after -m: ./transcribe -m en-demo.qx percent.wav|en-demo.qx percent.wav
1|en-demo.qx: a model file, not audio; the model goes after -m: ./transcribe -m en-demo.qx AUDIO.wav cpu:1|en-demo.qx cpu:1
EOF
# Its words to a full disk: said, and exit status 1.
full_disk "$prefix" ./transcribe env LD_LIBRARY_PATH="$libdir" ./transcribe -m en-demo.qx percent.wav cpu:1
# The demo sample marked 44.1 kHz: the sox command printed for it pipes into
# the program with the model and the options given (asking for a model where
# none was given), and that command, followed, runs here.
sample=tests/data/demo/percent.wav
{ head -c 24 "$sample"; printf '\104\254\000\000'; tail -c +29 "$sample"; } >"$prefix/r44.wav"
while IFS='|' read -r piped args; do
  # shellcheck disable=SC2086  # the arguments are meant to split into words
  sox_pipes_into "$prefix" "$piped" env LD_LIBRARY_PATH="$libdir" ./transcribe $args
done <<'EOF'
./transcribe -m en-demo.qx -e 0.5 -n - cpu:1|-m en-demo.qx -n -e 0.5 r44.wav cpu:1
./transcribe -m MODEL.qx -|r44.wav
EOF
heard="$(cd "$prefix" && LD_LIBRARY_PATH="$libdir" sh -c './transcribe -m en-demo.qx -e 0.5 -n - cpu:1' <percent.wav)"
echo "$heard"
grep -q '^23\.5%' <<<"$heard"
cmake -S tests/package -B "$prefix/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
hears_demo "$prefix/consumer/transcribe"
# The README's program, built as the README says (the library's directory
# recorded with -rpath), starts without LD_LIBRARY_PATH.
(
  export PKG_CONFIG_PATH="$pcdir"
  # shellcheck disable=SC2046
  cc -o "$prefix/app" examples/quickstart.c $(pkg-config --cflags --libs qx_vellith) \
    -Wl,-rpath,"$(pkg-config --variable=libdir qx_vellith)"
)
heard="$(tail -c +45 tests/data/demo/percent.wav | "$prefix/app" models/en-demo.qx)"
echo "$heard"
[ "$heard" = "Twenty three point five percent" ]
tail -c +45 tests/data/demo/percent.wav >"$prefix/percent.pcm"
full_disk "$prefix" ./app ./app en-demo.qx <"$prefix/percent.pcm"

stage Node "the installed package, packed and installed with npm, from CommonJS and an ES module"
project="$prefix/node-project"
mkdir -p "$project"
export npm_config_cache="$prefix/npm-cache"
(cd "$project" && npm pack --silent "$prefix/lib/node_modules/qx-vellith" >/dev/null &&
  npm install --silent --no-audit --no-fund ./qx-vellith-*.tgz)
model="$PWD/models/en-demo.qx"
(cd "$project" && node -e "
  const v = require('qx-vellith');
  const { handle, status } = v.init('$model', 'cpu:1', 0, false, false);
  if (status !== 0) throw new Error(v.get_error_stack().message_stack.join('\\n'));
  if (v.process(handle, new Int16Array(v.frame_length())).status !== 0) throw new Error('process failed');
  v.delete(handle);" &&
  node --input-type=module -e "import { version } from 'qx-vellith'; console.log('qx-vellith', version());")
# The Node example copied into the project: it loads the installed package,
# and names a model where the audio goes as it does in the checkout.
cp examples/transcribe.js models/en-demo.qx tests/data/demo/percent.wav "$prefix/r44.wav" "$project/"
heard="$(cd "$project" && node transcribe.js -m en-demo.qx percent.wav cpu:1)"
echo "$heard"
grep -q '^Twenty three' <<<"$heard"
while IFS='|' read -r status message args; do
  # shellcheck disable=SC2086  # the arguments are meant to split into words
  says "$project" "$status" "$message" node transcribe.js $args
done <<'EOF'
2|transcribe.js: no model given, and no default here (the English demo model ships with the source tree, as models/en-demo.qx): give one with -m MODEL.qx|percent.wav
1|en-demo.qx: a model file, not audio; the model goes after -m: node transcribe.js -m en-demo.qx percent.wav|en-demo.qx percent.wav
EOF
full_disk "$project" transcribe.js node transcribe.js -m en-demo.qx percent.wav cpu:1
while IFS='|' read -r piped args; do
  # shellcheck disable=SC2086  # the arguments are meant to split into words
  sox_pipes_into "$project" "$piped" node transcribe.js $args
done <<'EOF'
node transcribe.js -m en-demo.qx -e 0.5 -n - cpu:1|-m en-demo.qx -n -e 0.5 r44.wav cpu:1
node transcribe.js -m MODEL.qx -|r44.wav
EOF
heard="$(cd "$project" && sh -c 'node transcribe.js -m en-demo.qx -e 0.5 -n - cpu:1' <percent.wav)"
echo "$heard"
grep -q '^23\.5%' <<<"$heard"

stage Windows "cross-built with mingw-w64, run under wine"
bash scripts/cross-windows.sh

stage ASan "AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), every test"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_SANITIZE=ON \
  -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

stage Fuzz "the model readers and the audio road (libFuzzer)"
bash scripts/fuzz.sh

stage TSan "engines on separate threads, with and without pools; one engine, two threads; pool regions; the pool's start; text-normalisation items across threads"
# The program runs engines on CPU devices only: the CUDA kind's device code,
# which nothing here would run, is left out of this build.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_TSAN=ON \
  -DQX_BUILD_BENCH=OFF -DQX_CUDA=OFF >/dev/null
cmake --build build-tsan --target engine_threads_test cpu_region_test tokens_test foundation_device_test \
  pool_copies pool_host qx_vellith
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/engine_threads_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/cpu_region_test
# The pool's start: parked workers handed over, another copy's hold waited
# for; copies of the library at two paths, and a host's own pools beside it.
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/foundation_device_test --gtest_filter='CpuDevice.*'
for road in racing unloading; do
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/pool_host "$PWD/build-tsan/libqx_vellith.so" models/en-demo.qx $road
done
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/pool_copies "$PWD/build-tsan/libqx_vellith.so" models/en-demo.qx
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/tokens_test --gtest_filter='ItemPool.*'

stage
total_wall=$(((${EPOCHREALTIME/./} - start_wall) / 1000000))
total_ticks=$(($(children_ticks) - start_ticks))
printf '%s%-9s %8s wall %8s processor\n' "$summary" total "$(minutes "$total_wall")" \
  "$(minutes $((total_ticks / ticks_per_second)))"
