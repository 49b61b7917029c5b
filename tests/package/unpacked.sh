#!/usr/bin/env bash
# The product as a Windows user gets it: its zip unpacked into a new folder of a clean Wine prefix,
# where nothing of the build is found, and the main journey of the acceptance suite run from there,
# on a display of its own.
#   unpacked.sh prefix <prefix>                               makes the clean prefix, anew each run
#   unpacked.sh journey <prefix> <zip> <program_tests.exe>    unpacks and runs the journey
set -euo pipefail
export WINEPREFIX=$2
. "$(dirname "$0")/../../scripts/common.sh"

case $1 in
prefix)
  trap end_session EXIT
  begin_session
  remove_wineprefix "$WINEPREFIX"
  # Without the display: a window of Wine's own could take the screen from the tests running meanwhile.
  DISPLAY= init_wineprefix
  ;;
journey)
  zip=$3 tests=$4
  # Wine's processes hold the test's output until they end.
  trap 'end_session; stop_xvfb' EXIT
  begin_session
  folder=$WINEPREFIX/drive_c/Brackenvolt
  rm -rf "$folder"
  mkdir "$folder"
  # Read by a reader of its own, as another machine's unpacker would. The files the program reads:
  # the journey below misses the fallback language and the pictures, which the program does without.
  python3 - "$zip" "$folder" <<'PY'
import sys, zipfile
package = zipfile.ZipFile(sys.argv[1])
expected = {"Brackenvolt.exe", "DE.dll", "EN.dll", "Microcontroller.rem",
            "Ressourcen/Stop.cur", "Ressourcen/Selected.bmp", "Ressourcen/Hover.bmp"}
files = {name for name in package.namelist() if not name.endswith("/")}
if files != expected:
    sys.exit("the package holds %s instead of %s" % (sorted(files), sorted(expected)))
package.extractall(sys.argv[2])
PY
  # A display of its own: it runs beside the other tests, whose windows and input it never meets.
  unset DISPLAY
  start_xvfb
  wine_test_settings
  report=$WINEPREFIX/drive_c/journey.json
  rm -f "$report"
  BRACKENVOLT_PROGRAM_FOLDER='C:\Brackenvolt' GTEST_FILTER=ProgramTest.TheMainJourney GTEST_OUTPUT='json:C:\journey.json' \
    "$WINE32" "$tests"
  python3 "$(dirname "$0")/journey_report.py" "$report" ProgramTest.TheMainJourney 'C:\Brackenvolt\Brackenvolt.exe'
  ;;
*) echo "unknown step $1" >&2; exit 2 ;;
esac
