#!/usr/bin/env bash
# Builds the cache-file reader fuzz target with clang's libFuzzer plus ASan/UBSan and writes the
# seed corpus (reference bytes of the file format).
# Usage: fuzz/build.sh [out-dir]      then: <out-dir>/value_stream_fuzz <out-dir>/corpus -max_total_time=600
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/fuzz/out}
mkdir -p "$out/corpus"
clang++-14 -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/src" \
  "$root/fuzz/value_stream_fuzz.cpp" \
  "$root/src/platform/value_stream_bytes.cpp" \
  "$root/src/platform/value_stream_reader.cpp" \
  "$root/src/platform/value_stream_writer.cpp" \
  "$root/src/platform/memory_advice.cpp" \
  "$root/src/platform/memory_advice_posix.cpp" \
  -o "$out/value_stream_fuzz"
for seed in "$root"/fuzz/seeds/*.hex; do
  name=$(basename "$seed" .hex)
  /usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(open(sys.argv[1]).read()))' \
    "$seed" > "$out/corpus/seed-$name"
done
