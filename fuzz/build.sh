#!/usr/bin/env bash
# Builds every fuzz target (fuzz/*_fuzz.cpp) with clang's libFuzzer plus ASan/UBSan and writes
# each target's seed corpus to <out-dir>/corpus/<target>/.
# Usage: fuzz/build.sh [out-dir]
#   then: <out-dir>/<target> <out-dir>/corpus/<target> -max_total_time=600
# Seeds: fuzz/seeds/*.hex are the cache-file reader's (hex text of the bytes); every other target's
# are the files in fuzz/seeds/<target>/, taken as they are.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/fuzz/out}
mkdir -p "$out"
cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKINPROFIT_FUZZ=ON -DSKINPROFIT_BENCHMARKS=OFF >/dev/null
cmake --build "$out/build" --target fuzz_targets -j "$(nproc)"
for source in "$root"/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  cp "$out/build/$target" "$out/$target"
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  if [[ $target == value_stream_fuzz ]]; then
    for seed in "$root"/fuzz/seeds/*.hex; do
      name=$(basename "$seed" .hex)
      /usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(open(sys.argv[1]).read()))' \
        "$seed" >"$corpus/seed-$name"
    done
  elif [[ -d $root/fuzz/seeds/$target ]]; then
    for seed in "$root/fuzz/seeds/$target"/*; do
      cp "$seed" "$corpus/seed-$(basename "$seed")"
    done
  fi
done
