#!/usr/bin/env bash
# A private PostgreSQL 15 cluster for the tests.
#   pg.sh start   initdb in a temporary folder owned by postgres, start it on a free port of
#                 127.0.0.1, create a password login role that is a superuser (it makes
#                 databases and roles, and the end-to-end tests make event triggers, which
#                 only a superuser may; the cluster is private to the tests)
#   pg.sh env     print the export lines of PDREMO_PG_HOST/PORT/USER/PASSWORD
#   pg.sh stop    stop the cluster and remove its folder
# The state (folder, port, password) is kept in $PDREMO_PG_STATE (default
# ${TMPDIR:-/tmp}/pdremo-pg.state), so start, env and stop of one cluster find each other.
set -euo pipefail

PG_BIN=${PDREMO_PG_BIN:-/usr/lib/postgresql/15/bin}
STATE=${PDREMO_PG_STATE:-${TMPDIR:-/tmp}/pdremo-pg.state}
ROLE=pdremo

# Runs a command as the cluster's owner: postgres when we are root (the server refuses root).
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_is_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

pick_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    if port_is_free "$port"; then
      echo "$port"
      return 0
    fi
  done
  echo "pg.sh: no free port found" >&2
  return 1
}

start() {
  if [ -f "$STATE" ]; then
    echo "pg.sh: a cluster is already recorded in $STATE; run 'pg.sh stop' first" >&2
    exit 1
  fi
  local dir port password
  dir=$(mktemp -d "${TMPDIR:-/tmp}/pdremo-pg.XXXXXX")
  # A start that fails half-way leaves no server and no folder behind.
  trap 'as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
  chmod 700 "$dir"
  password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # Host logins need the password (so a wrong one is refused); the socket lives in the private
  # folder, which only its owner can reach.
  as_owner "$PG_BIN/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C \
    --auth-host=scram-sha-256 --auth-local=trust >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  local tries=0
  while :; do
    port=$(pick_port)
    if as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1" start >/dev/null; then
      break
    fi
    tries=$((tries + 1))
    if [ "$tries" -ge 5 ]; then
      cat "$dir/server.log" >&2
      exit 1
    fi
  done
  as_owner "$PG_BIN/psql" -X -q -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE $ROLE LOGIN SUPERUSER PASSWORD '$password'" >/dev/null
  umask 077
  {
    echo "PDREMO_PG_DIR=$dir"
    echo "PDREMO_PG_HOST=127.0.0.1"
    echo "PDREMO_PG_PORT=$port"
    echo "PDREMO_PG_USER=$ROLE"
    echo "PDREMO_PG_PASSWORD=$password"
  } >"$STATE"
  trap - EXIT
  echo "pg.sh: cluster in $dir listening on 127.0.0.1:$port" >&2
}

read_state() {
  if [ ! -f "$STATE" ]; then
    echo "pg.sh: no cluster recorded in $STATE" >&2
    exit 1
  fi
  # shellcheck disable=SC1090
  . "$STATE"
}

print_env() {
  read_state
  echo "export PDREMO_PG_HOST=$PDREMO_PG_HOST"
  echo "export PDREMO_PG_PORT=$PDREMO_PG_PORT"
  echo "export PDREMO_PG_USER=$PDREMO_PG_USER"
  echo "export PDREMO_PG_PASSWORD=$PDREMO_PG_PASSWORD"
}

stop() {
  read_state
  if [ -d "$PDREMO_PG_DIR/data" ]; then
    as_owner "$PG_BIN/pg_ctl" -D "$PDREMO_PG_DIR/data" -m fast -w stop >/dev/null || true
  fi
  rm -rf "$PDREMO_PG_DIR"
  rm -f "$STATE"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  env) print_env ;;
  *)
    echo "usage: $0 start|stop|env" >&2
    exit 2
    ;;
esac
