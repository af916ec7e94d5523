#!/usr/bin/env bash
# Measures POST /collect under load on this machine, loopback only:
#   tools/collect_load.sh sqlite   [--kill] [kb_collect_load options]
#   tools/collect_load.sh postgres [--kill] [kb_collect_load options]
# sqlite: one server on its own SQLite file. postgres: a PostgreSQL made here with initdb in a
# temporary folder and two servers on it, the load spread over both. --kill: halfway through,
# the first server is killed with SIGKILL and started again on its port; the load generator
# sends again what was not answered and then checks every event is stored exactly once.
# Needs ./build (cmake --build build --target kelvblocks-server kb_collect_load).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?sqlite or postgres}
shift
kill_one=0
if [ "${1:-}" = "--kill" ]; then
    kill_one=1
    shift
fi
seconds=20
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    [ "${args[$i]}" = "--seconds" ] && seconds=${args[$((i + 1))]}
done
server=./build/kelvblocks-server
load=./build/kb_collect_load
work=$(mktemp -d /tmp/kbload-XXXXXX)
token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
pids=()
pg_bin=""
as_pg=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    if [ -n "$pg_bin" ]; then
        "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

database=()
count=1
if [ "$kind" = postgres ]; then
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
    if [ "$(id -u)" = 0 ]; then
        chown postgres "$work"
        as_pg=(runuser -u postgres --)
    fi
    "${as_pg[@]}" "$pg_bin/initdb" -D "$work/pg" -A trust -U kb -E UTF8 >/dev/null
    "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
        -o "-c listen_addresses='' -k $work -p 5432 -c max_connections=100" start >/dev/null
    database=(--database "postgresql:///postgres?host=$work&port=5432&user=kb")
    count=2
fi

started_port=""
start_server() { # index [port]; sets started_port (empty when it did not start)
    local i=$1 port=${2:-0}
    mkdir -p "$work/s$i"
    "$server" --data-dir "$work/s$i" --port "$port" --admin-token "$token" "${database[@]}" \
        >"$work/s$i.out" 2>"$work/s$i.err" &
    pids[$i]=$!
    for _ in $(seq 100); do
        grep -q "listening on" "$work/s$i.out" 2>/dev/null && break
        sleep 0.1
    done
    started_port=$(grep -o '127.0.0.1:[0-9]*' "$work/s$i.out" | cut -d: -f2 || true)
}

urls=()
ports=()
for ((i = 0; i < count; i++)); do
    start_server "$i"
    ports[$i]=$started_port
    urls+=(--url "http://127.0.0.1:${ports[$i]}")
done
echo "$kind: $count server(s) on ports ${ports[*]}"
"$load" "${urls[@]}" --verify-token "$token" "$@" &
load_pid=$!
if [ "$kill_one" = 1 ]; then
    sleep $((seconds / 2))
    kill -9 "${pids[0]}"
    wait "${pids[0]}" 2>/dev/null || true
    echo "killed the first server (SIGKILL) after $((seconds / 2)) s; starting it again"
    for _ in $(seq 50); do
        start_server 0 "${ports[0]}"
        [ -n "$started_port" ] && break
        sleep 0.2
    done
fi
wait "$load_pid"
