#!/usr/bin/env bash
# The package journey's report check: it passes the run of exactly the journey, to its end without
# a failure, with the program of the unpacked folder, and nothing else GoogleTest may report with
# success (a filter that matched no test, a skipped test, another program).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../package/journey_report.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

program='C:\Brackenvolt\Brackenvolt.exe'
# report TESTS: a report as GoogleTest writes it, of the tests given as JSON objects (suite "ProgramTest").
report() {
  printf '{"tests": %s, "failures": 0, "name": "AllTests", "testsuites": [%s]}' "$#" \
    "$([ $# = 0 ] || printf '{"name": "ProgramTest", "testsuite": [%s]}' "$(IFS=,; echo "$*")")"
}
journey() {  # journey [STATUS RESULT [PROGRAM [FAILURES]]]
  printf '{"name": "TheMainJourney", "status": "%s", "result": "%s", "program": "%s"%s}' \
    "${1:-RUN}" "${2:-COMPLETED}" "${3:-C:\\\\Brackenvolt\\\\Brackenvolt.exe}" "${4:+, \"failures\": [$4]}"
}

# Each case: whether the check passes it, a name, the report's text (NONE: no report at all).
cases=(
  "pass|the journey alone|$(report "$(journey)")"
  "pass|the program named in other case|$(report "$(journey RUN COMPLETED 'c:\\BRACKENVOLT\\brackenvolt.EXE')")"
  "fail|no test matched|$(report)"
  "fail|another test|$(report '{"name": "ASecondStart", "status": "RUN", "result": "COMPLETED"}')"
  "fail|the journey and another test|$(report "$(journey)" '{"name": "Other", "status": "RUN", "result": "COMPLETED"}')"
  "fail|the journey skipped|$(report "$(journey RUN SKIPPED)")"
  "fail|the journey not run|$(report "$(journey NOTRUN SUPPRESSED)")"
  "fail|a failure|$(report "$(journey RUN COMPLETED "" '{"failure": "the board holds another flash", "type": ""}')")"
  "fail|the build's program|$(report "$(journey RUN COMPLETED 'Z:\\work\\build\\testbin\\program\\Brackenvolt.exe')")"
  "fail|no program recorded|$(report '{"name": "TheMainJourney", "status": "RUN", "result": "COMPLETED"}')"
  "fail|a report cut short|{\"tests\": 1, \"testsuites\": [{\"name\": \"ProgramTest\""
  "fail|no report|NONE"
)
for c in "${cases[@]}"; do
  IFS='|' read -r expected name text <<<"$c"
  file=$work/report.json
  rm -f "$file"
  [ "$text" = NONE ] || printf '%s' "$text" >"$file"
  if out=$(python3 "$check" "$file" ProgramTest.TheMainJourney "$program" 2>&1); then got=pass; else got=fail; fi
  [ "$got" = "$expected" ] || fail "$name: the check said $got ($out) of $text"
  [ "$got" = pass ] || [ -n "$out" ] || fail "$name: refused without a reason"
done

if [ $failures = 0 ]; then echo "package report: all cases passed"; else exit 1; fi
