# Shared paths and helpers of the project's scripts (sourced, not run).
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BRACKENVOLT_BUILD:-$ROOT/build}
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
# The 32-bit product runs under Debian's 32-bit Wine loader, which qemu's user-mode emulation runs
# (this kernel runs no 32-bit code). scripts/setup fills the folder; its "wine" starts the emulation.
WINE32_DIR=$BUILD/deps/wine32
WINE32=$WINE32_DIR/lib/wine/wine
export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# Keep Wine from offering its Mono and Gecko installers.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
JOBS=${JOBS:-$(nproc)}
# Paths under the checkout are hashed relative to it, so that other checkouts share the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

log() { printf '== %s\n' "$*" >&2; }

# build_benchmarks: the host tools and the x86_64 release tree (BENCH_TREE, without the test build's
# checks) with its benchmarks, which builds leave out.
BENCH_TREE=$BUILD/bench
build_benchmarks() {
  "$ROOT/scripts/build" host bench >/dev/null
  cmake --build "$BENCH_TREE" --target benchmarks >/dev/null
}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# start_xvfb: sets DISPLAY to a fresh Xvfb unless one is already usable; XVFB_PID is set when we started it.
start_xvfb() {
  XVFB_PID=
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local num; read -r num <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$num"
  log "Xvfb on $DISPLAY"
}

stop_xvfb() { [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null; true; }

# init_wineprefix: a 64-bit prefix under the build folder, created once. Created through the loader
# folder, it also gets the 32-bit system folder that the 32-bit programs need; an older prefix
# without one is made again, since an update does not add it.
init_wineprefix() {
  local boot=$WINE64
  [ -x "$WINE32" ] && boot=$WINE32_DIR/lib/wine/wine64
  if [ -f "$WINEPREFIX/system.reg" ] && [ -x "$WINE32" ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    log "Wine prefix $WINEPREFIX has no 32-bit system folder: creating it again"
    "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    WINEARCH=win64 "$boot" wineboot -i >/dev/null 2>&1 || true
    "$WINESERVER" -w
  fi
  install_wine_fonts
}

# install_wine_fonts: Wine's own TrueType fonts (Tahoma, Marlett for the caption buttons, ...) into
# the prefix's Fonts folder. This Wine does not load them from its data folder, so without them the
# program's Tahoma is drawn with a substitute and the title bar's buttons show letters.
install_wine_fonts() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  [ -d "$fonts" ] || return 0
  local f
  for f in /usr/share/wine/fonts/*.ttf; do
    [ -f "$f" ] && [ ! -f "$fonts/${f##*/}" ] && cp "$f" "$fonts/"
  done
  return 0
}
