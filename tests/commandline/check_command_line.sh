#!/usr/bin/env bash
# Runs the program with each command line of the table below, with no display, no Qt
# platform chosen and a settings environment that would make a run create its SQLite
# register, and checks the exit status, what went to standard output and standard error,
# and that no database file was made: --help, --version and a wrong command line are
# answered before any window or database is touched.
#
# usage: check_command_line.sh CADASTRO-EXECUTABLE VERSION
set -euo pipefail

[[ $# -eq 2 ]] || {
    echo "usage: $0 CADASTRO-EXECUTABLE VERSION" >&2
    exit 2
}
program=$1 version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Arguments | exit status | a line standard output must hold (fixed text, whole line)
# | a text standard error must hold (empty: standard error must be empty).
cases=(
    "--help|0|Usage: cadastro [options]|"
    "-h|0|  -v, --version  Show the version and exit.|"
    "--version|0|cadastro $version|"
    "-v|0|cadastro $version|"
    "-platform offscreen --version|0|cadastro $version|"
    "--platform offscreen -style=fusion -reverse -qwindowtitle Title --help|0|Usage: cadastro [options]|"
    "--bogus|2||cadastro: Unknown option 'bogus'."
    "-platform offscreen -x|2||cadastro: Unknown option 'x'."
    "register.sqlite|2||cadastro: Unexpected argument 'register.sqlite'"
    "-platform|2||cadastro: Missing value after '-platform'."
)

for entry in "${cases[@]}"; do
    IFS='|' read -r arguments expected_status stdout_line stderr_text <<<"$entry"
    read -r -a argv <<<"$arguments"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" CADASTRO_BACKEND=sqlite \
        timeout 30 "$program" "${argv[@]}" >"$work/stdout" 2>"$work/stderr" || status=$?
    label="cadastro $arguments"
    [[ $status -eq $expected_status ]] || fail "$label: exit status $status, expected $expected_status"
    if [[ -n $stdout_line ]]; then
        grep -qxF -- "$stdout_line" "$work/stdout" || fail "$label: standard output lacks the line '$stdout_line'"
    else
        [[ ! -s $work/stdout ]] || fail "$label: standard output is not empty"
    fi
    if [[ -n $stderr_text ]]; then
        grep -qF -- "$stderr_text" "$work/stderr" || fail "$label: standard error lacks '$stderr_text'"
        grep -qxF "Try 'cadastro --help' for more information." "$work/stderr" ||
            fail "$label: standard error does not point to --help"
    else
        [[ ! -s $work/stderr ]] || fail "$label: standard error is not empty"
    fi
    if ((failures)); then
        echo "--- standard output of $label:" >&2
        cat "$work/stdout" >&2
        echo "--- standard error of $label:" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
done

# The help names the settings files (the literal $XDG_CONFIG_HOME and $XDG_CONFIG_DIRS and
# the paths they give here), the environment variables and the manual page.
mkdir -p "$work/xdg/cadastro"
echo "backend=sqlite" >"$work/xdg/cadastro/cadastro.ini"
env -u DISPLAY XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/none:$work/xdg" "$program" --help >"$work/help"
# shellcheck disable=SC2016
for text in '$XDG_CONFIG_HOME/cadastro/cadastro.ini' "$work/config/cadastro/cadastro.ini" \
    '$XDG_CONFIG_DIRS' "(here: $work/xdg/cadastro/cadastro.ini)" \
    CADASTRO_BACKEND CADASTRO_SQLITE_FILE CADASTRO_COMMAND_TIMEOUT "man cadastro"; do
    grep -qF -- "$text" "$work/help" || fail "the help does not name $text"
done

if [[ -n $(find "$work/data" "$work/config" -mindepth 1 -print -quit) ]]; then
    find "$work/data" "$work/config" -mindepth 1 >&2
    fail "the program made files although no run was asked for"
fi
((failures == 0)) || exit 1
echo "PASS: ${#cases[@]} command lines answered without a window or a database"
