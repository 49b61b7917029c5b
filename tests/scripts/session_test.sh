#!/usr/bin/env bash
# One command at a time in a Wine prefix, with a stand-in Wine, simulator and build in a copy of the
# scripts: a second scripts/run while a session runs starts the program only (which brings the
# first window forward) and ends nothing of the first session; two first starts at once make one
# prefix and both succeed; a session keeps the prefix until its clean-up has ended; the simulated
# board serves one checkout's session at a time, and its simulator ends with its session however
# that ends; two test runs of one checkout follow each other whole, builds and tests.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts
work=$(mktemp -d)
started=()
# Whatever a failed case left running ends with the test.
trap 'for p in "${started[@]}"; do kill -- "-$p" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

export STUB_DIR=$work/stub EVENTS=$work/events
mkdir -p "$STUB_DIR" "$work/bin"
touch "$EVENTS"

# The stand-in Wine. wineboot makes what a complete prefix has; a program runs once per prefix: a
# second one tells the first to come forward and ends, the first shows its window a moment after
# its start and runs until told to end (the file "quit") or ended by its wineserver.
cat >"$STUB_DIR/wine64" <<'EOF'
#!/usr/bin/env bash
case ${1:-} in
wineboot)
  echo "boot $WINEPREFIX" >>"$EVENTS"
  sleep "${STUB_BOOT_SECONDS:-0}"
  mkdir -p "$WINEPREFIX/drive_c/windows/system32"
  touch "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ;;
*.exe)
  first=$(cat "$WINEPREFIX/program.pid" 2>/dev/null)
  if [ -n "$first" ] && kill -0 "$first" 2>/dev/null; then echo "forward $first $DISPLAY" >>"$EVENTS"; exit 0; fi
  echo $$ >"$WINEPREFIX/program.pid"
  echo "program $$ $DISPLAY" >>"$EVENTS"
  sleep 0.3
  touch "$STUB_DIR/window"
  until [ -e "$STUB_DIR/quit" ]; do sleep 0.1; done
  rm -f "$STUB_DIR/quit" "$STUB_DIR/window" "$WINEPREFIX/program.pid"
  echo "program end $$" >>"$EVENTS" ;;
esac
exit 0
EOF
# -k ends the prefix's program (slowly when the file "slow" asks so, as on a loaded machine).
cat >"$STUB_DIR/wineserver" <<'EOF'
#!/usr/bin/env bash
[ "${1:-}" = -k ] || exit 0
echo "kill $WINEPREFIX" >>"$EVENTS"
[ -e "$STUB_DIR/slow" ] && sleep 1
pid=$(cat "$WINEPREFIX/program.pid" 2>/dev/null) && kill "$pid" 2>/dev/null
rm -f "$WINEPREFIX/program.pid" "$STUB_DIR/window"
echo "killed $WINEPREFIX" >>"$EVENTS"
EOF
# The simulator runs until it is ended, and writes the board's state as it ends, for as long as the
# file "writing" is there; one that starts while another still runs says so. The display tools see
# the program's window while it shows.
cat >"$STUB_DIR/avrsim" <<'EOF'
#!/usr/bin/env bash
# A killed simulator that nobody has reaped yet is a zombie: it has ended and holds nothing.
other=$(cat "$STUB_DIR/sim.pid" 2>/dev/null) && state=$(sed 's/.*) //' "/proc/$other/stat" 2>/dev/null) &&
  [ "${state%% *}" != Z ] && echo "sim beside $other" >>"$EVENTS"
echo $$ >"$STUB_DIR/sim.pid"
echo "sim $$ $*" >>"$EVENTS"
trap 'while [ -e "$STUB_DIR/writing" ]; do sleep 0.1; done; echo "sim end $$" >>"$EVENTS"; exit 0' TERM INT HUP
while :; do sleep 0.1; done
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdpyinfo"
printf '#!/bin/sh\n[ -e "$STUB_DIR/window" ] && echo "0x1 \\"Brackenvolt\\": (\\"brackenvolt.exe\\")"\nexit 0\n' >"$work/bin/xwininfo"
# cmake builds for a while; a second build at once is seen in the events.
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
if [ "${1:-}" = --build ]; then
  echo "build start $2" >>"$EVENTS"; sleep "${STUB_BUILD_SECONDS:-0}"; echo "build end $2" >>"$EVENTS"
