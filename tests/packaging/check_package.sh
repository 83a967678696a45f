#!/usr/bin/env bash
# Builds the Debian package as a packager does (scripts/package.sh: Debian's build flags,
# in BUILD-DIR/package, kept between runs so that a rebuild is quick), checks it with
# lintian and appstreamcli, checks its contents and control fields, then installs it,
# reads its manual page, asks the installed program for --help and --version without a
# display, starts it under Xvfb with no settings but the package's system-wide file (which
# chooses a fresh SQLite register), closes its window and checks what it wrote. The package
# is purged again at the end, whatever happens, its system-wide settings file with it (a
# copy of cadastro installed before the test is replaced by this build and purged with it).
#
# usage: check_package.sh BUILD-DIR SOURCE-DIR VERSION DEBIAN-REVISION MAINTAINER
#                         CLOSE-WINDOW-HELPER
# Exit status 77 (skipped) when not run as root, after the package checks.
set -euo pipefail

readonly title="Cadastro de Companhia Aérea"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# --- inner mode: runs on the private Xvfb of tests/support/with-xvfb.sh ------------
# shellcheck source=SCRIPTDIR/../support/x11-windows.sh
source "$(dirname "$0")/../support/x11-windows.sh"

# Starts /usr/bin/cadastro, waits for its main window, and closes the window as a
# window manager's close box does. The program then leaves its event loop and exits
# normally, which is what flushes its standard output into the redirected file: a
# signal would end it before the block-buffered lines reach the file. Xvfb runs no
# window manager, so the close request (WM_DELETE_WINDOW) is sent by our own small X11
# helper; xdotool's windowclose would destroy the window instead, which Qt ignores.
run_installed() {
    local helper=$1 work=$2
    /usr/bin/cadastro >"$work/stdout.txt" 2>"$work/stderr.txt" &
    local pid=$! win
    # up to about a minute on a busy machine
    if ! win=$(wait_for_window "$pid" "$title" 300); then
        kill "$pid" 2>/dev/null || true
        wait "$pid" || true
        return 1
    fi
    # The application's error box has the program's name as its caption.
    if [[ -n $(windows_titled "$pid" cadastro) ]]; then
        echo "an error box is shown" >&2
        kill "$pid" 2>/dev/null || true
        wait "$pid" || true
        return 1
    fi
    "$helper" "$win"
    for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the program did not end after its window was closed" >&2
        kill "$pid" 2>/dev/null || true
    fi
    local status=0
    wait "$pid" || status=$?
    return "$status"
}

if [[ ${1:-} == --run-installed ]]; then
    run_installed "$2" "$3"
    exit
fi

