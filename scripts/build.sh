#!/usr/bin/env bash
# Configures and builds Cadastro in build/ (or $CADASTRO_BUILD_DIR).
#
#   scripts/build.sh program   the program only (what scripts/run.sh needs)
#   scripts/build.sh all       the program, the tests and the benchmarks (the default)
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
case $what in
program) extras=OFF ;;
all) extras=ON ;;
*)
    echo "usage: $0 [program|all]" >&2
    exit 2
    ;;
esac

build_dir=${CADASTRO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCADASTRO_WERROR=ON -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    -DCADASTRO_TESTS="$extras" -DCADASTRO_BENCH="$extras" >/dev/null
if [[ $what == program ]]; then
    cmake --build "$build_dir" --parallel "$(nproc)" --target cadastro
else
    cmake --build "$build_dir" --parallel "$(nproc)"
fi
