#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a separate
# folder and runs the whole test suite there (packaging, benchmarks and the 300-million-
# character rows left out: the plain suite runs those; under the sanitizers they take gigabytes).
# Any sanitizer finding stops the test program that hit it, so the script fails.
#
#   CADASTRO_SANITIZE_BUILD_DIR   build folder (default: build-asan)
#   CADASTRO_TEST_PG_PORT/SOCKET  a running PostgreSQL test server; without them one is
#                                 started here (scripts/pg-test-server.sh) and stopped after
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

build_dir=${CADASTRO_SANITIZE_BUILD_DIR:-build-asan}
jobs=${CADASTRO_JOBS:-$(nproc)}

cmake -S . -B "$build_dir" -G Ninja -DCADASTRO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCADASTRO_SANITIZE=ON -DCADASTRO_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "$jobs"

if [[ -z ${CADASTRO_TEST_PG_PORT:-} ]]; then
    env_file=$(mktemp /tmp/cadastro-pg-env.XXXXXX)
    trap 'bash "$source_dir/scripts/pg-test-server.sh" stop "$env_file"' EXIT
    bash scripts/pg-test-server.sh start "$env_file"
    set -a
    # shellcheck source=/dev/null
    source "$env_file"
    set +a
fi

supp=$PWD/tests/sanitizers
# halt_on_error: the first finding ends the program with a failing status.
# asan.supp: findings inside third-party libraries (named by library, never our code).
# lsan.supp: the few leaks of third-party code that the suite meets, named by function
# (never by library, which would hide our own leaks below a Qt frame).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:suppressions=$supp/asan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

cd "$build_dir"
ctest --output-on-failure --parallel "$jobs" --label-exclude 'packaging|bench|format|huge'
