#!/usr/bin/env bash
# Installs what Cadastro needs on Debian 12 or 13, for one of two purposes:
#
#   scripts/install-deps.sh run    building and running the program (the default)
#   scripts/install-deps.sh test   that, plus the test servers, drivers and tools of the
#                                  test command (sanitizers, fuzzing, packaging, Xvfb)
#
# Quiet and idempotent: apt is not touched when every package is there and every tool the
# build calls answers on the PATH. A tool that is still missing after the install is named
# and the script fails, so a gap in these lists shows here and not halfway through a build.
set -euo pipefail

purpose=${1:-run}
case $purpose in
run | test) ;;
*)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

# Building and running the program: compiler, CMake and Ninja, pkg-config (the build
# finds SQLite, libpq and unixODBC with it), Qt's widgets, Qt's lupdate and lrelease
# (the translation catalogue), Qt's own translations (its dialogs in the desktop's
# language), the forms' font, and
# sqlite3 (scripts/run.sh makes the sample register with it).
run_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev qt6-qpa-plugins libgl-dev
    qt6-translations-l10n libsqlite3-dev libpq-dev unixodbc-dev sqlite3 fonts-wine
)
# The test command: the PostgreSQL server, the PgBouncer pooler in front of it and the
# ODBC drivers the suites run on, Qt's SQL drivers (the tests' own look at the database,
# apart from the program's engines), Xvfb
# and X tools for the end-to-end run, clang and its runtimes for fuzzing and the
# sanitizers, Google Benchmark, the package's tools (dpkg-shlibdeps, file, lintian,
# appstreamcli, man), the locales the text round trip runs under, clang-format, and the
# tools that read the search grid's output back: LibreOffice Calc's headless import of
# the CSV export and pdftotext for the printed PDF.
test_packages=(
    postgresql pgbouncer unixodbc odbc-postgresql libsqliteodbc tdsodbc freetds-bin
    libqt6sql6-sqlite libqt6sql6-psql
    xvfb xauth xdotool x11-utils imagemagick libx11-dev fonts-dejavu-core
    clang libclang-rt-dev clang-format libbenchmark-dev
    dpkg-dev file desktop-file-utils libxml2-utils lintian appstream man-db
    locales procps iproute2 util-linux openssl
    libreoffice-calc-nogui poppler-utils
)

# Tools the scripts and the build call by name, with the package that brings each.
run_tools=(g++:g++ cmake:cmake ninja:ninja-build pkg-config:pkg-config sqlite3:sqlite3)
test_tools=(
    pg_ctlcluster:postgresql pgbouncer:pgbouncer Xvfb:xvfb xauth:xauth xdotool:xdotool xwininfo:x11-utils
    convert:imagemagick clang++:clang clang-format:clang-format
    dpkg-shlibdeps:dpkg-dev file:file desktop-file-validate:desktop-file-utils
    xmllint:libxml2-utils lintian:lintian appstreamcli:appstream man:man-db
    localedef:locales pkill:procps ip:iproute2 runuser:util-linux openssl:openssl
    tsql:freetds-bin soffice:libreoffice-calc-nogui pdftotext:poppler-utils
)

packages=("${run_packages[@]}")
tools=("${run_tools[@]}")
if [[ $purpose == test ]]; then
    packages+=("${test_packages[@]}")
    tools+=("${test_tools[@]}")
fi

missing_packages() {
    local package status
    for package in "${packages[@]}"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
        [[ $status == installed ]] || echo "$package"
    done
    local entry
    for entry in "${tools[@]}"; do
        command -v "${entry%%:*}" >/dev/null || echo "${entry#*:}"
    done
}

mapfile -t missing < <(missing_packages | sort -u)
if [[ ${#missing[@]} -gt 0 ]]; then
    if [[ $(id -u) -eq 0 ]]; then
        as_root=()
    elif command -v sudo >/dev/null; then
        as_root=(sudo)
    else
        echo "Missing packages (${missing[*]}); run this script as root to install them." >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

# Every tool must answer now; a package list that lost one fails here, by name.
absent=()
for entry in "${tools[@]}"; do
    command -v "${entry%%:*}" >/dev/null || absent+=("${entry%%:*}")
done
if [[ ${#absent[@]} -gt 0 ]]; then
    echo "Still missing after the install: ${absent[*]}" >&2
    exit 1
fi
