#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, on the loopback address only.
#
#   scripts/pg-test-server.sh start ENV_FILE   initdb into a new temporary folder, start the
#                                              server, create the login role the tests use,
#                                              and write ENV_FILE (CADASTRO_TEST_PG_PORT,
#                                              CADASTRO_TEST_PG_SOCKET, CADASTRO_TEST_PG_DIR)
#   scripts/pg-test-server.sh stop ENV_FILE    stop that server and remove its folder
#
# initdb refuses to run as root, so as root the server runs as the `postgres` user.
set -euo pipefail

usage() {
    echo "usage: $0 start|stop ENV_FILE" >&2
    exit 2
}

[[ $# -eq 2 ]] || usage
action=$1
env_file=$2

pg_bin() {
    local dir
    dir=$(printf '%s\n' /usr/lib/postgresql/*/bin | grep -v '\*' | sort -V | tail -n 1 || true)
    if [[ -z $dir ]]; then
        echo "PostgreSQL server binaries not found (install the postgresql package)" >&2
        exit 1
    fi
    echo "$dir"
}

# Runs a command as the server's owner.
as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

port_in_use() {
    (: </dev/tcp/127.0.0.1/"$1") 2>/dev/null
}

free_port() {
    local port=$((20000 + RANDOM % 20000))
    while port_in_use "$port"; do
        port=$((port + 1))
    done
    echo "$port"
}

start() {
    local bin dir port
    bin=$(pg_bin)
    dir=$(mktemp -d /tmp/cadastro-pg-test.XXXXXX)
    chmod 755 "$dir"
    mkdir -p "$dir/socket"
    [[ $(id -u) -eq 0 ]] && chown -R postgres: "$dir"

    as_owner "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --no-locale \
        --auth-local=trust --auth-host=scram-sha-256 -N >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }

    for _ in 1 2 3 4 5; do
        port=$(free_port)
        if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-p $port -k $dir/socket -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" \
            start >/dev/null; then
            break
        fi
        port=""
    done
    if [[ -z $port ]]; then
        cat "$dir/server.log" >&2
        exit 1
    fi

    # The login the register uses by default.
    as_owner "$bin/psql" -q -X -h "$dir/socket" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE sa LOGIN SUPERUSER PASSWORD 'vopu'" >/dev/null

    cat >"$env_file" <<EOF
export CADASTRO_TEST_PG_PORT=$port
export CADASTRO_TEST_PG_SOCKET=$dir/socket
export CADASTRO_TEST_PG_DIR=$dir
EOF
}

stop() {
    [[ -f $env_file ]] || return 0
    local dir
    dir=$(sed -n 's/^export CADASTRO_TEST_PG_DIR=//p' "$env_file")
    if [[ -n $dir && -d $dir/data ]]; then
        as_owner "$(pg_bin)/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    [[ -n $dir && $dir == /tmp/cadastro-pg-test.* ]] && rm -rf "$dir"
    rm -f "$env_file"
}

case $action in
start) start ;;
stop) stop ;;
*) usage ;;
esac
