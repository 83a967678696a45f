#!/usr/bin/env bash
# Builds the Debian package of the program as Debian builds its own: a build folder of
# its own (build-package/ unless given), the program only, compiled and linked with the
# flags of dpkg-buildflags with every hardening feature on, then cpack.
#
#   scripts/package.sh [BUILD-DIR [OUTPUT-DIR]]
#
# The package is written to OUTPUT-DIR (default: BUILD-DIR) and its path printed last.
# CADASTRO_MAINTAINER sets the package's maintainer ("Name <address>"). SOURCE_DATE_EPOCH,
# when not set, is the time of the last commit, so that the same sources give the same
# changelog dates.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-package}
output_dir=${2:-$build_dir}
# Relative folders are taken from the checkout's top folder; cpack runs in the build folder.
output_dir=$(realpath -m "$output_dir")

for tool in dpkg-buildflags cmake ninja cpack; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing: run scripts/install-deps.sh test" >&2
        exit 1
    }
done

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS when it first configures a folder; it has no
# CPPFLAGS, so those go with the compiler flags (as debhelper does).
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
    export SOURCE_DATE_EPOCH
fi

maintainer=()
[[ -n ${CADASTRO_MAINTAINER:-} ]] && maintainer=(-DCADASTRO_MAINTAINER="$CADASTRO_MAINTAINER")
# Build type None: the optimisation and debug flags are dpkg-buildflags' alone. The flags
# are given again on every run, so a folder first configured otherwise follows them.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
    -DCADASTRO_TESTS=OFF -DCADASTRO_BENCH=OFF "${maintainer[@]}" >/dev/null
cmake --build "$build_dir" --parallel "${CADASTRO_JOBS:-$(nproc)}"
mkdir -p "$output_dir"
(cd "$build_dir" && cpack -G DEB -B "$output_dir" --config CPackConfig.cmake) >"$build_dir/cpack.log" 2>&1 || {
    cat "$build_dir/cpack.log" >&2
    echo "cpack failed" >&2
    exit 1
}
# The package just made (the folder may hold those of earlier versions too).
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$build_dir/cpack.log"
