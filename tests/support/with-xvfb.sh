#!/usr/bin/env bash
# Runs a command on a private Xvfb server. Xvfb picks a free display number itself
# (-displayfd) and reports it once it is ready, so runs in parallel never race for one
# display number, as `xvfb-run -a` can. It runs with -noreset: by default Xvfb resets
# whenever its last client leaves and drops any client still in its connection handshake
# at that moment; the scripts poll with short-lived xdotool calls while the program
# connects, so the program's start failed now and then ("could not connect to display").
#
#   with-xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]
set -euo pipefail
[[ $# -ge 2 ]] || {
    echo "usage: $0 WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]" >&2
    exit 2
}
screen=$1
shift

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

for _ in $(seq 1 150); do
    [[ -s $work/display ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        cat "$work/xvfb.log" >&2
        echo "Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
display=$(head -n 1 "$work/display")
[[ -n $display ]] || {
    echo "Xvfb reported no display" >&2
    exit 1
}
DISPLAY=:$display "$@"
