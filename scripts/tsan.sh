#!/usr/bin/env bash
# Builds the connection tests with ThreadSanitizer in a separate folder and runs them on
# SQLite, PostgreSQL and ODBC: each connection's engine lives on its worker thread while
# the GUI thread waits, cancels and gives up on it; any data race found fails the script.
#
#   CADASTRO_TSAN_BUILD_DIR       build folder (default: build-tsan)
#   CADASTRO_TEST_PG_PORT/SOCKET  a running PostgreSQL test server; without them one is
#                                 started here (scripts/pg-test-server.sh) and stopped after
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

build_dir=${CADASTRO_TSAN_BUILD_DIR:-build-tsan}
jobs=${CADASTRO_JOBS:-$(nproc)}
tests=(tst_connection_open tst_postgres_engine test_dataset tst_record_watch)

cmake -S . -B "$build_dir" -G Ninja -DCADASTRO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCADASTRO_TSAN=ON -DCADASTRO_HARDENING=OFF -DCADASTRO_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "$jobs" --target "${tests[@]}"

if [[ -z ${CADASTRO_TEST_PG_PORT:-} ]]; then
    env_file=$(mktemp /tmp/cadastro-pg-env.XXXXXX)
    trap 'bash "$source_dir/scripts/pg-test-server.sh" stop "$env_file"' EXIT
    bash scripts/pg-test-server.sh start "$env_file"
    set -a
    # shellcheck source=/dev/null
    source "$env_file"
    set +a
fi

# Qt's libraries are not built with ThreadSanitizer: what they do between threads (an
# event posted to the GUI thread) is invisible to it, so their frames are suppressed by
# module (tsan.supp); every frame of our own is checked.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
regex=$(IFS='|'; echo "^(${tests[*]})_")
cd "$build_dir"
ctest --output-on-failure --parallel "$jobs" --tests-regex "$regex"
