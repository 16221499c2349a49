#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests: its own directory, socket and port.
#   test-postgres.sh start   prints "export VANOKU_TEST_PG_URL=..." for eval
#   test-postgres.sh stop
set -euo pipefail
DIR=${VANOKU_TEST_PG_DIR:-/tmp/vanoku-test-pg}
PORT=${VANOKU_TEST_PG_PORT:-55432}
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

case "${1:-}" in
  start)
    [ -n "$BIN" ] || { echo "echo 'PostgreSQL is not installed; its tests will be skipped' >&2"; exit 0; }
    if [ -f "$DIR/data/postmaster.pid" ]; then as_pg "$BIN/pg_ctl" -D "$DIR/data" -m immediate stop >/dev/null 2>&1 || true; fi
    rm -rf "$DIR"; mkdir -p "$DIR"
    [ "$(id -u)" -eq 0 ] && chown postgres "$DIR"
    as_pg "$BIN/initdb" -D "$DIR/data" -U vanoku --auth=trust >"$DIR/initdb.log" 2>&1
    as_pg "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w \
      -o "-k $DIR -p $PORT -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null
    as_pg "$BIN/createdb" -h "$DIR" -p "$PORT" -U vanoku vanoku_test
    echo "export VANOKU_TEST_PG_URL='postgresql://vanoku@127.0.0.1:$PORT/vanoku_test'"
    ;;
  stop)
    [ -n "$BIN" ] && [ -d "$DIR/data" ] && as_pg "$BIN/pg_ctl" -D "$DIR/data" -m fast stop >/dev/null 2>&1 || true
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
