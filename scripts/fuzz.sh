#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for a bounded number
# of inputs. Fails on any finding (a crash, a sanitizer report, a differential mismatch).
#
#   CADASTRO_FUZZ_RUNS       inputs per target (default 1000000)
#   CADASTRO_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   CADASTRO_FUZZ_ARGS       extra libFuzzer options, e.g. "-max_total_time=600"
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${CADASTRO_FUZZ_BUILD_DIR:-build-fuzz}
runs=${CADASTRO_FUZZ_RUNS:-1000000}
targets=(fuzz_integer_text fuzz_sql_text fuzz_settings_file)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCADASTRO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCADASTRO_FUZZ=ON -DCADASTRO_TESTS=OFF -DCADASTRO_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "${CADASTRO_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for target in "${targets[@]}"; do
    dict=fuzz/${target#fuzz_}.dict
    corpus="$build_dir/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target: $runs inputs"
    log="$build_dir/$target.log"
    status=0
    # shellcheck disable=SC2086
    "$build_dir/fuzz/$target" -runs="$runs" -dict="$dict" -max_len=256 -print_final_stats=1 \
        -artifact_prefix="$build_dir/$target-" ${CADASTRO_FUZZ_ARGS:-} "$corpus" >"$log" 2>&1 || status=$?
    grep -E '^(INFO: Seed|Done|stat::number_of_executed_units)' "$log" || true
    if [[ $status -ne 0 ]]; then
        tail -n 40 "$log" >&2
        echo "$target found a fault (status $status); the input is in $build_dir/$target-*" >&2
        exit "$status"
    fi
done
