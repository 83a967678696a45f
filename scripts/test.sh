#!/usr/bin/env bash
# Installs, builds, starts a throw-away PostgreSQL server and runs every test with ctest.
# Exits with ctest's status; the server is stopped whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

env_file=$(mktemp /tmp/cadastro-pg-env.XXXXXX)
trap 'bash scripts/pg-test-server.sh stop "$env_file"' EXIT
bash scripts/pg-test-server.sh start "$env_file"
set -a
# shellcheck source=/dev/null
source "$env_file"
set +a

status=0
(cd "${CADASTRO_BUILD_DIR:-build}" && ctest --output-on-failure --parallel "$(nproc)") || status=$?
exit "$status"