# --- outer mode -------------------------------------------------------------------
[[ $# -eq 6 ]] ||
    fail "usage: $0 BUILD-DIR SOURCE-DIR VERSION DEBIAN-REVISION MAINTAINER CLOSE-WINDOW-HELPER"
build=$1 source=$2 version=$3 revision=$4 maintainer=$5 helper=$6

work=$(mktemp -d)
installed_by_us=0
cleanup() {
    if ((installed_by_us)); then
        # Purged, not only removed: dpkg keeps a removed package's conffiles, and a
        # system-wide settings file left behind would steer every later run.
        dpkg -P cadastro >/dev/null || echo "warning: dpkg -P cadastro failed" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== building the package (scripts/package.sh)"
# As the README shows: from the checkout's top folder, the folder given relative to it, the
# package written into that folder.
package_dir=$(realpath -m --relative-to="$source" "$build/package")
rm -f "$build/package"/cadastro_*.deb
(cd "$source" && CADASTRO_MAINTAINER=$maintainer bash scripts/package.sh "$package_dir") \
    >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "scripts/package.sh failed"; }
deb=$(tail -n 1 "$work/package.log")
[[ $deb == "$(realpath "$build/package")"/cadastro_*.deb && -f $deb ]] ||
    { cat "$work/package.log" >&2; fail "scripts/package.sh did not name a package in $build/package"; }
echo "package: $(basename "$deb")"

echo "== lintian"
# Every error and warning fails the test; lintian --pedantic reports no informational or
# pedantic tag for this package today, so none is excused here. One warning is overridden
# in the package itself (packaging/cadastro.lintian-overrides): initial-upload-closes-no-bugs,
# since the package is not uploaded to Debian and has no ITP bug to close. The full
# output, overrides included, goes to the log.
lintian -i --pedantic --show-overrides --fail-on none "$deb" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt" >&2; fail "lintian did not run"; }
cat "$work/lintian.txt"
if grep -E '^[EW]: ' "$work/lintian.txt" >&2; then
    fail "lintian reports errors or warnings (above)"
fi

echo "== contents"
metainfo_name=io.github.cadastro.cadastro.metainfo.xml
dpkg-deb -c "$deb" >"$work/contents.txt"
expected=(
    usr/bin/cadastro
    usr/share/man/man1/cadastro.1.gz
    usr/share/applications/cadastro.desktop
    usr/share/icons/hicolor/scalable/apps/cadastro.svg
    "usr/share/metainfo/$metainfo_name"
    usr/share/doc/cadastro/copyright
    usr/share/doc/cadastro/changelog.Debian.gz
    usr/share/doc/cadastro/cadastro.ini.example
    usr/share/doc/cadastro/changelog.gz
    usr/share/lintian/overrides/cadastro
    usr/share/doc/cadastro/README.md
    etc/xdg/cadastro/cadastro.ini
    usr/share/doc/cadastro/guia-do-usuario.md
    usr/share/cadastro/translations/cadastro_pt_BR.qm
)
while IFS= read -r script; do
    expected+=("usr/share/cadastro/sql/${script#"$source"/sql/}")
done < <(find "$source/sql" -type f -name '*.sql' | sort)
for path in "${expected[@]}"; do
    grep -q " \./${path}\$" "$work/contents.txt" || fail "the package lacks /$path"
done
grep -q '^-rwxr-xr-x .* \./usr/bin/cadastro$' "$work/contents.txt" ||
    fail "/usr/bin/cadastro is not an executable file (mode 755)"

echo "== conffiles"
# The system-wide settings file is the package's one conffile: dpkg keeps an
# administrator's changes to it on upgrades.
conffiles=$(dpkg-deb -I "$deb" conffiles 2>&1) || fail "the package has no conffiles: $conffiles"
[[ $conffiles == /etc/xdg/cadastro/cadastro.ini ]] ||
    fail "the conffiles are '$conffiles', not /etc/xdg/cadastro/cadastro.ini"
grep -q '^-rw-r--r-- .* \./etc/xdg/cadastro/cadastro\.ini$' "$work/contents.txt" ||
    fail "/etc/xdg/cadastro/cadastro.ini is not a file of mode 644"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
# The package names of a relation field, one a line, without versions.
names() { field "$1" | sed -e 's/[,|]/\n/g' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e '/^$/d'; }
[[ $(field Package) == cadastro ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version-$revision" ]] ||
    fail "Version is '$(field Version)', not $version-$revision"
[[ $(field Section) == database ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == "$maintainer" ]] || fail "Maintainer is '$(field Maintainer)', not $maintainer"
# The package that holds a shared library here, as dpkg-shlibdeps names it: Debian 13
# renamed some (libqt6core6t64).
library_package() {
    dpkg -S "*/$1" 2>/dev/null | sed -n 's/^\([^:]*\):[^:]*: .*/\1/p' | head -n 1
}
qt_libraries=()
for library in libQt6Core.so.6 libQt6Widgets.so.6; do
    package=$(library_package "$library")
    [[ -n $package ]] || fail "no installed package holds $library"
    qt_libraries+=("Depends $package")
done
relations=(
    "${qt_libraries[@]}"
    "Depends libpq5" "Depends qt6-qpa-plugins" "Depends qt6-translations-l10n" "Depends unixodbc"
    "Recommends fonts-wine"
    "Suggests tdsodbc" "Suggests odbc-postgresql"
)
# The engines speak to their own C libraries: Qt's SQL module and drivers are not needed.
for unneeded in libqt6sql6 libqt6sql6-sqlite libqt6sql6-odbc libqt6sql6-psql; do
    ! names Depends | grep -qx "$unneeded" || fail "Depends names $unneeded: '$(field Depends)'"
done
for relation in "${relations[@]}"; do
    read -r name package <<<"$relation"
    names "$name" | grep -qx "$package" || fail "$name lacks $package: '$(field "$name")'"
done

echo "== desktop entry and icon"
dpkg-deb -x "$deb" "$work/root"
desktop=$work/root/usr/share/applications/cadastro.desktop
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects cadastro.desktop"
else
    echo "note: desktop-file-validate not found (package desktop-file-utils); entry not validated"
fi
desktop_entries=("Name=$title" "Exec=cadastro" "Icon=cadastro" "Terminal=false" "Type=Application")
for entry in "${desktop_entries[@]}"; do
    grep -qxF "$entry" "$desktop" || fail "cadastro.desktop lacks the line $entry"
done
if command -v xmllint >/dev/null; then
    xmllint --noout "$work/root/usr/share/icons/hicolor/scalable/apps/cadastro.svg" ||
        fail "the icon is not well-formed XML"
fi

echo "== AppStream metadata, changelog, manual page"
metainfo=$work/root/usr/share/metainfo/$metainfo_name
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.txt" 2>&1 ||
    { cat "$work/appstream.txt" >&2; fail "appstreamcli validate rejects $metainfo_name"; }
# The whole tree: the metadata together with the desktop entry it launches.
appstreamcli validate-tree --no-net --pedantic "$work/root" >>"$work/appstream.txt" 2>&1 ||
    { cat "$work/appstream.txt" >&2; fail "appstreamcli validate-tree rejects the package's files"; }
cat "$work/appstream.txt"
grep -qF "<launchable type=\"desktop-id\">cadastro.desktop</launchable>" "$metainfo" ||
    fail "$metainfo_name does not launch cadastro.desktop"
# The newest release, first in the file, is the package's version.
[[ $(grep -m1 -o '<release version="[^"]*"' "$metainfo") == "<release version=\"$version\"" ]] ||
    fail "the newest release of $metainfo_name is not $version"
first_entry=$(zcat "$work/root/usr/share/doc/cadastro/changelog.Debian.gz" | head -n1)
[[ $first_entry == "cadastro ($version-$revision) unstable; urgency=medium" ]] ||
    fail "changelog.Debian.gz starts with '$first_entry'"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/cadastro.1.gz" 2>&1 >/dev/null)
[[ -z $man_warnings ]] || fail "the manual page has warnings: $man_warnings"

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: installing the package needs root"
    exit 77
fi

echo "== installing"
installed_by_us=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
[[ -x /usr/bin/cadastro ]] || fail "/usr/bin/cadastro is not installed"
[[ -f /usr/share/man/man1/cadastro.1.gz ]] ||
    fail "dpkg did not install the manual page (a path-exclude in /etc/dpkg/dpkg.cfg.d?)"
system_settings=/etc/xdg/cadastro/cadastro.ini
[[ -f $system_settings ]] || fail "$system_settings is not installed"
dpkg-query -W -f='${Conffiles}\n' cadastro | grep -q "^ $system_settings " ||
    fail "dpkg does not list $system_settings among the package's conffiles"
grep -qx 'backend=sqlite' "$system_settings" || fail "$system_settings does not choose backend=sqlite"

echo "== man cadastro, cadastro --help, cadastro --version (no display)"
env -u MANPAGER -u PAGER MANWIDTH=80 man -P cat cadastro >"$work/man.txt" 2>"$work/man.err" ||
    { cat "$work/man.err" >&2; fail "man cadastro failed"; }
for text in NAME SYNOPSIS OPTIONS SETTINGS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "$text" "$work/man.txt" || fail "man cadastro has no section $text"
done
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME="$work/no-data")
status=0
"${no_display[@]}" cadastro --help >"$work/help.txt" 2>&1 || status=$?
[[ $status -eq 0 ]] || { cat "$work/help.txt" >&2; fail "cadastro --help ended with status $status"; }
grep -qx "Usage: cadastro \[options\]" "$work/help.txt" || fail "cadastro --help prints no usage line"
status=0
"${no_display[@]}" cadastro --version >"$work/version.txt" 2>&1 || status=$?
[[ $status -eq 0 && $(cat "$work/version.txt") == "cadastro $version" ]] ||
    fail "cadastro --version: status $status, printed '$(cat "$work/version.txt")'"
[[ ! -e $work/no-data ]] || fail "cadastro --help or --version made $work/no-data"

echo "== running the installed program with no settings of its user's (Xvfb)"
for tool in Xvfb xdotool sqlite3; do
    command -v "$tool" >/dev/null || fail "$tool is needed to run the installed program"
done
# As a user who starts it from the menu: no settings of the caller, no settings file of
# the user's; only the package's system-wide file, found in the default /etc/xdg. It
# chooses SQLite, so the register is made in the user's data folder, with no error box.
while IFS= read -r variable; do
    unset "$variable"
done < <(compgen -e | grep '^CADASTRO_' || true)
mkdir -p "$work/config" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
database=$work/data/cadastro/bd_tavrelo_v2.0.0.9.sqlite
status=0
env -u XDG_CONFIG_DIRS XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
    bash "$(dirname "$0")/../support/with-xvfb.sh" 1280x1024x24 bash "$0" --run-installed "$helper" "$work" ||
    status=$?
if [[ $status -ne 0 ]]; then
    cat "$work/stderr.txt" >&2 2>/dev/null || true
    fail "the installed program did not end normally (status $status)"
fi

if ! cmp -s "$work/stdout.txt" <(printf 'Connecting to SQL\r\nConnected\r\n'); then
    echo "standard output was:" >&2
    od -c "$work/stdout.txt" >&2
    fail "standard output is not the two progress lines"
fi
table=$(sqlite3 "$database" \
    "select name from sqlite_master where type = 'table' and name = 'CadastroCompanhiaAerea2'")
[[ $table == CadastroCompanhiaAerea2 ]] || fail "$database has no table CadastroCompanhiaAerea2"

echo "PASS: package built, checked, installed and run"
