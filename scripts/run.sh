#!/usr/bin/env bash
# Runs Cadastro on the user's display against a local SQLite register, made with the
# sample airlines the first time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
bash scripts/build.sh program

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
register=$data_home/cadastro/bd_tavrelo_v2.0.0.9.sqlite
if [[ ! -e $register ]]; then
    mkdir -p "$(dirname "$register")"
    cat sql/sqlite/schema.sql sql/sqlite/samples.sql | sqlite3 "$register.new"
    mv "$register.new" "$register"
fi

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display: run this from a desktop session (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
    exit 1
fi
CADASTRO_BACKEND=sqlite exec "${CADASTRO_BUILD_DIR:-build}/app/cadastro"
