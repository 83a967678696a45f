#!/usr/bin/env bash
# Installs what building, running and testing Cadastro need on Debian 12.
# Quiet and idempotent: apt is not touched when every package is already there.
set -euo pipefail

packages=(
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
    unixodbc unixodbc-dev odbc-postgresql libsqliteodbc tdsodbc
    fonts-wine xvfb xauth xdotool x11-utils imagemagick
    ninja-build cmake g++ clang libclang-rt-14-dev
    libsqlite3-dev libpq-dev postgresql sqlite3 libbenchmark-dev
    libx11-dev fonts-dejavu-core dpkg-dev desktop-file-utils libxml2-utils
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ $status == installed ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "Missing packages (${missing[*]}); run this script as root to install them." >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
