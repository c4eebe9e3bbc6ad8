#!/usr/bin/env python3
"""Judges the Windows stage's test programs by GoogleTest's XML reports.

    judge.py RESULTS PROGRAMS KNOWN-FAILURES

RESULTS holds <program>.xml (every test but the known failures) and
<program>.known.xml (only those) with their .log files; PROGRAMS is the folder
of the test_*.exe programs. A program without a complete report (it crashed, or
wine ended it) fails, whatever its exit status was.

    judge.py --failed REPORT KNOWN MODULE

prints the failed tests of one report as a GoogleTest filter (nothing when
none failed), for the second run of a failed program's tests; when REPORT is
not complete (the program crashed), a filter of every test but the module's
known failures (KNOWN: one name a line). Their outcomes
in <program>.retry.xml count instead: a test that fails once under wine and
passes on its second run is named as such, loudly, and does not fail the
stage; one that fails twice does.
"""
import pathlib
import sys
import xml.etree.ElementTree as ET


def cases(report):
    """(name, outcome) of each test in a report: passed, failed or skipped."""
    root = ET.parse(report).getroot()
    for suite in root.iter("testsuite"):
        for case in suite.iter("testcase"):
            if case.get("status") == "notrun":
                continue
            if case.find("failure") is not None or case.find("error") is not None:
                outcome = "failed"
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                outcome = "skipped"
            else:
                outcome = "passed"
            yield f"{suite.get('name')}.{case.get('name')}", outcome


def tail(log, lines=30):
    try:
        return "\n".join(log.read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no output)"


def main():
    if sys.argv[1] == "--failed":
        try:
            print(":".join(n for n, o in cases(pathlib.Path(sys.argv[2])) if o == "failed"))
        except (OSError, ET.ParseError):
            # No complete report: every test but the known failures again.
            prefix = sys.argv[4] + "."
            own = [n[len(prefix):] for n in pathlib.Path(sys.argv[3]).read_text().split() if n.startswith(prefix)]
            print("-" + ":".join(own) if own else "*")
        return 0
    results, programs, known_file = (pathlib.Path(a) for a in sys.argv[1:4])
    known = {}
    for line in known_file.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            name, _, reason = line.partition(" ")
            if not reason.strip():
                print(f"known-failures.txt: {name} has no reason")
                return 1
            known[name] = reason.strip()

    ok = True
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    for exe in sorted(programs.glob("test_*.exe")):
        program = exe.stem
        module = program[len("test_"):]
        report = results / f"{program}.xml"
        log = results / f"{program}.log"
        try:
            outcomes = list(cases(report))
        except (OSError, ET.ParseError):
            try:
                outcomes = list(cases(results / f"{program}.retry.xml"))
            except (OSError, ET.ParseError):
                print(f"FAIL {program}: no complete GoogleTest report (crashed or ended early); the end of its output:")
                print(tail(log))
                ok = False
                continue
            if any(o == "failed" for _, o in outcomes):
                print(f"FAIL {program}: ended early under wine, and its second run failed:")
                print(tail(results / f"{program}.retry.log", 60))
                ok = False
                continue
            print(f"FLAKY {program}: ended early under wine, then passed whole on a second run; the end of its first output:")
            print(tail(log))
        if not outcomes:
            print(f"FAIL {program}: ran no test")
            ok = False
        failed = [n for n, o in outcomes if o == "failed"]
        if failed:
            try:
                retried = dict(cases(results / f"{program}.retry.xml"))
            except (OSError, ET.ParseError):
                retried = {}
            once = [n for n in failed if retried.get(n) == "passed"]
            if once:
                print(f"FLAKY {program}: failed under wine, then passed on a second run: " + ", ".join(once))
                print(tail(log, 40))
                outcomes = [(n, "passed" if n in once else o) for n, o in outcomes]
                failed = [n for n in failed if n not in once]
        for n, o in outcomes:
            totals[o] += 1
        if failed:
            ok = False
            print(f"FAIL {program}: " + ", ".join(failed))
            print(tail(log, 60))
        else:
            print(f"ok   {program}: {len(outcomes)} tests")

        own = {n[len(module) + 1:] for n in known if n.startswith(module + ".")}
        if own:
            try:
                known_outcomes = dict(cases(results / f"{program}.known.xml"))
            except (OSError, ET.ParseError):
                known_outcomes = {}
                print(f"     {program}: the known failures crashed the program")
            for n in sorted(own):
                if known_outcomes.get(n) == "passed":
                    print(f"     passed this time (once it keeps passing, remove its line): {module}.{n}")
    print(f"test-windows: {totals['passed']} passed, {totals['failed']} failed, {totals['skipped']} skipped, "
          f"{len(known)} known failures run apart")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
