# Shared set-up of scripts/test and scripts/demo: installs what is missing,
# makes the Wine prefix inside the build tree, configures and builds.
# Sourced, not run. Sets ROOT, BUILD, WINEPREFIX and the wine helpers.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${QUILLON_BUILD_DIR:-$ROOT/build}
export WINEPREFIX=$BUILD/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

PACKAGES="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 rapidjson-dev googletest cmake"

install_missing() {
    local missing=()
    for package in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

make_prefix() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== making the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        "$WINE64" wineboot -i </dev/null >/dev/null 2>&1 || true
        "$WINESERVER" -w
    fi
}

# A persistent server for this prefix only, with Wine's background services
# already running so that they do not hold CTest's output pipe.
start_wineserver() {
    # Exits non-zero when a server for this prefix is already running.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
    "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop_wineserver() {
    "$WINESERVER" -k 2>/dev/null || true
}

configure_and_build() {
    echo "== configuring and building in $BUILD"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DQUILLON_WINEPREFIX="$WINEPREFIX" >/dev/null
    cmake --build "$BUILD" -j "$(nproc)"
}

# Runs a built Windows program under the prefix.
run_windows() {
    "$WINE64" "$@"
}

install_missing
make_prefix
start_wineserver
trap stop_wineserver EXIT
configure_and_build
