#!/usr/bin/env bash
# The benchmark suite: corvane side by side with curl, jq and gh, on loopback servers that it
# starts and stops itself (nginx for static bytes, corvane-emulator for the API, bench/sink.py
# for uploads). Prints a Markdown report and writes it to bench/results.md.
#   bench/suite.sh BUILD_DIR [ROW...]    rows: startup request https paging large dense download
#                                        upload emulator-upload mcp mcp-demo progress
# Run it through scripts/bench, which builds BUILD_DIR first.
#   BENCH_QUICK=1        fewer runs, to try the suite out (figures are rougher)
#   CORVANE_EMULATOR     the emulator executable (default BUILD_DIR/emulator/corvane-emulator)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
shift
all_rows=(startup request https paging large dense download upload emulator-upload mcp mcp-demo
  progress)
if (($#)); then rows=("$@"); else rows=("${all_rows[@]}"); fi

out=$PWD/bench/out
mkdir -p "$out"
# Scratch data (1 GiB of file bytes among it) lives in memory when there is room, so that disk
# speed stays out of the figures.
shm_free_kb=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }' || true)
if [ -w /dev/shm ] && [ "${shm_free_kb:-0}" -gt $((5 * 1024 * 1024)) ]; then
  work=$(mktemp -d /dev/shm/corvane-bench.XXXXXX)
else
  work=$(mktemp -d "$out/run.XXXXXX")
fi

source bench/lib.sh
cleanup() {
  stop_servers
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The revision measured, taken before this run writes bench/results.md.
revision=$(git describe --always --dirty 2>/dev/null || echo unknown)
cv=$build/src/corvane
emulator=${CORVANE_EMULATOR:-$build/emulator/corvane-emulator}
key=bench-key-$$
runs_scale=1
[ "${BENCH_QUICK:-0}" = 1 ] && runs_scale=4

# runs N: N runs, fewer in a quick run (at least 2).
runs() { echo $(($1 / runs_scale > 2 ? $1 / runs_scale : 2)); }

# Every program runs with an empty home (no saved instance, no ~/.curlrc) and no proxy.
mkdir -p "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config CORVANE_API_KEY=$key
unset CORVANE_INSTANCE CORVANE_BASE_URL http_proxy https_proxy HTTP_PROXY HTTPS_PROXY \
  all_proxy ALL_PROXY no_proxy NO_PROXY
auth="-H 'Authorization: Bearer $key'"

say() { echo "bench: $*" >&2; }

# has_command WORD...: whether this build of corvane has the command (its help works).
has_command() { "$cv" "$@" --help >/dev/null 2>&1; }

# --- data and servers, made when a row first needs them ---------------------------------------
www=$work/www
emulator_url="" nginx_url="" sink_url="" blob="" page_bytes=0 dense_bytes=0

ensure_emulator() {
  [ -n "$emulator_url" ] && return 0
  say "starting corvane-emulator (100 spaces, 10000 cases)"
  mkdir -p "$work/emulator-tmp"
  TMPDIR=$work/emulator-tmp start_server emulator "$emulator" --no-gzip --api-key "$key" \
    --seed spaces=100 --seed cases=10000
  emulator_url=$server_url
}

ensure_nginx() {
  [ -n "$nginx_url" ] && return 0
  mkdir -p "$www/fake/api/v1/public/files" "$www/blob"
  start_nginx "$www"
}

ensure_page() {
  ((page_bytes > 0)) && return 0
  say "generating a 100 MB list page"
  mkdir -p "$www/fake/api/v1/public"
  python3 bench/gen_page.py 100 >"$www/fake/api/v1/public/spaces"
  page_bytes=$(stat -c %s "$www/fake/api/v1/public/spaces")
}

# The dense page: 63 MB of short records like the emulator's, where the tokens cost the time.
ensure_dense_page() {
  ((dense_bytes > 0)) && return 0
  say "generating a 63 MB dense list page"
  mkdir -p "$www/dense/api/v1/public"
  python3 bench/gen_page.py --dense 63 >"$www/dense/api/v1/public/spaces"
  dense_bytes=$(stat -c %s "$www/dense/api/v1/public/spaces")
}

ensure_blob() {
  [ -n "$blob" ] && return 0
  say "generating 1 GiB of file bytes"
  mkdir -p "$www/blob"
  head -c 1G /dev/urandom >"$www/blob/1g.bin"
  blob=$www/blob/1g.bin
}

ensure_sink() {
  [ -n "$sink_url" ] && return 0
  start_server sink python3 bench/sink.py
  sink_url=$server_url
}

# --- the rows --------------------------------------------------------------------------------

row_startup() {
  say "start-up"
  measure startup "$(runs 60)" 5 none \
    "corvane version" "$cv version" \
    "corvane --help" "$cv --help" \
    "curl --version" "curl --version" \
    "gh --version" "gh --version" \
    "/bin/true" "/bin/true"
  time_row start-up startup "corvane version" startup "curl --version" 0.3
  time_row start-up startup "corvane --help" startup "curl --version" 0.3
  time_row start-up startup "corvane version" startup "gh --version" ""
  time_row start-up startup "corvane version" startup "/bin/true" ""
}

row_request() {
  if ! has_command spaces get; then
    skip_row "one request" "\`corvane spaces get\` is not in this build yet"
    return 0
  fi
  ensure_emulator
  say "one request"
  local id url
  id=$(curl -sf -H "Authorization: Bearer $key" "$emulator_url/api/v1/public/spaces?limit=1" |
    jq -er '.data[0].id')
  url=$emulator_url/api/v1/public/spaces/$id
  "$cv" spaces get "$id" --base-url "$emulator_url" | jq -e --arg id "$id" '.id == $id' >/dev/null
  measure request "$(runs 100)" 5 none \
    "corvane spaces get ID" "$cv spaces get $id --base-url $emulator_url" \
    "curl -s -H 'Authorization: Bearer K' URL" "curl -s $auth $url"
  time_row "one request" request "corvane spaces get ID" \
    request "curl -s -H 'Authorization: Bearer K' URL" 1.0
}

# Both tools verify nginx's certificate against the system store, which trusts the bench's
# authority only inside a private mount namespace (see in_test_store).
row_https() {
  if ! has_command spaces get; then
    skip_row "https request" "\`corvane spaces get\` is not in this build yet"
    return 0
  fi
  ensure_nginx
  say "https request"
  local id=spc_bench url
  mkdir -p "$www/tls/api/v1/public/spaces"
  printf '{"id":"%s","name":"bench","created_at":"2026-01-01T00:00:00Z"}\n' "$id" \
    >"$www/tls/api/v1/public/spaces/$id"
  url=$nginx_tls_url/tls/api/v1/public/spaces/$id
  in_test_store env -u SSL_CERT_FILE -u SSL_CERT_DIR "$cv" spaces get "$id" \
    --base-url "$nginx_tls_url/tls" | jq -e --arg id "$id" '.id == $id' >/dev/null
  hyperfine_prefix="in_test_store env -u SSL_CERT_FILE -u SSL_CERT_DIR" \
    measure https "$(runs 100)" 5 none \
    "corvane spaces get ID (https)" "$cv spaces get $id --base-url $nginx_tls_url/tls" \
    "curl -s -H 'Authorization: Bearer K' URL (https)" "curl -s $auth $url"
  time_row "https request" https "corvane spaces get ID (https)" \
    https "curl -s -H 'Authorization: Bearer K' URL (https)" 0.6
}

row_paging() {
  if ! has_command cases list; then
    skip_row "paging" "\`corvane cases list --all\` is not in this build yet"
    return 0
  fi
  ensure_emulator
  say "paging"
  local pages items
  python3 bench/page_urls.py "$emulator_url" "$key" cases 10 >"$work/pages.curl" 2>"$work/pages"
  pages=$(cat "$work/pages")
  items=$("$cv" cases list --all --limit 10 --base-url "$emulator_url" | jq -e '.data | length')
  if [ "$items" != 10000 ]; then
    say "paging: corvane returned $items items instead of 10000"
    return 1
  fi
  measure paging "$(runs 20)" 1 none \
    "corvane cases list --all --limit 10" "$cv cases list --all --limit 10 --base-url $emulator_url" \
    "curl -s -K pages.curl ($pages URLs)" "curl -s -K $work/pages.curl"
  time_row paging paging "corvane cases list --all --limit 10" \
    paging "curl -s -K pages.curl ($pages URLs)" 1.3
}

# same_as_jq BASE_URL URL: whether `corvane spaces list` at BASE_URL prints what `jq .` makes of
# URL, in the words of the notes.
same_as_jq() {
  "$cv" spaces list --base-url "$1" >"$work/corvane.json"
  curl -s "$2" | jq . >"$work/jq.json"
  if cmp -s "$work/corvane.json" "$work/jq.json"; then
    echo "the same bytes as"
  else
    echo "different bytes from"
  fi
  rm -f "$work/corvane.json" "$work/jq.json"
}

row_large() {
  if ! has_command spaces list; then
    skip_row "large reply" "\`corvane spaces list\` is not in this build yet"
    return 0
  fi
  ensure_page
  ensure_nginx
  say "large reply"
  local url=$nginx_url/fake/api/v1/public/spaces same
  same=$(same_as_jq "$nginx_url/fake" "$url")
  notes+=("The large reply is $page_bytes bytes of JSON served by nginx; corvane printed $same \`jq .\`.")
  measure large "$(runs 30)" 1 sh \
    "corvane spaces list" "$cv spaces list --base-url $nginx_url/fake" \
    "curl -s URL > /dev/null" "curl -s $auth $url"
  measure large-jq "$(runs 3)" 0 sh "curl -s URL | jq ." "curl -s $auth $url | jq ."
  # hyperfine sends standard output to /dev/null, where corvane writes a large reply while it
  # arrives; into a pipe it holds the reply until the last byte (a reference row).
  hyperfine_options=(--output=pipe)
  measure large-pipe "$(runs 20)" 1 sh \
    "corvane spaces list | …" "$cv spaces list --base-url $nginx_url/fake" \
    "curl -s URL | …" "curl -s $auth $url"
  hyperfine_options=()
  time_row "large reply" large "corvane spaces list" large-jq "curl -s URL | jq ." 0.05
  time_row "large reply" large "corvane spaces list" large "curl -s URL > /dev/null" 1.2
  time_row "large reply" large-pipe "corvane spaces list | …" large-pipe "curl -s URL | …" ""
  memory_row "large reply" "corvane spaces list" \
    "$(peak_kb "$cv" spaces list --base-url "$nginx_url/fake")" "curl -s URL | jq ." \
    "$(peak_kb sh -c "curl -s '$url' | jq .")"
}

row_dense() {
  if ! has_command spaces list; then
    skip_row "dense reply" "\`corvane spaces list\` is not in this build yet"
    return 0
  fi
  ensure_dense_page
  ensure_nginx
  say "dense reply"
  local url=$nginx_url/dense/api/v1/public/spaces same
  local ours=$work/dense-corvane.json theirs=$work/dense-curl.json
  same=$(same_as_jq "$nginx_url/dense" "$url")
  notes+=("The dense reply is $dense_bytes bytes of short records served by nginx; corvane printed $same \`jq .\`.")
  measure dense "$(runs 30)" 1 sh \
    "corvane spaces list (dense)" "$cv spaces list --base-url $nginx_url/dense" \
    "curl -s URL > /dev/null (dense)" "curl -s $auth $url"
  measure dense-file "$(runs 30)" 1 sh \
    "corvane spaces list > F (dense)" "$cv spaces list --base-url $nginx_url/dense > $ours" \
    "curl -s URL > F (dense)" "curl -s $auth $url > $theirs"
  time_row "dense reply" dense "corvane spaces list (dense)" dense \
    "curl -s URL > /dev/null (dense)" 1.3
  time_row "dense reply" dense-file "corvane spaces list > F (dense)" dense-file \
    "curl -s URL > F (dense)" 1.05
  rm -f "$ours" "$theirs"
}

row_download() {
  if ! has_command files download; then
    skip_row "download" "\`corvane files download\` is not in this build yet"
    return 0
  fi
  ensure_blob
  ensure_nginx
  say "download"
  local url=$nginx_url/blob/1g.bin ours=$work/download-corvane.bin theirs=$work/download-curl.bin
  printf '{"id":"fil_bench","name":"1g.bin","size":%s,"download_url":"%s"}\n' \
    "$(stat -c %s "$blob")" "$url" >"$www/fake/api/v1/public/files/fil_bench"
  "$cv" files download fil_bench --out "$ours" --base-url "$nginx_url/fake" >/dev/null
  cmp "$blob" "$ours"
  measure download "$(runs 15)" 1 none \
    "corvane files download ID --out F" \
    "$cv files download fil_bench --out $ours --base-url $nginx_url/fake" \
    "curl -s -o F URL" "curl -s -o $theirs $url"
  time_row download download "corvane files download ID --out F" \
    download "curl -s -o F URL" 1.1
  memory_row download "corvane files download ID --out F" \
    "$(peak_kb "$cv" files download fil_bench --out "$ours" --base-url "$nginx_url/fake")" \
    "curl -s -o F URL" "$(peak_kb curl -s -o "$theirs" "$url")" 20000000
  rm -f "$ours" "$theirs"
}

# upload_against NAME FIGURE BASE_URL: `corvane files upload` against `curl -F`, both sending
# the 1 GiB file to the server at BASE_URL, which answers with the body's length as "size".
upload_against() {
  local name=$1 figure=$2 base=$3 url=$3/api/v1/public/files bytes tool size
  bytes=$(stat -c %s "$blob")
  for tool in corvane curl; do
    if [ "$tool" = corvane ]; then
      size=$("$cv" files upload "$blob" --base-url "$base" | jq -e .size)
    else
      size=$(curl -sf -H "Authorization: Bearer $key" -F "file=@$blob" "$url" | jq -e .size)
    fi
    if ((size <= bytes)); then
      say "$figure: the server got $size bytes from $tool, fewer than the file has"
      return 1
    fi
  done
  measure "$name" "$(runs 15)" 1 none \
    "corvane files upload F" "$cv files upload $blob --base-url $base" \
    "curl -s -F file=@F URL" "curl -s $auth -F file=@$blob $url"
  time_row "$figure" "$name" "corvane files upload F" "$name" "curl -s -F file=@F URL" 1.00
  memory_row "$figure" "corvane files upload F" \
    "$(peak_kb "$cv" files upload "$blob" --base-url "$base")" "curl -s -F file=@F URL" \
    "$(peak_kb curl -s -H "Authorization: Bearer $key" -F "file=@$blob" "$url")" 20000000
}

row_upload() {
  if ! has_command files upload; then
    skip_row "upload" "\`corvane files upload\` is not in this build yet"
    return 0
  fi
  ensure_blob
  ensure_sink
  ensure_nginx
  say "upload"
  upload_against upload "upload (sink)" "$sink_url"
  upload_against upload-nginx "upload (nginx)" "$nginx_url/upload"
  # nginx answers only once it has read a body; its log shows that each was read whole.
  if ! awk -v bytes="$(stat -c %s "$blob")" '$1 != 201 || $2 <= bytes { bad = 1 } END { exit bad || NR == 0 }' \
    "$work/nginx/upload.log"; then
    say "upload (nginx): a body was not read whole:"
    cat "$work/nginx/upload.log" >&2
    return 1
  fi
  notes+=("The upload rows send the 1 GiB file to bench/sink.py, which reads and drops it, and to" \
    "nginx, which reads it into a temporary file before it answers.")
}

# The emulator stores uploads on disk: it should take them at about the speed of copying the
# file.
row_emulator_upload() {
  ensure_blob
  ensure_emulator
  say "emulator upload"
  local url=$emulator_url/api/v1/public/files copies=$work/emulator-copies
  curl -sf -H "Authorization: Bearer $key" -F "file=@$blob" "$url" | jq -e --argjson size "$(stat -c %s "$blob")" \
    '.size == $size' >/dev/null
  # Both sides write 1 GiB of new files in memory (/dev/shm), and on this kind of machine the
  # first touch of fresh pages costs more the fuller memory gets: before each run, the uploads
  # stored so far and the copies made so far are deleted, so that every run starts alike.
  mkdir -p "$copies"
  cat >"$work/emulator-empty.sh" <<EMPTY
rm -f $copies/*
curl -sf -H 'Authorization: Bearer $key' '$url?limit=100' | jq -r '.data[].id' |
  while read -r id; do curl -sf -o /dev/null -X DELETE -H 'Authorization: Bearer $key' "$url/\$id"; done
EMPTY
  # The emulator is measured with corvane as its client, as people testing uploads against it
  # run it, and with curl -F, whose 64 KiB reads and sends cost more than the emulator's side.
  hyperfine_options=(--prepare "sh $work/emulator-empty.sh")
  measure emulator-upload "$(runs 9)" 0 sh \
    "corvane files upload F (emulator)" "$cv files upload $blob --base-url $emulator_url" \
    "curl -s -F file=@F EMULATOR" "curl -s $auth -F file=@$blob $url" \
    "cp F COPY" "cp $blob \$(mktemp -p $copies)"
  hyperfine_options=()
  time_row "emulator upload" emulator-upload "corvane files upload F (emulator)" \
    emulator-upload "cp F COPY" 1.5
  time_row "emulator upload" emulator-upload "curl -s -F file=@F EMULATOR" \
    emulator-upload "cp F COPY" ""
  sh "$work/emulator-empty.sh"
  rm -rf "$copies"
}

row_mcp() {
  local mcp=$build/src/corvane-mcp
  if [ ! -x "$mcp" ]; then
    skip_row "MCP calls" "corvane-mcp is not in this build yet"
    return 0
  fi
  ensure_emulator
  say "100 spaces_get calls through corvane-mcp against 100 corvane spaces get"
  local id i calls=$work/mcp-calls.jsonl lists=$work/mcp-lists.jsonl loop=$work/cli-gets.sh
  local begin='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
  id=$(curl -sf -H "Authorization: Bearer $key" "$emulator_url/api/v1/public/spaces?limit=1" |
    jq -er '.data[0].id')
  {
    echo "$begin"
    for ((i = 1; i <= 100; i++)); do
      printf '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"spaces_get","arguments":{"id":"%s"}}}\n' "$i" "$id"
    done
  } >"$calls"
  {
    echo "$begin"
    for ((i = 1; i <= 1000; i++)); do
      printf '{"jsonrpc":"2.0","id":%d,"method":"tools/list"}\n' "$i"
    done
  } >"$lists"
  printf 'for i in $(seq 100); do %q spaces get %q --base-url %q; done\n' "$cv" "$id" \
    "$emulator_url" >"$loop"
  [ "$("$mcp" --base-url "$emulator_url" <"$calls" | jq -s --arg id "$id" \
    '[.[1:][] | select(.result.structuredContent.id == $id)] | length')" = 100 ]
  measure mcp "$(runs 20)" 2 sh \
    "corvane-mcp: 100 spaces_get calls" "$mcp --base-url $emulator_url <$calls" \
    "100 × corvane spaces get ID" "sh $loop" \
    "100 × corvane version" "for i in \$(seq 100); do $cv version; done"
  measure mcp-list "$(runs 20)" 2 sh \
    "corvane-mcp: 1000 tools/list" "$mcp <$lists"
  # The target: a call costs no more than the command's request without its process start,
  # i.e. ratio <= (spaces get - version) / spaces get, both measured here.
  local cli start max list_ms
  cli=$(median mcp "100 × corvane spaces get ID")
  start=$(median mcp "100 × corvane version")
  max=$(awk -v c="$cli" -v s="$start" 'BEGIN { printf "%.3f", (c - s) / c }')
  time_row "100 MCP calls" mcp "corvane-mcp: 100 spaces_get calls" \
    mcp "100 × corvane spaces get ID" "$max"
  time_row "100 MCP calls" mcp "corvane-mcp: 100 spaces_get calls" \
    mcp "100 × corvane version" ""
  # 1000 requests: the seconds of the whole run are the milliseconds of one request.
  list_ms=$(median mcp-list "corvane-mcp: 1000 tools/list")
  notes+=("" "The MCP row's target is the command's own request without its process start: the" \
    "median of 100 \`corvane spaces get\` runs less that of 100 \`corvane version\` runs." \
    "tools/list: one corvane-mcp process answers 1000 of them, start-up included, in" \
    "$(awk -v t="$list_ms" 'BEGIN { printf "%.1f ms, %.3f ms each", t * 1000, t }') (target: under 5 ms each).")
}

# The bytes an agent reads: the README's demo done through corvane-mcp's tools.
row_mcp_demo() {
  local mcp=$build/src/corvane-mcp
  if [ ! -x "$mcp" ] || ! "$mcp" --help | grep -q -- --max-result-bytes; then
    skip_row "MCP demo bytes" "corvane-mcp has no result budget in this build yet"
    return 0
  fi
  ensure_emulator
  say "the README demo through corvane-mcp's tools, in bytes of results"
  local plain fields all all_fields
  plain=$(python3 bench/mcp_demo.py "$mcp" "$emulator_url" "$key")
  fields=$(python3 bench/mcp_demo.py "$mcp" "$emulator_url" "$key" --fields)
  all=$(python3 bench/mcp_demo.py "$mcp" "$emulator_url" "$key" --all-cases)
  all_fields=$(python3 bench/mcp_demo.py "$mcp" "$emulator_url" "$key" --all-cases --fields)
  table_rows+=("$(printf '%s\t%s\t\t\t\t\t\tbytes\t\t%s' "MCP demo bytes" \
    "$(jq -r .results_bytes <<<"$plain") B of results, tools/list $(jq -r .tools_list_bytes <<<"$plain") B" \
    "$([ "$(jq -r '[.calls[].bytes] | max' <<<"$all")" -le 65536 ] && echo PASS || echo FAIL)")")
  notes+=("" "MCP demo bytes (bench/mcp_demo.py): the README's demo through tools, the bytes of the" \
    "results an agent reads: $(jq -r .results_bytes <<<"$plain") B ($(jq -r .results_bytes <<<"$fields") B with" \
    "cases_list fields=[\"title\"]); tools/list $(jq -r .tools_list_bytes <<<"$plain") B. With cases_list all=true" \
    "over the emulator's 10000 cases added: $(jq -r .results_bytes <<<"$all") B, that call" \
    "$(jq -r '.calls[-1].bytes' <<<"$all") B ($(jq -r '.calls[-1].bytes' <<<"$all_fields") B with fields), within the" \
    "64 KiB budget. Before the budget (2509e66): 5450 B for the demo, 6590134 B for that one" \
    "call, tools/list 16697 B.")
}

row_progress() {
  if ! has_command files download; then
    skip_row "progress cost" "\`corvane files download\` is not in this build yet"
    return 0
  fi
  ensure_blob
  ensure_nginx
  say "progress cost"
  local ours=$work/download-progress.bin cmd
  printf '{"id":"fil_bench","name":"1g.bin","size":%s,"download_url":"%s"}\n' \
    "$(stat -c %s "$blob")" "$nginx_url/blob/1g.bin" >"$www/fake/api/v1/public/files/fil_bench"
  cmd="$cv files download fil_bench --out $ours --base-url $nginx_url/fake"
  # The line is drawn only on a terminal: both sides run on a pseudo-terminal made by script(1),
  # one with the line turned off.
  if ! script -qec "$cmd" /dev/null </dev/null | grep -q ' / 1.00 GiB'; then
    say "progress cost: no progress line on the pseudo-terminal"
    return 1
  fi
  measure progress "$(runs 60)" 1 sh \
    "script -c 'corvane files download ID --out F'" "script -qec '$cmd' /dev/null" \
    "CORVANE_NO_PROGRESS=1 script -c '...'" "CORVANE_NO_PROGRESS=1 script -qec '$cmd' /dev/null"
  time_row "progress cost" progress "script -c 'corvane files download ID --out F'" \
    progress "CORVANE_NO_PROGRESS=1 script -c '...'" 1.01
  rm -f "$ours"
}

# --- the report ------------------------------------------------------------------------------

notes=()
load_before=$(uptime)
for row in "${rows[@]}"; do
  case $row in
    startup | request | https | paging | large | dense | download | upload | mcp | progress) "row_$row" ;;
    emulator-upload) row_emulator_upload ;;
    mcp-demo) row_mcp_demo ;;
    *)
      say "unknown row \"$row\" (rows: ${all_rows[*]})"
      exit 2
      ;;
  esac
done
load_after=$(uptime)

machine() {
  local cpu mem
  cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
  mem=$(awk '/^MemTotal/ { printf "%.1f GB", $2 * 1024 / 1e9 }' /proc/meminfo)
  echo "- CPU: $cpu, $(nproc) cores; memory $mem; kernel $(uname -sr)"
  echo "- corvane $("$cv" version | jq -r .version) ($revision), Release build"
  echo "- $(curl --version | head -n 1 | cut -d' ' -f1-2); $(jq --version); $(hyperfine --version);" \
    "$(nginx -v 2>&1 | sed 's/^nginx version: //'); $(gh --version | head -n 1 | cut -d' ' -f1-3);" \
    "$(python3 --version)"
  echo "- load before: ${load_before#*load average: }; after: ${load_after#*load average: }" \
    "(1, 5, 15 minutes)"
}

report() {
  echo "# corvane benchmarks"
  echo
  echo "Run $(date -u '+%Y-%m-%d %H:%M UTC') by \`scripts/bench ${rows[*]}\`."
  echo
  machine
  echo
  print_table
  echo
  echo "Times are medians of hyperfine runs (the commands below), in up to ten rounds that alternate"
  echo "the order of the commands; ratio = corvane / peer, both"
  echo "measured in this run, and the verdict is on it; CPU ratio is that of the mean user + system"
  echo "times, steadier on a busy machine. Peak RSS is the \"Maximum resident set size\" of /usr/bin/time for"
  echo "one run (for a pipeline: its largest process). Servers, all on 127.0.0.1 and without"
  echo "compression: corvane-emulator (API replies), nginx (the large page, the download, an"
  echo "upload), and bench/sink.py for uploads."
  local note
  for note in "${notes[@]}"; do echo "$note"; done
  echo
  echo "| measurement | label | command |"
  echo "|---|---|---|"
  printf '%s\n' "${measured_commands[@]}" | awk -F'\t' '
    function code(s) { gsub(/\|/, "\\|", s); return "`" s "`" }
    { printf "| %s | %s | %s |\n", $1, code($2), code($3) }' |
    sed "s#$work#\$WORK#g; s#$build#\$BUILD#g"
}

report | tee bench/results.md
