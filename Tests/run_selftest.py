#!/usr/bin/env python3
"""Runs one self-test of the game and judges it.

The game is started headless with a fixed frame step and a world-time watchdog. A run passes when
its exit status is 0 (status-judged tests) and, for report-judged tests, when the report exists and
says it passed: "passed" true, or every check's "ok" true, or every "PASS"/"FAIL" line a PASS.
A check listed as an expected failure must fail (its reason stands in the table); every other must pass.
"""
import argparse
import json
import os
import subprocess
import sys


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le")
    return data.decode("utf-8")


def checks_of(text):
    """Returns (name, ok) pairs from a JSON report or a PASS/FAIL text report, and the report's own verdict."""
    stripped = text.lstrip()
    if stripped.startswith("{"):
        report = json.loads(text)
        pairs = []
        for check in report.get("checks", []):
            if isinstance(check, dict):
                pairs.append((str(check.get("name")), bool(check.get("ok"))))
            elif isinstance(check, str):
                ok = check.startswith("PASS: ")
                pairs.append((check.split(": ", 1)[-1], ok))
        verdict = report.get("passed")
        if isinstance(verdict, bool):
            return pairs, verdict
        if "failed" in report and isinstance(report["failed"], (int, float)):
            return pairs, report["failed"] == 0
        return pairs, None
    pairs = []
    for line in text.splitlines():
        if line.startswith("PASS"):
            pairs.append((line[4:].strip(), True))
        elif line.startswith("FAIL"):
            pairs.append((line[4:].strip(), False))
    return pairs, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--report", default="", help="report file the run writes, relative to the project folder")
    parser.add_argument("--judge", choices=["status", "report", "both"], default="both")
    parser.add_argument("--watchdog", type=float, default=120.0, help="world seconds before the run is stopped")
    parser.add_argument("--render", action="store_true", help="render offscreen instead of -nullrhi")
    parser.add_argument("--expect-fail", action="append", default=[],
                        help="a check that must fail on this machine; name@N: only the N-th check of that name")
    parser.add_argument("--expect-file", action="append", default=[], help="a file the run writes, relative to the project folder")
    parser.add_argument("--expect-distinct", action="append", default=[],
                        help="two files the run writes, A|B, whose contents must differ (two pictures of different views)")
    parser.add_argument("--watchdog-ends", action="store_true",
                        help="the run never ends by itself (a capture that keeps its last view): the watchdog ends it")
    parser.add_argument("--project", required=True)
    parser.add_argument("switches", nargs="*")
    args = parser.parse_args()

    report_path = os.path.join(args.project, args.report) if args.report else ""
    expected_files = [os.path.join(args.project, f) for f in args.expect_file]
    for path in ([report_path] if report_path else []) + expected_files:
        if os.path.exists(path):
            os.remove(path)

    command = [args.exe, args.map, "-FixedDeltaSeconds=0.0166667", "-WatchdogSeconds=%g" % args.watchdog]
    if not args.render:
        command.append("-nullrhi")
    command += ["-" + s.lstrip("-") for s in args.switches]
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "offscreen")
    # A sanitized run (scripts/sanitize.sh) names the libraries only the game gets preloaded.
    if os.environ.get("TALMO_GAME_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["TALMO_GAME_PRELOAD"]
    print("run:", " ".join(command), flush=True)
    result = subprocess.run(command, cwd=args.project, env=env)
    failures = []
    if result.returncode == 3 and args.watchdog_ends:
        pass
    elif result.returncode == 3:
        failures.append("the run was stopped by the watchdog after %g world seconds" % args.watchdog)
    elif args.judge in ("status", "both") and result.returncode != 0:
        failures.append("exit status %d" % result.returncode)

    if args.judge in ("report", "both") and report_path:
        if not os.path.exists(report_path):
            failures.append("no report at " + report_path)
        else:
            pairs, verdict = checks_of(read_text(report_path))
            # A name may stand for several checks (one text recorded for each arm, say): each of them must fail.
            # "name@N" names only the N-th check of that name (counted from 1); the others are judged as usual.
            expected = set()
            expected_at = {}
            for entry in args.expect_fail:
                name, _, index = entry.rpartition("@")
                if name and index.isdigit():
                    expected_at.setdefault(name, set()).add(int(index))
                else:
                    expected.add(entry)
            # A name ending in "*" stands for every check that begins with the rest (a measured value follows).
            prefixes = sorted(e for e in expected if e.endswith("*"))
            seen = set()
            count = {}
            for name, ok in pairs:
                count[name] = count.get(name, 0) + 1
                match = name if name in expected else next((e for e in prefixes if name.startswith(e[:-1])), None)
                if match is None and count[name] in expected_at.get(name, ()):
                    match = "%s@%d" % (name, count[name])
                if match is not None:
                    if ok:
                        failures.append("expected failure passed: " + name)
                    seen.add(match)
                elif not ok:
                    failures.append("check failed: " + name)
            wanted = expected | {"%s@%d" % (n, i) for n, at in expected_at.items() for i in at}
            for name in sorted(wanted - seen):
                failures.append("expected failure not reported: " + name)
            if verdict is False and not args.expect_fail and not any(f.startswith("check failed") for f in failures):
                failures.append("report says it did not pass")
            # A report may stand on its own verdict alone ("passed"), with no checks listed.
            if not pairs and verdict is None:
                failures.append("report holds no checks")

    for path in expected_files:
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            failures.append("no file at " + path)
    for pair in args.expect_distinct:
        a, b = (os.path.join(args.project, f) for f in pair.split("|", 1))
        if os.path.exists(a) and os.path.exists(b):
            with open(a, "rb") as fa, open(b, "rb") as fb:
                if fa.read() == fb.read():
                    failures.append("the same picture in %s and %s" % (a, b))

    for f in failures:
        print("FAIL", f)
    print("self-test", "passed" if not failures else "failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
