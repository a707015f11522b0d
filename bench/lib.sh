# Helpers of the benchmark suite (sourced by bench/suite.sh): the servers it starts and stops,
# the measurements (hyperfine medians, peak memory) and the table of results.
# Expects: $work (scratch directory), $out (bench/out), bash with `set -euo pipefail`.
# shellcheck shell=bash disable=SC2154  # $work and $out come from the sourcing script

server_pids=()

# Stops every server this suite started, by the process id it recorded.
stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  server_pids=()
}

# A TCP port that is free on 127.0.0.1 right now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until `url` answers (any HTTP status), for at most 20 seconds.
wait_http() {
  local url=$1 i
  for ((i = 0; i < 200; i++)); do
    if curl -s -o /dev/null --max-time 1 "$url"; then return 0; fi
    sleep 0.1
  done
  echo "bench: nothing answers at $url" >&2
  return 1
}

# start_server NAME COMMAND...: starts a server that prints {"base_url": ...} as its first line
# and sets $server_url to that URL. Its output goes to $work/NAME.out, its errors to NAME.err.
start_server() {
  local name=$1 i
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  server_pids+=($!)
  for ((i = 0; i < 600; i++)); do
    server_url=$(head -n 1 "$work/$name.out" | jq -r '.base_url // empty' 2>/dev/null || true)
    if [ -n "$server_url" ]; then return 0; fi
    if ! kill -0 "${server_pids[-1]}" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "bench: $name did not start:" >&2
  cat "$work/$name.err" >&2
  return 1
}

# start_nginx ROOT: serves the directory ROOT on 127.0.0.1 with a configuration, pid file, logs
# and temporary paths of its own under $work/nginx; sets $nginx_url. It also takes uploads at
# $nginx_url/upload/api/v1/public/files.
start_nginx() {
  local root=$1 dir=$work/nginx port user_line=""
  port=$(free_port)
  tls_port=$(free_port)
  make_test_ca
  mkdir -p "$dir/tmp"
  # Run as root, nginx would hand its workers to an unprivileged user who may not read ROOT.
  [ "$(id -u)" -ne 0 ] || user_line="user root;"
  cat >"$dir/nginx.conf" <<EOF
$user_line
worker_processes 1;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  gzip off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  log_format upload '\$status \$request_length';
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $tls_dir/server.pem;
    ssl_certificate_key $tls_dir/server-key.pem;
    root $root;
    location /tls/ { default_type application/json; }
  }
  server {
    listen 127.0.0.1:$port;
    root $root;
    location / { default_type application/octet-stream; }
    location /fake/ { default_type application/json; }
    # Uploads: the mirror reads the whole body first (into a temporary file, as a server that
    # keeps uploads would); the static handler then finds no file (404), answered as the 201 of
    # a new file record. upload.log gets each request's status and length, body included.
    location = /upload/api/v1/public/files {
      client_max_body_size 0;
      client_body_buffer_size 1m;
      mirror /upload-body;
      mirror_request_body on;
      error_page 404 =201 @created;
    }
    location = /upload-body { internal; client_max_body_size 0; return 204; }
    location @created {
      access_log $dir/upload.log upload;
      default_type application/json;
      return 201 '{"id":"fil_nginx","size":\$content_length}';
    }
  }
}
EOF
  nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" &
  server_pids+=($!)
  nginx_url=http://127.0.0.1:$port
  nginx_tls_url=https://localhost:$tls_port
  wait_http "$nginx_url/"
}

# Every command measured, one tab-separated line each: measurement, label, command line.
# A throw-away authority and a certificate for "localhost" that it signed, in $tls_dir, and a
# copy of the system's certificate directory that trusts the authority both in its bundle and
# through a hash link ($tls_dir/certs, mounted over /etc/ssl/certs by in_test_store).
make_test_ca() {
  tls_dir=$work/tls
  [ -f "$tls_dir/server.pem" ] && return 0
  mkdir -p "$tls_dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj "/CN=corvane bench authority" -keyout "$tls_dir/ca-key.pem" -out "$tls_dir/ca.pem" \
    2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$tls_dir/server-key.pem" -out "$tls_dir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' \
    >"$tls_dir/server.ext"
  openssl x509 -req -in "$tls_dir/server.csr" -CA "$tls_dir/ca.pem" -CAkey "$tls_dir/ca-key.pem" \
    -CAcreateserial -days 30 -extfile "$tls_dir/server.ext" -out "$tls_dir/server.pem" 2>/dev/null
  cp -a /etc/ssl/certs "$tls_dir/certs"
  cp "$tls_dir/ca.pem" "$tls_dir/certs/corvane-bench-ca.pem"
  cat "$tls_dir/ca.pem" >>"$tls_dir/certs/ca-certificates.crt"
  openssl rehash "$tls_dir/certs" 2>/dev/null || c_rehash "$tls_dir/certs" >/dev/null
}