else
  while [ $# -gt 0 ]; do [ "$1" = -B ] && mkdir -p "$2" && touch "$2/build.ninja"; shift; done
fi
EOF
# ctest runs the suite for a while, and on while the file "testing" is there.
cat >"$work/bin/ctest" <<'EOF'
#!/usr/bin/env bash
echo "suite start $$ $WINEPREFIX" >>"$EVENTS"; sleep "${STUB_SUITE_SECONDS:-0}"
while [ -e "$STUB_DIR/testing" ]; do sleep 0.1; done
echo "suite end $$" >>"$EVENTS"
EOF
chmod +x "$STUB_DIR"/* "$work/bin"/*

# checkout DIR: a copy of the scripts whose Wine is the stand-in, with nothing to set up.
checkout() {
  mkdir -p "$1/scripts" "$1/build/host/bin" "$1/build/x86_64/bin"
  cp "$scripts/common.sh" "$scripts/run" "$scripts/test" "$scripts/build" "$1/scripts/"
  sed -i -e "s|/usr/lib/wine/wine64|$STUB_DIR/wine64|" -e "s|/usr/lib/wine/wineserver|$STUB_DIR/wineserver|" \
    "$1/scripts/common.sh"
  grep -q /usr/lib/wine/ "$1/scripts/common.sh" && { echo "the copy would run the real Wine"; exit 1; }
  printf '#!/bin/sh\nexit 0\n' >"$1/scripts/setup"
  cp "$STUB_DIR/avrsim" "$1/build/host/bin/avrsim"
  touch "$1/build/x86_64/bin/Brackenvolt.exe"
  chmod +x "$1/scripts/"* "$1/build/host/bin/avrsim"
}
checkout "$work/one"
checkout "$work/two"

export PATH=$work/bin:$PATH XDG_DATA_HOME=$work/data DISPLAY=:99
unset WINEPREFIX BRACKENVOLT_BUILD

# within SECONDS COMMAND...: true once COMMAND succeeds, trying for that long.
within() {
  local tries=$(($1 * 10)); shift
  for ((i = 0; i < tries; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
has() { grep -qE "$1" "$EVENTS"; }
count() { grep -cE "$1" "$EVENTS"; }
# The line number of the first event that matches.
at() { grep -nE "$1" "$EVENTS" | head -n 1 | cut -d: -f1; }
# start NAME COMMAND...: runs in a process group of its own; output in $work/NAME.out.
start() {
  local name=$1; shift
  setsid "$@" >"$work/$name.out" 2>&1 &
  local pid=$!
  started+=("$pid")
  eval "${name}_pid=$pid"
  # Its group exists once setsid has made it.
  within 5 eval '[ "$(ps -o pgid= -p "$pid" | tr -d " ")" = "$pid" ] || ended "$pid"'
}
# Ended: gone, or a zombie its new parent has not reaped yet (the machine's first process may take its time).
ended() { local state; state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 0; [ "${state%% *}" = Z ]; }
# status_of PID: the exit status of a started command, which is ended (status 143) when it has not
# ended within a few seconds.
status_of() {
  within 10 ended "$1" || kill -- "-$1" 2>/dev/null
  wait "$1"
}
quit_program() { touch "$STUB_DIR/quit"; }
program_of() { sed -n "s/^program \([0-9]*\) .*/\1/p" "$EVENTS" | tail -n 1; }

prefix=$work/one/build/wineprefix-run

# 1. Two first starts at once: the later one waits for the prefix and the first window, then starts
#    the program only, on the first session's display; the first session loses nothing.
STUB_BOOT_SECONDS=1 start first bash "$work/one/scripts/run"
within 10 has "^boot $prefix" || fail "the first start made no prefix"
DISPLAY=:77 start second bash "$work/one/scripts/run"
within 30 ended "$second_pid" || fail "the second start did not end"
status_of "$second_pid" || fail "the second start failed: $(cat "$work/second.out")"
grep -q "starting the program only" "$work/second.out" || fail "the second start said nothing: $(cat "$work/second.out")"
[ "$(count "^boot $prefix")" = 1 ] || fail "the prefix was made $(count "^boot $prefix") times"
[ -f "$prefix/.made-complete" ] && [ ! -e "$prefix.creating" ] || fail "no complete prefix"
[ "$(count '^sim [0-9]')" = 1 ] || fail "$(count '^sim [0-9]') simulators started"
first_program=$(program_of)
[ "$(count '^program [0-9]')" = 1 ] && has "^forward $first_program :99$" ||
  fail "the second start did not bring the first program forward on its display: $(cat "$EVENTS")"
! has "^kill $prefix$" || fail "the second start ended the first session's processes"
kill -0 "$first_program" 2>/dev/null && ! ended "$first_pid" || fail "the first session did not outlive the second start"
has "^sim end" && fail "the simulator ended with the second start"

# 2. The board is the first checkout's while its session runs: another checkout's session stops
#    and says whose it is, and starts no simulator.
start other bash "$work/two/scripts/run"
within 10 ended "$other_pid" || fail "the other checkout's session did not stop"
status_of "$other_pid" && fail "the other checkout's session went on with the board in use"
grep -q "in use by the session of $work/one" "$work/other.out" || fail "no owner named: $(cat "$work/other.out")"
[ "$(count '^sim [0-9]')" = 1 ] || fail "a second simulator started on the board"
kill -0 "$first_program" 2>/dev/null || fail "the other checkout's session ended the first program"

# 3. Interrupted, the session keeps the prefix until its clean-up has ended the prefix's processes:
#    a start meanwhile waits, and makes a session of its own once the first has gone.
: >"$EVENTS"
touch "$STUB_DIR/slow"
kill -INT -- "-$first_pid"
within 5 has "^kill $prefix$" || fail "the interrupted session did not end its processes"
start third bash "$work/one/scripts/run"
within 20 has "^sim [0-9]" || fail "no session after the first one ended: $(cat "$work/third.out")"
[ "$(at "^killed $prefix$")" -lt "$(at '^sim [0-9]')" ] && [ "$(at '^sim end')" -lt "$(at '^sim [0-9]')" ] ||
  fail "a session started before the last one had ended: $(cat "$EVENTS")"
status_of "$first_pid"; [ $? = 130 ] || fail "the interrupted session did not end as interrupted"
rm "$STUB_DIR/slow"
within 10 has "^program [0-9]" || fail "the new session started no program"
quit_program
within 10 ended "$third_pid" && status_of "$third_pid" || fail "the new session did not end with its program"
has "^killed $prefix$" && has "^sim end" || fail "the session ended without its clean-up"

# 4. A session's locks go with it however it ends, killed with its program and simulator at once (as
#    a closed terminal's kill would) or alone (as the OOM killer would): its simulator ends with it
#    and keeps the board until it has written the board's state; a start meanwhile may stop or wait,
#    but never runs a second simulator beside it, and the next session starts.
shows_or_ended() { has "^program [0-9]" || ended "$1"; }
for kill in group command; do
  : >"$EVENTS"
  start killed bash "$work/one/scripts/run"
  within 10 has "^program [0-9]" || fail "$kill: no program in the session to be killed"
  sim=$(sed -n 's/^sim \([0-9]*\) .*/\1/p' "$EVENTS")
  touch "$STUB_DIR/writing"
  if [ $kill = group ]; then
    { kill -KILL -- "-$killed_pid"; wait "$killed_pid"; } 2>/dev/null
    rm -f "$STUB_DIR/window" "$prefix/program.pid"
  else
    { kill -KILL "$killed_pid"; wait "$killed_pid"; } 2>/dev/null
  fi
  : >"$EVENTS"
  start after bash "$work/one/scripts/run"
  within 10 shows_or_ended "$after_pid"
  rm "$STUB_DIR/writing"
  within 10 ended "$sim" || fail "$kill: the killed session's simulator outlived it"
  if ended "$after_pid"; then start after bash "$work/one/scripts/run"; fi
  within 10 has "^program [0-9]" && has "^sim [0-9]" || fail "$kill: no session after a killed one: $(cat "$EVENTS")"
  ! has "^sim beside" || fail "$kill: a second simulator ran on the board of a killed session: $(cat "$EVENTS")"
  quit_program
  within 10 ended "$after_pid" || fail "$kill: the session after a killed one did not end"
done

# 5. Two first creations at once, without a session: both succeed, with one prefix.
: >"$EVENTS"
creation=$work/home/new
init=(env WINEPREFIX="$creation" bash -c '. "$1/scripts/common.sh"; WINE32=/nonexistent; init_wineprefix' init "$work/one")
STUB_BOOT_SECONDS=1 start init1 "${init[@]}"
within 10 has "^boot $creation" || fail "the first creation did not start"
start init2 "${init[@]}"
status_of "$init1_pid" || fail "the first creation failed: $(cat "$work/init1.out")"
status_of "$init2_pid" || fail "the second creation failed: $(cat "$work/init2.out")"
grep -q "waiting: .*init (process $init1_pid, making) uses the Wine prefix $creation$" "$work/init2.out" ||
  fail "the second creation did not say what it waits for: $(cat "$work/init2.out")"
[ "$(count "^boot $creation")" = 1 ] && [ -f "$creation/.made-complete" ] && [ ! -e "$creation.creating" ] ||
  fail "not one complete prefix: $(cat "$EVENTS")"

# 6. Runs of one checkout follow each other whole: a second test run, and a build (scripts/run's,
#    say), wait until the first test run's builds and then its suites have ended, and say for whom.
#    A run of another checkout in the tests' prefix (WINEPREFIX) waits for the test run's session.
: >"$EVENTS"
touch "$STUB_DIR/testing"
STUB_BUILD_SECONDS=2 TREES=x86_64 start test1 bash "$work/one/scripts/test"
within 10 has "^build start" || fail "the first test run did not build"
STUB_BUILD_SECONDS=0.5 TREES=x86_64 start test2 bash "$work/one/scripts/test"
within 10 has "^suite start" || fail "the first test run ran no suite"
start build bash "$work/one/scripts/build" x86_64
WINEPREFIX=$work/one/build/wineprefix start other bash "$work/two/scripts/run"
said() { grep -q "waiting: scripts/test (process $test1_pid, [a-z]*) uses" "$work/$1.out"; }
for run in test2 build other; do
  within 20 said $run || fail "$run did not say what it waits for: $(cat "$work/$run.out")"
done
rm "$STUB_DIR/testing"
within 20 has "^program [0-9]" || fail "the other checkout's run started no program: $(cat "$work/other.out")"
quit_program
for run in test1 test2 build other; do
  eval "status_of \$${run}_pid" || fail "$run failed: $(cat "$work/$run.out")"
done
# Each build or suite of the checkout ends before the next one starts.
steps=$(grep -E "^build (start|end) $work/one/|^suite " "$EVENTS" | cut -d' ' -f1,2 | paste -d' ' - -)
[ "$(count "^build start $work/one/")" = 3 ] && ! grep -vxE '(build|suite) start \1 end' <<<"$steps" ||
  fail "the runs of one checkout did not follow each other whole: $(cat "$EVENTS")"
[ "$(at '^suite end')" -lt "$(at '^program [0-9]')" ] || fail "the other checkout's run did not wait for the tests: $(cat "$EVENTS")"
[ "$(count "^kill $work/one/build/wineprefix$")" = 3 ] || fail "the commands in the tests' prefix did not each end its processes"

if [ $failures = 0 ]; then echo "sessions: all cases passed"; else exit 1; fi
