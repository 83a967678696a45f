#!/usr/bin/env bash
# A typical search, end to end, on the real program under Xvfb, driven with xdotool:
# "&Pesquisar" on the record form, the chooser set to "codigo", 12 searched, Down in the
# grid, the search form closed, "&Editar" confirmed, the city changed, "&Gravar" and its
# notice; then the row in the database is checked.
#
#   typical_search.sh CADASTRO-EXECUTABLE SOURCE-DIR CLOSE-WINDOW-HELPER
#
# Exits 77 (skipped) when xvfb-run, xdotool or sqlite3 is missing. Xvfb runs no window
# manager: windows are focused with `xdotool windowfocus` (after a modal dialog closes the
# X focus falls to the root window) and closed with WM_DELETE_WINDOW by the helper.
set -euo pipefail

record_title="Cadastro de Companhia Aérea"
search_title="Formulário de consulta"
question_title="Confirm"
notice_title="Information"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# --- inner mode: runs on the private Xvfb of tests/support/with-xvfb.sh ------------

# shellcheck source=SCRIPTDIR/../support/x11-windows.sh
source "$(dirname "$0")/../support/x11-windows.sh"

# Prints the id of the program's window titled exactly $1, waiting up to 30 s for it.
window_of() {
    wait_for_window "$1" "$2" 150
}

# Focuses a window and gives the program time to take the focus in.
focus() {
    xdotool windowfocus "$1"
    sleep 0.5
}

keys() {
    xdotool key --delay 80 "$@"
    sleep 0.5
}

typed() {
    xdotool type --delay 80 "$1"
    sleep 0.3
}

# Waits until the window $1 is gone.
gone() {
    for _ in $(seq 1 100); do
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
        xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable" || return 0
        sleep 0.1
    done
    return 1
}

# Answers the dialog $1 with Return (its default button) until it closes: on a loaded
# machine the key can reach the dialog before the dialog has taken the focus, and is
# lost. The key is sent again only while the dialog is still there.
answer() {
    for _ in 1 2 3 4 5; do
        focus "$1"
        keys Return
        gone "$1" && return 0
    done
    return 1
}

drive() {
    local program=$1 helper=$2 work=$3
    "$program" >"$work/stdout.txt" 2>"$work/stderr.txt" &
    pid=$! # global: the EXIT trap runs after this function's locals are gone
    trap 'kill "${pid:-}" 2>/dev/null || true' EXIT

    local record search box
    record=$(window_of "$pid" "$record_title")
    focus "$record"
    keys alt+p
    search=$(window_of "$pid" "$search_title")
    focus "$search"
    typed "12"           # the search text box has the focus
    keys Tab Tab         # past "&Pesquisar" to the chooser
    typed "cod"          # completed to "codigo"
    keys alt+p           # the search
    keys Tab Down        # into the grid, to the second record found
    "$helper" "$search"  # the close box
    gone "$search" || fail "the search form did not close"

    focus "$record"
    keys alt+e           # "&Editar"
    box=$(window_of "$pid" "$question_title")
    answer "$box" || fail "the question did not close" # OK

    focus "$record"
    xdotool mousemove --window "$record" 200 180 click 1 # the "Cidade sede" box
    sleep 0.3
    keys ctrl+a
    typed "natal"
    keys alt+g           # "&Gravar"
    box=$(window_of "$pid" "$notice_title")
    answer "$box" || fail "the notice did not close"

    "$helper" "$record"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    local status=0
    wait "$pid" || status=$?
    trap - EXIT
    return "$status"
}

if [[ ${1:-} == --drive ]]; then
    drive "$2" "$3" "$4"
    exit
fi

# --- outer mode -------------------------------------------------------------------
[[ $# -eq 3 ]] || fail "usage: $0 CADASTRO-EXECUTABLE SOURCE-DIR CLOSE-WINDOW-HELPER"
program=$1 source=$2 helper=$3
for tool in Xvfb xdotool xwininfo sqlite3; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: $tool is not installed"
        exit 77
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
database="$work/register.sqlite"
# Made as scripts/run.sh makes it: by the sqlite3 shell, from the schema script as shipped.
sqlite3 "$database" <"$source/sql/sqlite/schema.sql"
sqlite3 "$database" <"$source/sql/sqlite/samples.sql"

export CADASTRO_BACKEND=sqlite CADASTRO_SQLITE_FILE=$database
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work
unset QT_QPA_PLATFORM
bash "$source/tests/support/with-xvfb.sh" 1280x1024x24 bash "$0" --drive "$program" "$helper" "$work" ||
    fail "the program failed (exit $?); its error output: $(cat "$work/stderr.txt")"

found=$(sqlite3 "$database" "select id, codigo, cidadeSede from CadastroCompanhiaAerea2 where codigo = 12 order by id")
expected_found=$(sqlite3 "$database" "select id from CadastroCompanhiaAerea2 where codigo = 12 and cidadeSede = 'NATAL' collate binary")
echo "rows with code 12 afterwards:"
echo "$found"
[[ $(grep -c '|NATAL$' <<<"$found") -eq 1 ]] || fail "exactly one record with code 12 should now be in NATAL"
# The second record the search listed is the one changed: the search returned the rows
# in the server's order, which for this table is by id.
[[ $expected_found == 9 ]] || fail "the record changed is $expected_found, expected 9"
grep -q "^Connecting to SQL" "$work/stdout.txt" || fail "no progress line on standard output"
echo "PASS: typical search"
