#!/usr/bin/env bash
# Checks that every C++ source of the project follows .clang-format; names the files
# that do not (clang-format -i FILE fixes one).
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
mapfile -t sources < <(find app controls data forms tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
"$clang_format" --dry-run -Werror "${sources[@]}"
echo "${#sources[@]} files follow .clang-format"
