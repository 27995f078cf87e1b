#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the journal tests and the journal benchmark: a new
# cluster in a temporary folder, listening on 127.0.0.1 only, at a free port, with password
# authentication, and one database in it. Nothing of the machine's own PostgreSQL is used.
#
# Usage:
#   eval "$(bash scripts/pg-throwaway.sh start)"   # exports TESSARON_TEST_PG_URL, PGPASSWORD
#                                                   # and TESSARON_PG_DIR
#   bash scripts/pg-throwaway.sh stop "$TESSARON_PG_DIR"   # stops it and removes the folder
#
# The tests' cluster skips syncing to disk (fsync=off: nothing in it outlives the run);
# `start durable` syncs every commit as a real server does, for the benchmark's figures.
#
# Needs Debian's postgresql package (scripts/setup.sh installs it). As root the server runs
# as the postgres user, as PostgreSQL demands; as anyone else, as that user.
set -euo pipefail

die() {
    echo "pg-throwaway.sh: $*" >&2
    exit 1
}

bindir() {
    local d
    d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [[ -n $d && -x $d/initdb ]] || die "no PostgreSQL server here (Debian: apt-get install postgresql)"
    echo "$d"
}

# Runs a command as the cluster's owner.
as_owner() {
    if (($(id -u) == 0)); then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start() {
    local bin dir port password tries=0 fsync=off
    [[ ${1:-} == durable ]] && fsync=on
    bin=$(bindir)
    dir=$(mktemp -d /tmp/tessaron-pg.XXXXXX)
    chmod 700 "$dir"
    (($(id -u) == 0)) && chown postgres: "$dir"
    password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$password" >"$dir/pwfile"
    (($(id -u) == 0)) && chown postgres: "$dir/pwfile"

    as_owner "$bin/initdb" -D "$dir/data" -U tessaron --pwfile="$dir/pwfile" \
        --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; rm -rf "$dir"; die "initdb failed"; }
    rm -f "$dir/pwfile"

    # A free port: try random ones above the usual range; a port taken between the check
    # and the start makes pg_ctl fail, and the next port is tried.
    while :; do
        tries=$((tries + 1))
        ((tries <= 20)) || { rm -rf "$dir"; die "no free port for the server"; }
        port=$((20000 + RANDOM % 30000))
        port_in_use "$port" && continue
        if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
            -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir -c fsync=$fsync -c max_connections=100" \
            >/dev/null 2>&1; then
            break
        fi
    done

    PGPASSWORD=$password "$bin/psql" -h 127.0.0.1 -p "$port" -U tessaron -d postgres -q \
        -v ON_ERROR_STOP=1 -c "CREATE DATABASE tessaron_test" >/dev/null ||
        { stop "$dir"; die "cannot create the test database"; }

    printf 'export TESSARON_PG_DIR=%q\n' "$dir"
    printf 'export PGPASSWORD=%q\n' "$password"
    printf 'export TESSARON_TEST_PG_URL=%q\n' "postgresql://tessaron@127.0.0.1:$port/tessaron_test"
    echo "pg-throwaway.sh: PostgreSQL on 127.0.0.1:$port, data in $dir" >&2
}

stop() {
    local dir=${1:-}
    [[ -n $dir && -d $dir && $dir == /tmp/tessaron-pg.* ]] || die "stop: not a throwaway cluster folder: '$dir'"
    if [[ -f $dir/data/postmaster.pid ]]; then
        as_owner "$(bindir)/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

case ${1:-} in
start) start "${2:-}" ;;
stop) stop "${2:-}" ;;
*) die "usage: pg-throwaway.sh start [durable] | stop DIR" ;;
esac
