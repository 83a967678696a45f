#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, on the loopback address only.
#
#   scripts/pg-test-server.sh start ENV_FILE   initdb into a new temporary folder, start the
#                                              server, create the login role the tests use,
#                                              and write ENV_FILE (CADASTRO_TEST_PG_PORT,
#                                              CADASTRO_TEST_PG_SOCKET, CADASTRO_TEST_PG_DIR);
#                                              with the pgbouncer package installed, also a
#                                              PgBouncer in front of it (start_pgbouncer,
#                                              CADASTRO_TEST_PGBOUNCER_PORT)
#   scripts/pg-test-server.sh start-pair ENV_FILE
#                                              the same server as a primary with a streaming
#                                              standby (pg_basebackup -R) on another port, in
#                                              synchronous replication: a commit is reported
#                                              done once the standby has it. ENV_FILE also
#                                              gets CADASTRO_TEST_PG_STANDBY_PORT; the
#                                              standby's data folder is $CADASTRO_TEST_PG_DIR/standby
#   scripts/pg-test-server.sh stop ENV_FILE    stop that server (or pair) and remove its folder
#
# initdb refuses to run as root, so as root the server runs as the `postgres` user.
set -euo pipefail

usage() {
    echo "usage: $0 start|start-pair|stop ENV_FILE" >&2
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

# Starts the server of data folder $2 on a free port, logging to $3; prints the port.
start_on_free_port() {
    local bin=$1 data=$2 log=$3 options=$4 port
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        if as_owner "$bin/pg_ctl" -D "$data" -l "$log" -w -t 60 \
            -o "-p $port -k $dir/socket -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200 $options" \
            start >/dev/null; then
            echo "$port"
            return 0
        fi
    done
    cat "$log" >&2
    return 1
}

psql_on() {
    as_owner "$(pg_bin)/psql" -q -X -A -t -h "$dir/socket" -p "$1" -U postgres -d postgres -v ON_ERROR_STOP=1 \
        -c "$2"
}

start() {
    local bin port
    bin=$(pg_bin)
    dir=$(mktemp -d /tmp/cadastro-pg-test.XXXXXX)
    chmod 755 "$dir"
    mkdir -p "$dir/socket"
    [[ $(id -u) -eq 0 ]] && chown -R postgres: "$dir"

    as_owner "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --no-locale \
        --auth-local=trust --auth-host=scram-sha-256 -N >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }

    # wal_level=replica and max_wal_senders are the defaults; named for the pair.
    port=$(start_on_free_port "$bin" "$dir/data" "$dir/server.log" "-c wal_level=replica -c max_wal_senders=4")

    # The login the register uses by default.
    psql_on "$port" "CREATE ROLE sa LOGIN SUPERUSER PASSWORD 'vopu'" >/dev/null

    cat >"$env_file" <<EOF2
export CADASTRO_TEST_PG_PORT=$port
export CADASTRO_TEST_PG_SOCKET=$dir/socket
export CADASTRO_TEST_PG_DIR=$dir
EOF2
    primary_port=$port
    start_pgbouncer "$port"
}

# PgBouncer with the settings Debian ships (/etc/pgbouncer/pgbouncer.ini) and what a site
# adds to them: the register's database line, transaction pooling and SCRAM logins (its
# users file holds the role's SCRAM secret, as the server stores it); its own files, the
# loopback address and a free port for a throw-away run. It runs as the `postgres` user
# and reaches the server as the role cadastro_pooled, in a database of that role's own.
start_pgbouncer() {
    local server_port=$1 port secret conf=$dir/pgbouncer
    if [[ ! -x /usr/sbin/pgbouncer || ! -f /etc/pgbouncer/pgbouncer.ini ]]; then
        echo "pgbouncer is not installed: the tests through the pooler will be skipped" >&2
        return 0
    fi
    mkdir -p "$conf"
    [[ $(id -u) -eq 0 ]] && chown postgres: "$conf"
    psql_on "$server_port" "CREATE ROLE cadastro_pooled LOGIN PASSWORD 'pooled'" >/dev/null
    psql_on "$server_port" "CREATE DATABASE cadastro_pooled OWNER cadastro_pooled" >/dev/null
    secret=$(psql_on "$server_port" "SELECT rolpassword FROM pg_authid WHERE rolname = 'cadastro_pooled'")
    printf '"cadastro_pooled" "%s"\n' "$secret" >"$conf/userlist.txt"
    [[ $(id -u) -eq 0 ]] && chown postgres: "$conf/userlist.txt"
    chmod 600 "$conf/userlist.txt"
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        # Debian's file as it is, the database line, and the run's own settings in a
        # [pgbouncer] section of their own at the end, where they win over the file's.
        sed -e "s|^\\[databases\\]\$|[databases]\nbd_tavrelo_v2.0.0.9 = host=127.0.0.1 port=$server_port dbname=cadastro_pooled|" \
            /etc/pgbouncer/pgbouncer.ini >"$conf/pgbouncer.ini"
        cat >>"$conf/pgbouncer.ini" <<EOF2

[pgbouncer]
logfile = $conf/pgbouncer.log
pidfile = $conf/pgbouncer.pid
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $conf/userlist.txt
pool_mode = transaction
EOF2
        if as_owner /usr/sbin/pgbouncer -d -q "$conf/pgbouncer.ini"; then
            for _ in $(seq 1 100); do
                if port_in_use "$port"; then
                    echo "export CADASTRO_TEST_PGBOUNCER_PORT=$port" >>"$env_file"
                    return 0
                fi
                sleep 0.05
            done
        fi
        stop_pgbouncer "$dir"
    done
    cat "$conf/pgbouncer.log" >&2
    exit 1
}

stop_pgbouncer() {
    local pidfile=$1/pgbouncer/pgbouncer.pid
    if [[ -f $pidfile ]]; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    fi
}

# A standby made from the primary with pg_basebackup -R (it connects back over the socket,
# where local replication is trusted), then synchronous replication switched on.
start_pair() {
    local bin standby_port
    start
    bin=$(pg_bin)
    as_owner "$bin/pg_basebackup" -h "$dir/socket" -p "$primary_port" -U postgres -D "$dir/standby" \
        -R -X stream -c fast >"$dir/basebackup.log" 2>&1 ||
        { cat "$dir/basebackup.log" >&2; exit 1; }
    echo "export CADASTRO_TEST_PG_STANDBY_PORT=pending" >>"$env_file" # stop finds the standby
    standby_port=$(start_on_free_port "$bin" "$dir/standby" "$dir/standby.log" "-c hot_standby=on -c cluster_name=cadastro_standby")
    sed -i "s/^export CADASTRO_TEST_PG_STANDBY_PORT=.*/export CADASTRO_TEST_PG_STANDBY_PORT=$standby_port/" "$env_file"

    # Set on the primary only, after the copy: the standby, once promoted, has no standby
    # of its own to wait for, so its commits do not wait.
    psql_on "$primary_port" "ALTER SYSTEM SET synchronous_standby_names = 'cadastro_standby'" >/dev/null
    psql_on "$primary_port" "SELECT pg_reload_conf()" >/dev/null
    for _ in $(seq 1 300); do
        [[ $(psql_on "$primary_port" "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'") == 1 ]] &&
            return 0
        sleep 0.1
    done
    echo "the standby did not become synchronous" >&2
    cat "$dir/standby.log" >&2
    exit 1
}

stop() {
    [[ -f $env_file ]] || return 0
    local dir data
    dir=$(sed -n 's/^export CADASTRO_TEST_PG_DIR=//p' "$env_file")
    [[ -n $dir ]] && stop_pgbouncer "$dir"
    # The primary first, so that no client waits on it for a standby already gone.
    for data in "$dir/data" "$dir/standby"; do
        if [[ -n $dir && -d $data ]]; then
            as_owner "$(pg_bin)/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
        fi
    done
    [[ -n $dir && $dir == /tmp/cadastro-pg-test.* ]] && rm -rf "$dir"
    rm -f "$env_file"
}

case $action in
start) start ;;
start-pair) start_pair ;;
stop) stop ;;
*) usage ;;
esac
