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
GENERATOR=Ninja

# Everything the build and the tests run or read beyond what every Debian
# system has, each with the Debian package that brings it: a bare name is
# looked up on PATH, a path must be a file.
REQUIREMENTS=(
    "cmake                                cmake"
    "ninja                                ninja-build"
    "x86_64-w64-mingw32-gcc-posix         gcc-mingw-w64-x86-64-posix"
    "x86_64-w64-mingw32-g++-posix         g++-mingw-w64-x86-64-posix"
    "x86_64-w64-mingw32-windres           binutils-mingw-w64-x86-64"
    "x86_64-w64-mingw32-objcopy           binutils-mingw-w64-x86-64"
    "x86_64-w64-mingw32-strip             binutils-mingw-w64-x86-64"
    "x86_64-w64-mingw32-objdump           binutils-mingw-w64-x86-64"
    "$WINE64                              wine64"
    "$WINESERVER                          wine"
    "/usr/include/rapidjson/document.h    rapidjson-dev"
    "/usr/src/googletest/CMakeLists.txt   googletest"
)

present() {
    case "$1" in
        /*) [ -f "$1" ] ;;
        *) command -v "$1" >/dev/null 2>&1 ;;
    esac
}

# One line "need package" for each requirement that is not there.
missing_requirements() {
    local entry need package
    for entry in "${REQUIREMENTS[@]}"; do
        read -r need package <<<"$entry"
        present "$need" || echo "$need $package"
    done
}

install_missing() {
    local missing
    mapfile -t missing < <(missing_requirements | cut -d' ' -f2 | sort -u)
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    command -v apt-get >/dev/null 2>&1 || { echo "setup: apt-get is needed to install ${missing[*]}" >&2; exit 1; }
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || { echo "setup: sudo is needed to install ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Fails, naming each one, when something the build runs is still not there.
check_requirements() {
    local need package missing=0
    while read -r need package; do
        echo "setup: $need is missing (package $package)" >&2
        missing=1
    done < <(missing_requirements)
    [ "$missing" -eq 0 ] || exit 1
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

# CMake refuses to reconfigure a tree for another generator: a tree configured
# by another one (an older checkout used Make) loses its cache and is
# configured anew. The Wine prefix and the built files stay.
forget_other_generator() {
    local cache=$BUILD/CMakeCache.txt previous
    [ -f "$cache" ] || return 0
    previous=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")
    if [ -z "$previous" ] || [ "$previous" = "$GENERATOR" ]; then
        return 0
    fi
    echo "== $BUILD was configured for $previous; configuring it for $GENERATOR"
    rm -rf "$cache" "$BUILD/CMakeFiles"
}

configure_and_build() {
    echo "== configuring and building in $BUILD"
    forget_other_generator
    cmake -S "$ROOT" -B "$BUILD" -G "$GENERATOR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DQUILLON_WINEPREFIX="$WINEPREFIX" >/dev/null
    cmake --build "$BUILD" -j "$(nproc)"
}

# Runs a built Windows program under the prefix.
run_windows() {
    "$WINE64" "$@"
}

install_missing
check_requirements
make_prefix
start_wineserver
trap stop_wineserver EXIT
configure_and_build
