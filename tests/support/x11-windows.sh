# shellcheck shell=bash
# Window look-ups for the scripts that drive the program under Xvfb; sourced.

# Prints the visible windows of process $1 titled exactly $2. The title is compared as
# `xdotool getwindowname` reads it (_NET_WM_NAME, UTF-8): `xdotool search --name` matches
# the legacy WM_NAME, which Qt 6.4 writes through the C library's locale, so that with no
# locale set "Aérea" there is not what the pattern says.
windows_titled() {
    local pid=$1 title=$2 w
    for w in $(xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null); do
        [[ $(xdotool getwindowname "$w" 2>/dev/null) == "$title" ]] && echo "$w"
    done
    return 0
}

# Prints the visible window of process $1 titled exactly $2 (the newest, if several are),
# looking every 0.2 s, at most $3 times, and giving up early once the process has ended.
# When none appears, lists the windows shown on standard error and fails.
wait_for_window() {
    local pid=$1 title=$2 tries=$3 win w
    for _ in $(seq 1 "$tries"); do
        win=$(windows_titled "$pid" "$title" | tail -n1)
        [[ -n $win ]] && {
            echo "$win"
            return 0
        }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    echo "window \"$title\" did not appear; windows shown:" >&2
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  $(xdotool getwindowname "$w")" >&2
    done
    return 1
}
