#!/usr/bin/env bash
# Re-indents a generated 100 MB JSON document and compares the time with `jq .`,
# `python3 -m json.tool` and `cat` on the same file. Builds in build-bench/ (Release).
#   bench/json_indent.sh [megabytes]
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-100}
out=bench/out
doc=$out/indent-$megabytes.json
mkdir -p "$out"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCH=ON \
  -DCORVANE_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target json_indent >/dev/null
bin=build-bench/bench/json_indent
[ -f "$doc" ] || "$bin" generate "$doc" "$megabytes"

echo "== in memory"
"$bin" measure "$doc" 5
"$bin" touch $((megabytes * 3 / 2))

# Best wall-clock seconds of `runs` runs of a command whose output goes to /dev/null.
best() {
  local runs=$1 best="" t
  shift
  for ((i = 0; i < runs; i++)); do
    t=$( { /usr/bin/time -f %e "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -n 1)
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

echo "== whole process, file to /dev/null (best wall-clock time)"
t_cat=$(best 5 cat "$doc")
t_ours=$(best 5 "$bin" print "$doc")
t_jq=$(best 1 jq . "$doc")
t_py=$(best 1 python3 -m json.tool "$doc")
awk -v mb="$megabytes" -v cat="$t_cat" -v ours="$t_ours" -v jq="$t_jq" -v py="$t_py" 'BEGIN {
  printf "%-22s %8.2f s  %7.0f MB/s\n", "cat", cat, mb / (cat > 0 ? cat : 0.01)
  printf "%-22s %8.2f s  %7.0f MB/s\n", "corvane re-indent", ours, mb / (ours > 0 ? ours : 0.01)
  printf "%-22s %8.2f s  %7.0f MB/s\n", "jq .", jq, mb / jq
  printf "%-22s %8.2f s  %7.0f MB/s\n", "python3 -m json.tool", py, mb / py
  printf "corvane is %.1fx faster than jq, %.1fx faster than python, %.1fx the time of cat\n",
         jq / ours, py / ours, ours / (cat > 0 ? cat : 0.01)
}'