# Runs "$@" in a private mount namespace where /etc/ssl/certs is the copy of make_test_ca.
in_test_store() {
  unshare -m sh -c 'mount --bind "$0" /etc/ssl/certs && exec "$@"' "$tls_dir/certs" "$@"
}

measured_commands=()

# measure NAME RUNS WARMUP MODE LABEL COMMAND [LABEL COMMAND]...: runs hyperfine on the
# commands (MODE "none": without a shell; "sh": through /bin/sh), RUNS runs each, and keeps its
# JSON exports in $out/NAME-round*.json and its reports in $out/NAME-round*.log. hyperfine runs
# one command after the other, so a machine whose speed drifts would favour one side: with two
# or more commands, the runs are split into up to ten rounds that alternate the order of the
# commands, so that a drift slower than a round falls on both sides alike. The warm-up runs
# come in the first round only. Commands write to /dev/null.
measure() {
  local name=$1 runs=$2 warmup=$3 mode=$4 forward=() backward=() shell=() rounds per_round round
  shift 4
  [ "$mode" = none ] && shell=(-N)
  while (($#)); do
    forward+=(-n "$1" "$2")
    backward=(-n "$1" "$2" "${backward[@]}")
    measured_commands+=("$(printf '%s\t%s\t%s' "$name" "$1" "$2")")
    shift 2
  done
  rm -f "$out/$name"-round*.json
  rounds=1
  ((${#forward[@]} == 3)) || rounds=$((runs < 10 ? runs : 10))
  per_round=$(((runs + rounds - 1) / rounds))
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2 == 0)); then
      run_hyperfine "$name-round$round" "$per_round" "$warmup" "${shell[@]}" "${forward[@]}"
    else
      run_hyperfine "$name-round$round" "$per_round" "$warmup" "${shell[@]}" "${backward[@]}"
    fi
    warmup=0
  done
}

# run_hyperfine EXPORT RUNS WARMUP HYPERFINE_ARGS...: one hyperfine run into $out/EXPORT.json.
run_hyperfine() {
  local export=$1 runs=$2 warmup=$3
  shift 3
  if ! ${hyperfine_prefix:-} hyperfine --style basic --runs "$runs" --warmup "$warmup" \
    ${hyperfine_options[@]+"${hyperfine_options[@]}"} \
    --export-json "$out/$export.json" "$@" >"$out/$export.log" 2>&1; then
    cat "$out/$export.log" >&2
    return 1
  fi
}

# median NAME LABEL: the median wall time in seconds of all runs of the command LABEL in
# `measure NAME`.
median() {
  local files
  mapfile -t files < <(exports "$1")
  jq -ers --arg name "$2" '[.[].results[] | select(.command == $name) | .times[]] | sort
    | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end' \
    "${files[@]}"
}

# cpu NAME LABEL: the mean CPU time (user + system, children included) in seconds of the
# command LABEL in `measure NAME`.
cpu() {
  local files
  mapfile -t files < <(exports "$1")
  jq -ers --arg name "$2" '[.[].results[] | select(.command == $name) | .user + .system] | add / length' \
    "${files[@]}"
}

# exports NAME: the JSON exports of `measure NAME`.
exports() {
  ls "$out/$1"-round*.json
}

# peak_kb COMMAND...: the peak resident set size in KiB of one run of COMMAND (for a shell
# pipeline, of its largest process); its output goes to /dev/null.
peak_kb() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>"$work/peak.err" || {
    cat "$work/peak.err" >&2
    return 1
  }
  tail -n 1 "$work/peak"
}

# The rows of the result table, one tab-separated line each: figure, corvane label, value,
# CPU seconds, peer label, value, CPU seconds, kind, target, result.
table_rows=()

# time_row FIGURE NAME LABEL PEER_NAME PEER_LABEL MAX_RATIO: the median wall time of LABEL
# (measured as NAME) against that of PEER_LABEL (measured as PEER_NAME); the ratio corvane /
# peer is checked against MAX_RATIO (empty for a reference row without a target). The CPU
# ratio goes beside it: on a busy machine it is the steadier figure.
time_row() {
  local figure=$1 name=$2 ours=$3 peer_name=$4 peer=$5 max=$6 result="—"
  local ours_s peer_s ours_cpu peer_cpu
  ours_s=$(median "$name" "$ours")
  peer_s=$(median "$peer_name" "$peer")
  ours_cpu=$(cpu "$name" "$ours")
  peer_cpu=$(cpu "$peer_name" "$peer")
  if [ -n "$max" ]; then
    result=$(awk -v a="$ours_s" -v b="$peer_s" -v m="$max" 'BEGIN { print (a / b <= m ? "PASS" : "MISS") }')
  fi
  table_rows+=("$(printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\ttime\t%s\t%s' "$figure" "$ours" "$ours_s" \
    "$ours_cpu" "$peer" "$peer_s" "$peer_cpu" "$max" "$result")")
}

# memory_row FIGURE CORVANE_LABEL KIB PEER_LABEL KIB [MAX_BYTES]: peak memory, checked against
# MAX_BYTES (a reference row without it).
memory_row() {
  local figure=$1 ours=$2 ours_kb=$3 peer=$4 peer_kb=$5 max=${6:-} result="—"
  if [ -n "$max" ]; then
    result=$(awk -v a="$ours_kb" -v m="$max" 'BEGIN { print (a * 1024 <= m ? "PASS" : "MISS") }')
  fi
  table_rows+=("$(printf '%s\t%s\t%s\t\t%s\t%s\t\tmemory\t%s\t%s' "$figure" "$ours" "$ours_kb" \
    "$peer" "$peer_kb" "$max" "$result")")
}

# skip_row FIGURE REASON: a figure that could not be measured in this run.
skip_row() {
  table_rows+=("$(printf '%s\t%s\t\t\t\t\t\tskip\t\tSKIP' "$1" "$2")")
}

# Prints the table of all rows as Markdown.
print_table() {
  printf '%s\n' "${table_rows[@]}" | awk -F'\t' '
    function code(s) { gsub(/\|/, "\\|", s); return "`" s "`" }  # a pipe would end the cell
    function span(s) {  # seconds, readably
      if (s < 1) return sprintf("%.1f ms", s * 1000)
      return sprintf("%.2f s", s)
    }
    function times(r) { return r < 0.2 ? sprintf("%.3f× (%.0f× faster)", r, 1 / r) : sprintf("%.3f×", r) }
    function mb(kb) { return sprintf("%.1f MB", kb * 1024 / 1e6) }
    BEGIN {
      print "| figure | corvane | median | peer | median | ratio | CPU ratio | target | result |"
      print "|---|---|---:|---|---:|---:|---:|---|---|"
    }
    $8 == "time" {
      target = $9 == "" ? "(reference)" : sprintf("≤ %.2f×", $9)
      if ($9 != "" && $9 < 0.2) target = sprintf("≤ %.2f× (≥ %g× faster)", $9, 1 / $9)
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, code($2), span($3), code($5),
             span($6), times($3 / $6), times($4 / $7), target, $10
    }
    $8 == "memory" {
      target = $9 == "" ? "(reference)" : "≤ " mb($9 / 1024)
      printf "| %s | %s peak RSS | %s | %s peak RSS | %s | %.2f× | | %s | %s |\n", $1, code($2),
             mb($3), code($5), mb($6), $3 / $6, target, $10
    }
    $8 == "bytes" { printf "| %s | %s | | | | | | ≤ 64 KiB a result | %s |\n", $1, $2, $10 }
    $8 == "skip" { printf "| %s | %s | | | | | | | SKIP |\n", $1, $2 }'
}
