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
