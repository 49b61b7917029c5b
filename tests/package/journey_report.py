#!/usr/bin/env python3
# Holds GoogleTest's JSON report of the package journey to what that run must have been: exactly the
# one test, run to its end without a failure, driving the program of the unpacked folder. GoogleTest
# ends with success when its filter matches no test, and the fixture runs the build's own program
# when the folder's variable does not reach it.
#   journey_report.py REPORT TEST PROGRAM    (PROGRAM compared without regard to case, as Windows does)
import json
import sys


def problems(path, test, program):
    try:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        ran = [(suite["name"] + "." + case["name"], case) for suite in report["testsuites"] for case in suite["testsuite"]]
    except (OSError, ValueError, KeyError, TypeError) as e:
        return ["no report of the run in %s: %s" % (path, e)]
    if [name for name, _ in ran] != [test]:
        return ["the run was %s instead of %s alone" % ([name for name, _ in ran] or "no test", test)]
    case = ran[0][1]
    found = []
    if case.get("status") != "RUN" or case.get("result") != "COMPLETED":
        found.append("%s did not run to its end (%s, %s)" % (test, case.get("status"), case.get("result")))
    if case.get("failures"):
        found.append("%s failed: %s" % (test, "; ".join(f.get("failure", "?") for f in case["failures"])))
    if str(case.get("program", "")).lower() != program.lower():
        found.append("%s drove %s instead of %s" % (test, case.get("program") or "no program", program))
    return found


if __name__ == "__main__":
    found = problems(*sys.argv[1:4])
    for problem in found:
        print(problem, file=sys.stderr)
    sys.exit(1 if found else 0)
