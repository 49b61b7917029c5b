# Shared paths and helpers of the project's scripts (sourced, not run).
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BRACKENVOLT_BUILD:-$ROOT/build}
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
# The 32-bit product runs under Debian's 32-bit Wine loader, which qemu's user-mode emulation runs
# (this kernel runs no 32-bit code). scripts/setup fills the folder; its "wine" starts the emulation.
WINE32_DIR=$BUILD/deps/wine32
WINE32=$WINE32_DIR/lib/wine/wine
# One folder however WINEPREFIX names it (with a trailing slash, as completion writes it, or with .
# and .. steps), so that its creation folder and its lock lie beside it and never inside. Symbolic
# links stay as named: the checks below look through them.
WINEPREFIX=$(realpath -m -s -- "${WINEPREFIX:-$BUILD/wineprefix}")
export WINEPREFIX
# Wine's own diagnoses only: a program that finds no display, or no desktop process, fails its first
# window with no error code, and only these lines say why.
export WINEDEBUG=${WINEDEBUG:--all,err+winediag}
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

stop_xvfb() { [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true; }

# A prefix is these scripts' own when it carries PREFIX_OURS, written into the creation folder before
# Wine makes anything there, or when it is a Wine prefix under the build folder (where prefixes made
# before that mark existed are; the build's other folders are not prefixes). PREFIX_MADE is written
# once a creation ran to its end. A folder that is not ours is never changed or removed: the command
# stops and says why.
PREFIX_OURS=.made-by-brackenvolt
PREFIX_MADE=.made-complete

# init_wineprefix: the 64-bit prefix WINEPREFIX names, made once. Made through the loader folder, it
# also gets the 32-bit system folder that the 32-bit programs need. Our prefix whose creation was cut
# off, or that was made before the loader folder existed, is made again with the program's settings
# carried over; one made before the marks existed that is complete is taken as it is. It holds the
# prefix's lock meanwhile, unless this command's session holds it already: a second creation at
# once waits for the first and takes its prefix.
init_wineprefix() {
  check_prefix_folders
  if [ -n "${PREFIX_LOCK_HOLDER:-}" ]; then make_wineprefix_once; return; fi
  local holder; holder=$(take_prefix_lock making) || exit 1
  make_wineprefix_once
  release_lock "$holder"
}

# check_prefix_folders: stops the command when WINEPREFIX or its creation folder is a folder these
# scripts did not make, before anything is written beside them.
check_prefix_folders() {
  local dir
  for dir in "$WINEPREFIX" "$WINEPREFIX.creating"; do
    [ -e "$dir" ] && ! folder_is_empty "$dir" || continue
    if [ "$dir" = "$WINEPREFIX" ]; then wineprefix_is_ours "$dir" || refuse_foreign_folder "$dir" "WINEPREFIX"
    else [ -f "$dir/$PREFIX_OURS" ] || refuse_foreign_folder "$dir" "The creation folder of WINEPREFIX"
    fi
  done
}

make_wineprefix_once() {
  local dir=$WINEPREFIX lack
  if [ -e "$dir" ] && ! folder_is_empty "$dir"; then
    if [ ! -f "$dir/$PREFIX_MADE" ] && [ -z "$(wineprefix_missing "$dir" 0)" ]; then
      touch "$dir/$PREFIX_OURS" "$dir/$PREFIX_MADE"
    fi
    if [ ! -f "$dir/$PREFIX_MADE" ]; then lack="mark of a complete creation"
    elif [ -x "$WINE32" ] && [ ! -f "$dir/drive_c/windows/syswow64/kernel32.dll" ]; then lack="32-bit system folder"
    fi
    [ -n "${lack:-}" ] || { install_wine_fonts; return 0; }
    log "Wine prefix $dir has no $lack: making it again, with the program's settings"
  fi
  make_wineprefix
  install_wine_fonts
}

folder_is_empty() { [ -d "$1" ] && [ -z "$(ls -A "$1")" ]; }

# wineprefix_is_ours DIR
wineprefix_is_ours() {
  local dir build
  dir=$(realpath -m "$1") build=$(realpath -m "$BUILD")
  [ -f "$1/$PREFIX_OURS" ] || { [[ $dir == "$build"/* ]] && holds_wineprefix "$1"; }
}

# holds_wineprefix DIR: DIR holds what Wine makes in a prefix first (its drive folders) or last (its
# registry); a build tree or the dependencies' folder hold none of it.
holds_wineprefix() {
  [ -d "$1/dosdevices" ] || [ -d "$1/drive_c" ] || [ -f "$1/system.reg" ] || [ -f "$1/user.reg" ]
}

# refuse_foreign_folder DIR WHAT: stops the command; DIR is not ours to change.
refuse_foreign_folder() {
  printf '%s names %s, a folder these scripts did not make: they leave it as it is.\n' "$2" "$1" >&2
  printf 'Unset WINEPREFIX to use the project'"'"'s own prefix (under %s), or name a folder that does not exist yet.\n' "$BUILD" >&2
  exit 1
}

# make_wineprefix: creates the prefix in a folder beside it and moves it into place only once it is
# complete, so that a creation cut off (Ctrl-C, a closed terminal, a killed script) never looks like
# a prefix. Wine's output goes to wineboot.log in the prefix. The program's settings of a prefix
# made again go into the new one.
make_wineprefix() {
  local boot=$WINE64 new=$WINEPREFIX.creating status=0
  [ -x "$WINE32" ] && boot=$WINE32_DIR/lib/wine/wine64
  # Left by a creation that was cut off: under the prefix's lock, no other creation is under way.
  remove_wineprefix "$new"
  mkdir -p "$new"
  touch "$new/$PREFIX_OURS"
  log "creating Wine prefix $WINEPREFIX (half a minute, longer on a loaded machine)"
  # wineboot ignores Ctrl-C, and its 32-bit half runs in a session of its own: an interrupt ends them
  # through their wineserver.
  trap 'remove_wineprefix "$new"; exit 130' INT TERM HUP
  WINEPREFIX=$new WINEARCH=win64 "$boot" wineboot -i >"$new/wineboot.log" 2>&1 &
  wait $! || status=$?
  # The prefix's services end a moment after wineboot; the registry is written when they have.
  WINEPREFIX=$new "$WINESERVER" -w
  trap - INT TERM HUP
  local missing; missing=$(wineprefix_missing "$new" "$status")
  if [ -n "$missing" ]; then
    printf 'The Wine prefix %s could not be made:\n%s\nWine'"'"'s output: %s\n' \
      "$WINEPREFIX" "$missing" "$new/wineboot.log" >&2
    exit 1
  fi
  touch "$new/$PREFIX_MADE"
  if [ -e "$WINEPREFIX" ] && ! folder_is_empty "$WINEPREFIX"; then
    carry_settings "$WINEPREFIX" "$new"
    remove_wineprefix "$WINEPREFIX"
  fi
  mv -T "$new" "$WINEPREFIX"
}

# carry_settings FROM TO: the program's settings folder of each user of prefix FROM into prefix TO.
carry_settings() {
  local d
  for d in "$1"/drive_c/users/*/AppData/Roaming/Korvath; do
    [ -d "$d" ] || continue
    d=${d#"$1"/}
    mkdir -p "$2/$(dirname "$d")"
    cp -a "$1/$d" "$2/$(dirname "$d")/"
  done
}

# wineprefix_missing DIR STATUS: what a prefix just made lacks, and why, one line each; nothing when
# it is complete.
wineprefix_missing() {
  local dir=$1 status=$2
  [ "$status" = 0 ] || echo "- wineboot ended with status $status"
  local f
  for f in system.reg user.reg drive_c/windows/system32/kernel32.dll; do
    [ -f "$dir/$f" ] || echo "- $f is missing"
  done
  [ -x "$WINE32" ] || return 0
  [ -f "$dir/drive_c/windows/syswow64/kernel32.dll" ] && return 0
  local out
  if out=$("$WINE32" --version 2>&1); then
    echo "- the 32-bit system folder (drive_c/windows/syswow64) has no kernel32.dll: its installation, run by"
    echo "  the 32-bit loader under qemu, did not finish"
  else
    echo "- the 32-bit system folder (drive_c/windows/syswow64) has no kernel32.dll: the 32-bit loader"
    echo "  $WINE32 does not start (run scripts/setup again): $out"
  fi
}

# remove_wineprefix DIR: ends the prefix's processes, waits until they have ended, then removes it;
# only a prefix of ours.
remove_wineprefix() {
  local dir=$1
  [ -e "$dir" ] || return 0
  folder_is_empty "$dir" || wineprefix_is_ours "$dir" || refuse_foreign_folder "$dir" "The prefix to remove"
  WINEPREFIX=$dir "$WINESERVER" -k 2>/dev/null || true
  WINEPREFIX=$dir "$WINESERVER" -w
  rm -rf "$dir"
}

# --- One command at a time in a prefix ----------------------------------------------------------
# A command that runs Wine programs in a prefix holds the prefix's lock, PREFIX.lock beside it, from
# before it looks at the prefix until its clean-up has ended the prefix's processes: another
# command's clean-up (wineserver -k) would end this one's programs, and a second creation at once
# would remove the first's. The lock file names its holder in a line: command, process number,
# state (making, started, ready, ending) and display.

# hold_lock FILE [wait]: takes the lock FILE for as long as this command runs, and prints the number
# of the process that holds it: a process of a session of its own, so that no program started here
# inherits the lock (a wineserver left running would keep it for ever) and Ctrl-C does not end it
# before the clean-up has run, which lets go a fifth of a second after the command has ended,
# however it ended. Without wait, prints nothing and returns 1 when another command holds it.
hold_lock() {
  local mode=-n holder why
  [ "${2:-}" = wait ] && mode=
  # Made here, so that flock fails only on a lock that another holds (status 1).
  if ! why=$({ mkdir -p "$(dirname "$1")" && : >>"$1"; } 2>&1); then
    printf 'The lock %s cannot be made: the folder %s cannot be written (%s).\n' "$1" "$(dirname "$1")" \
      "${why#"${BASH_SOURCE[0]}: line "*": "}" >&2
    return 2
  fi
  holder=$(setsid -f flock -F $mode "$1" sh -c 'echo $$; exec tail --pid="$0" -s 0.2 -f /dev/null >/dev/null' "$$" \
    </dev/null 2>/dev/null)
  [ -n "$holder" ] && echo "$holder"
}

# release_lock PID: the lock that hold_lock gave to the holder PID goes now.
release_lock() { kill "$1" 2>/dev/null || true; }

# lock_holder FILE: the line in which the lock file names its holder (empty while it is written).
lock_holder() { head -n 1 "$1" 2>/dev/null || true; }

# holder_of FILE: the command that holds the lock FILE, in words.
holder_of() {
  local command pid state
  read -r command pid state _ <<<"$(lock_holder "$1")"
  if [ -n "$state" ]; then echo "$command (process $pid, $state)"; else echo "another command"; fi
}

# take_lock FILE WHAT STATE: the lock FILE for as long as this command runs, waiting (and saying who
# uses WHAT) while another command holds it; names this command in it with STATE, and prints the
# number of the process that holds it.
take_lock() {
  local holder
  holder=$(hold_lock "$1") || {
    [ $? = 1 ] || exit 1
    log "waiting: $(holder_of "$1") uses $2"
    holder=$(hold_lock "$1" wait) || exit 1
  }
  note_holder "$1" "$3"
  echo "$holder"
}

# note_holder FILE STATE: the lock file's line for this command.
note_holder() {
  printf '%s %s %s %s\n' "$(realpath -m --relative-to="$ROOT" "$0")" "$$" "$2" "${DISPLAY:--}" >"$1"
}

take_prefix_lock() { take_lock "$WINEPREFIX.lock" "the Wine prefix $WINEPREFIX" "$1"; }

# begin_session: this command holds the prefix's lock until end_session, waiting while another
# command holds it.
begin_session() {
  check_prefix_folders
  PREFIX_LOCK_HOLDER=$(take_prefix_lock started) || exit 1
}

note_session() { note_holder "$WINEPREFIX.lock" "$1"; }

# hold_build_lock: the checkout's build lock for as long as this command runs, waiting while another
# command holds it: one build of the checkout at a time (two would write the same files of a tree),
# and none while a test run's tests run on what it built. The builds that this command runs take it
# from this one.
hold_build_lock() {
  [ "${BUILD_LOCK_OWNER:-}" = "$BUILD" ] && return 0
  take_lock "$BUILD/build.lock" "the build folder $BUILD" building >/dev/null
  export BUILD_LOCK_OWNER=$BUILD
}

# end_session: ends the prefix's processes, waits until they have ended and lets the lock go;
# nothing when this command does not hold the lock.
end_session() {
  [ -n "${PREFIX_LOCK_HOLDER:-}" ] || return 0
  note_session ending
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  release_lock "$PREFIX_LOCK_HOLDER"
  PREFIX_LOCK_HOLDER=
}

# start_wine_session: the prefix's wineserver, kept for a whole run, and Wine's own background
# processes started here, detached from the output pipes of the programs that follow.
start_wine_session() {
  "$WINESERVER" -p 2>/dev/null || true   # an already running one serves as well
  # Wine's desktop process, started first and kept for the whole run. Started by a program, it ends
  # a moment after the last program with a window, and the next test to open one starts it again
  # with that test's output pipes, on which ctest then waits until the desktop ends again.
  "$WINE64" explorer /desktop >/dev/null 2>&1 &
  # Wine's own background processes start here, detached from ctest's output pipes.
  "$WINE64" cmd /c exit >/dev/null 2>&1 || true
  # The same for the services that the first WMI query starts (COM and the WMI service): started
  # from a test, they would hold its output open until the last Wine process of the run has ended.
  "$WINE64" wmic os get caption >/dev/null 2>&1 || true
  wine_test_settings
}

# wine_test_settings: the prefix's settings for programs under test.
wine_test_settings() {
  # Without a window manager, Wine waits 2 s for one whenever a managed window hides; ours are unmanaged.
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  # A crashing test prints its backtrace and ends instead of waiting on the crash dialog.
  "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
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
