#!/usr/bin/env bash
# Installs, builds, starts a throw-away PostgreSQL server and runs every check:
#   1. the test suite (ctest) on SQLite, PostgreSQL and ODBC, the package and the
#      benchmark's smoke run included;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer, and the
#      connection tests built with ThreadSanitizer;
#   3. a bounded fuzzing run of the integer and SQL-text parsers.
# The server is stopped whatever happens; the exit status is non-zero when any part failed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
bash scripts/build.sh all

env_file=$(mktemp /tmp/cadastro-pg-env.XXXXXX)
trap 'bash scripts/pg-test-server.sh stop "$env_file"' EXIT
bash scripts/pg-test-server.sh start "$env_file"
set -a
# shellcheck source=/dev/null
source "$env_file"
set +a

passed=0
failed=0
run_part() {
    local name=$1
    shift
    echo "=== $name"
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "=== $name FAILED" >&2
        failed=$((failed + 1))
    fi
}

run_suite() {
    (cd "${CADASTRO_BUILD_DIR:-build}" && ctest --output-on-failure --parallel "$(nproc)")
}

run_part "fuzzing" bash scripts/fuzz.sh
run_part "sanitizers" bash scripts/sanitize.sh
run_part "thread sanitizer" bash scripts/tsan.sh
run_part "test suite" run_suite

echo "parts: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
