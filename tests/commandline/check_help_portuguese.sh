#!/usr/bin/env bash
# `cadastro --help` under a Brazilian Portuguese desktop: the whole text in Portuguese,
# with no English word left between the names it quotes.
#
# usage: check_help_portuguese.sh CADASTRO-EXECUTABLE
set -euo pipefail

program=$1
help=$(env -u DISPLAY "$program" --help)

fail() {
    echo "FAIL: $*" >&2
    echo "--- the help:" >&2
    echo "$help" >&2
    exit 1
}

grep -qxF "Uso: cadastro [opções]" <<<"$help" || fail "the help is not in Portuguese"
grep -qF "CADASTRO_REQUIRE_AUTH e CADASTRO_RESULT_MEMORY_MB" <<<"$help" ||
    fail "the list of variables does not end in Portuguese"
# English words that joined or introduced the help's sections.
for word in and else from Usage Options Settings; do
    ! grep -qw -- "$word" <<<"$help" || fail "the help holds the English word '$word'"
done
echo "PASS: the help is in Portuguese"
