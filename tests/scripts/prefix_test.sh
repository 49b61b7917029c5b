#!/usr/bin/env bash
# The scripts' Wine prefix handling with a stand-in Wine: a prefix is removed or made again only when
# these scripts made it, a folder of anyone else's (or of the build's that is no prefix) is left
# byte for byte as it was, a prefix made before the marks existed keeps the program's settings, and
# a prefix is one folder however WINEPREFIX names it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The stand-in Wine: wineboot makes the files a complete prefix has; the server does nothing.
mkdir -p "$work/stub"
cat >"$work/stub/wine64" <<'EOF'
#!/usr/bin/env bash
[ "${1:-}" = wineboot ] || exit 0
[ -n "${STUB_BOOT_FAILS:-}" ] && exit 3
mkdir -p "$WINEPREFIX/drive_c/windows/system32" "$WINEPREFIX/drive_c/users/me/AppData/Roaming"
touch "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" "$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
echo "booted" >"$WINEPREFIX/booted"
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/stub/wineserver"
chmod +x "$work/stub/"*

# init DIR: init_wineprefix on DIR in a shell of its own, in $work with the build folder $work/build;
# prints what it says, returns its status.
init() {
  (cd "$work" && WINEPREFIX=$1 BRACKENVOLT_BUILD=$work/build bash -c '
    . "$1/../../scripts/common.sh"
    WINE64=$2/wine64 WINESERVER=$2/wineserver WINE32=/nonexistent
    init_wineprefix' init "$here" "$work/stub" 2>&1)
}

# listing DIR: every path under DIR with its type, size and contents' checksum.
listing() { (cd "$1" && find . -printf '%p %y %s %m\n' | sort && find . -type f -exec md5sum {} + | sort); }

ini=drive_c/users/me/AppData/Roaming/Korvath/Brackenvolt.ini
complete_prefix() {
  mkdir -p "$1/drive_c/windows/system32" "$1/drive_c/Program Files/Tool" "$(dirname "$1/$ini")"
  touch "$1/system.reg" "$1/user.reg" "$1/drive_c/windows/system32/kernel32.dll"
  echo "an installed program" >"$1/drive_c/Program Files/Tool/tool.exe"
  printf '[Interface]\r\nProgrammerCom=COM7\r\n' >"$1/$ini"
}

# 1. A complete prefix of the user's own, outside the build folder: the command stops, says why and
#    leaves every file as it was; so does a folder of other things, and a folder of the build's
#    that is no prefix (a tree, the dependencies).
for kind in prefix other tree deps; do
  case $kind in
  prefix) dir=$work/home/prefix; complete_prefix "$dir" ;;
  other) dir=$work/home/other; mkdir -p "$dir/docs"; echo x >"$dir/docs/a.txt" ;;
  tree) dir=$work/build/x86_64; mkdir -p "$dir/bin"; echo x >"$dir/build.ninja"; echo x >"$dir/bin/Brackenvolt.exe" ;;
  deps) dir=$work/build/deps; mkdir -p "$dir/wine32/lib/wine"; echo x >"$dir/wine32/lib/wine/wine" ;;
  esac
  before=$(listing "$dir")
  out=$(init "$dir"); status=$?
  [ $status != 0 ] || fail "$kind: init_wineprefix went on in a folder it did not make"
  grep -q "did not make" <<<"$out" || fail "$kind: no reason given: $out"
  [ "$(listing "$dir")" = "$before" ] || fail "$kind: the folder was changed"
  [ ! -e "$dir.creating" ] || fail "$kind: a creation folder was made beside it"
done

# 2. A creation folder beside the user's folder that is not ours is left too.
dir=$work/home/new
mkdir -p "$dir.creating"; echo mine >"$dir.creating/file"
out=$(init "$dir"); status=$?
[ $status != 0 ] && [ "$(cat "$dir.creating/file")" = mine ] || fail "a foreign creation folder was used: $out"
[ ! -e "$dir" ] || fail "a prefix was made beside a foreign creation folder"

# 3. A new folder, and an empty one, are made into prefixes of ours.
for dir in "$work/home/fresh" "$work/home/empty"; do
  [[ $dir == */empty ]] && mkdir -p "$dir"
  out=$(init "$dir") || fail "$dir not made: $out"
  [ -f "$dir/booted" ] && [ -f "$dir/.made-by-brackenvolt" ] && [ -f "$dir/.made-complete" ] || fail "$dir lacks its marks"
  rm "$dir/booted"
  out=$(init "$dir") || fail "$dir refused the second time: $out"
  [ ! -e "$dir/booted" ] || fail "$dir made again though complete"
done

# 4. A creation of ours that was cut off is made again.
dir=$work/home/cut
mkdir -p "$dir.creating"; touch "$dir.creating/.made-by-brackenvolt" "$dir.creating/system.reg"
out=$(init "$dir") || fail "after a cut-off creation: $out"
[ -f "$dir/booted" ] && [ ! -e "$dir.creating" ] || fail "the cut-off creation was not made again"

# 5. A run prefix under the build folder made before the marks existed: kept as it is when complete,
#    settings included; made again with its settings when incomplete.
dir=$work/build/wineprefix-run
complete_prefix "$dir"
out=$(init "$dir") || fail "an old complete prefix refused: $out"
[ ! -e "$dir/booted" ] && [ -f "$dir/drive_c/Program Files/Tool/tool.exe" ] || fail "an old complete prefix was made again"
grep -q COM7 "$dir/$ini" || fail "an old complete prefix lost its settings"
for name in "$dir" "$dir/"; do
  rm -rf "$dir"; complete_prefix "$dir"; rm "$dir/system.reg"
  out=$(init "$name") || fail "an old incomplete prefix named $name: $out"
  [ -f "$dir/booted" ] || fail "an old incomplete prefix named $name was not made again"
  grep -q COM7 "$dir/$ini" || fail "the settings were not carried into the prefix made again (named $name)"
done

# 6. A failed creation leaves the old prefix of ours as it was.
dir=$work/build/wineprefix
complete_prefix "$dir"; rm "$dir/user.reg"
before=$(listing "$dir")
out=$(STUB_BOOT_FAILS=1 init "$dir"); status=$?
[ $status != 0 ] && grep -q "could not be made" <<<"$out" || fail "a failed creation was not reported: $out"
[ "$(listing "$dir")" = "$before" ] || fail "a failed creation changed the old prefix"

# 7. One folder however WINEPREFIX names it: made under the first name, taken as it is under the
#    others, with its creation folder and its lock beside it.
dir=$work/home/named
for name in "$dir/" "$dir//" "$work/home/./named/." "$work/home/elsewhere/../named" home/named/; do
  out=$(init "$name") || fail "named $name: $out"
  [ -f "$dir/.made-complete" ] && [ -e "$dir.lock" ] && [ ! -e "$dir/.lock" ] && [ ! -e "$dir/.creating" ] ||
    fail "named $name: not one prefix with its lock beside it"
  [ "$name" = "$dir/" ] || [ ! -e "$dir/booted" ] || fail "named $name: made again"
  rm -f "$dir/booted"
done

# 8. A prefix whose lock cannot be made: the command stops and names the folder.
touch "$work/file"
for dir in /proc/bvprefix "$work/file/prefix"; do
  out=$(init "$dir") && fail "$dir: went on without its lock"
  grep -qF "the folder $(dirname "$dir") cannot be written" <<<"$out" && ! grep -q waiting <<<"$out" ||
    fail "$dir: no plain reason: $out"
done

if [ $failures = 0 ]; then echo "prefix handling: all cases passed"; else exit 1; fi
