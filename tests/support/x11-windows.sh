# shellcheck shell=bash
# Window look-ups for the scripts that drive the program under Xvfb; sourced. Their
# locals carry an x11_ prefix: a local named like a readonly variable of the caller's
# (check_package.sh has a readonly title) fails, and the caller's value would be used.

# Prints the visible windows of process $1 titled exactly $2. The title is compared as
# `xdotool getwindowname` reads it (_NET_WM_NAME, UTF-8): `xdotool search --name` matches
# the legacy WM_NAME, which Qt 6.4 writes through the C library's locale, so that with no
# locale set "Aérea" there is not what the pattern says.
windows_titled() {
    local x11_pid=$1 x11_title=$2 x11_w
    for x11_w in $(xdotool search --all --onlyvisible --pid "$x11_pid" 2>/dev/null); do
        [[ $(xdotool getwindowname "$x11_w" 2>/dev/null) == "$x11_title" ]] && echo "$x11_w"
    done
    return 0
}

# Prints the visible window of process $1 titled exactly $2 (the newest, if several are),
# looking every 0.2 s, at most $3 times, and giving up early once the process has ended.
# When none appears, lists the windows shown on standard error and fails.
wait_for_window() {
    local x11_pid=$1 x11_title=$2 x11_tries=$3 x11_win x11_w
    for _ in $(seq 1 "$x11_tries"); do
        x11_win=$(windows_titled "$x11_pid" "$x11_title" | tail -n1)
        [[ -n $x11_win ]] && {
            echo "$x11_win"
            return 0
        }
        kill -0 "$x11_pid" 2>/dev/null || break
        sleep 0.2
    done
    echo "window \"$x11_title\" did not appear; windows shown:" >&2
    for x11_w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  $(xdotool getwindowname "$x11_w")" >&2
    done
    return 1
}
