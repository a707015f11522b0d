#!/usr/bin/env bash
# Re-indents a generated 100 MB JSON document and compares the time with `jq .`,
# `python3 -m json.tool` and `cat` on the same file; also re-indents the pages of the
# large-reply and dense-reply rows of scripts/bench in memory. Builds in build-bench/ (Release).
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
# The page of scripts/bench's large-reply row: longer strings, fewer tokens per megabyte.
page=$out/page-$megabytes.json
[ -f "$page" ] || python3 bench/gen_page.py "$megabytes" >"$page"
echo "== in memory, the large-reply page of scripts/bench"
"$bin" measure "$page" 5
# The dense page of scripts/bench's dense-reply row: short records, many tokens per megabyte.
dense=$out/dense-$megabytes.json
[ -f "$dense" ] || python3 bench/gen_page.py --dense "$megabytes" >"$dense"
echo "== in memory, the dense page of scripts/bench"
"$bin" measure "$dense" 5

# "wall cpu": the best wall-clock and the best CPU (user + system) seconds of `runs` runs of a
# command whose output goes to /dev/null. On a shared machine the CPU time is the steadier one.
best() {
  local runs=$1 wall="" cpu="" w u s c TIMEFORMAT="%3R %3U %3S"
  shift
  for ((i = 0; i < runs; i++)); do
    { time "$@" >/dev/null 2>/dev/null; } 2>"$out/time"
    read -r w u s <"$out/time"
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
    if [ -z "$wall" ] || awk -v a="$w" -v b="$wall" 'BEGIN { exit !(a < b) }'; then wall=$w; fi
    if [ -z "$cpu" ] || awk -v a="$c" -v b="$cpu" 'BEGIN { exit !(a < b) }'; then cpu=$c; fi
  done
  echo "$wall $cpu"
}

echo "== whole process, file to /dev/null (best of 5; jq and python: 1 run)"
read -r w_cat c_cat < <(best 5 cat "$doc")
read -r w_ours c_ours < <(best 5 "$bin" print "$doc")
read -r w_jq c_jq < <(best 1 jq . "$doc")
read -r w_py c_py < <(best 1 python3 -m json.tool "$doc")
awk -v mb="$megabytes" -v wcat="$w_cat" -v ccat="$c_cat" -v wours="$w_ours" -v cours="$c_ours" \
  -v wjq="$w_jq" -v cjq="$c_jq" -v wpy="$w_py" -v cpy="$c_py" '
  function max(a) { return a > 0.001 ? a : 0.001 }  # times are in milliseconds
  function row(name, w, c) {
    printf "%-22s wall %7.3f s %6.0f MB/s   cpu %7.3f s %6.0f MB/s\n", name, w, mb / max(w), c,
           mb / max(c)
  }
  BEGIN {
    row("cat", wcat, ccat)
    row("corvane re-indent", wours, cours)
    row("jq .", wjq, cjq)
    row("python3 -m json.tool", wpy, cpy)
    printf "wall: %.1fx faster than jq, %.1fx faster than python, %.1fx the time of cat\n",
           wjq / max(wours), wpy / max(wours), wours / max(wcat)
    printf "cpu:  %.1fx faster than jq, %.1fx faster than python, %.1fx the time of cat\n",
           cjq / max(cours), cpy / max(cours), cours / max(ccat)
  }'
