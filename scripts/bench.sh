#!/usr/bin/env bash
# Runs Cadastro's benchmark in one go: installs what is missing, builds in Release
# (build-release/ unless CADASTRO_BENCH_BUILD_DIR says otherwise), starts a throw-away
# PostgreSQL server, writes the registers of 10,000, 100,000 and 1,000,000 rows to SQLite
# and PostgreSQL, runs the benchmark (the round trips per command over a slow link
# included, through a delay proxy to that server) and stops the server. Exits 0 when
# every target passes, 1 when one fails.
#
#   bash scripts/bench.sh [--sizes 10000,100000,1000000]
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=10000,100000,1000000
if [[ ${1:-} == --sizes && -n ${2:-} ]]; then
    sizes=$2
fi

bash scripts/install-deps.sh test
build_dir=${CADASTRO_BENCH_BUILD_DIR:-build-release}
cmake -S . -B "$build_dir" -G Ninja -DCADASTRO_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target cadastro_bench cadastro_benchdata

data_dir=$(mktemp -d /tmp/cadastro-bench-data.XXXXXX)
env_file=$(mktemp /tmp/cadastro-bench-pg.XXXXXX)
cleanup() {
    bash scripts/pg-test-server.sh stop "$env_file"
    rm -rf "$data_dir"
}
trap cleanup EXIT
bash scripts/pg-test-server.sh start "$env_file"
set -a
# shellcheck source=/dev/null
source "$env_file"
set +a

"$build_dir/bench/cadastro_benchdata" "$data_dir" ${sizes//,/ }
"$build_dir/bench/cadastro_bench" --data "$data_dir" --sizes "$sizes"
