#!/usr/bin/env python3
"""fixture_stress.py TESTS_JSON OUT_DIR ROUNDS PROGRAM_REGEX SUITE_REGEX CAP_SECONDS [UNLOCKED]

The fixture check's runner (scripts/fixture-stress.sh starts it inside the build's Wine set-up).
TESTS_JSON is `ctest --show-only=json-v1` of the build. For every GoogleTest program whose name
matches PROGRAM_REGEX, it starts all the cases of one fixture (GoogleTest suite, SUITE_REGEX) at
the same time, each in its own process, with ctest's own command line, working folder and
environment; cases whose ctest RESOURCE_LOCKs meet run one after another (UNLOCKED non-empty:
together too). One fixture at a
time, every program, ROUNDS times. Each case ends within its ctest TIMEOUT, at most CAP_SECONDS.

A failed case is listed with its output. A case that failed before GoogleTest printed its
"Running main() from" line, with Wine's line for a shared user data it could not map in its
output (an address clash at the program's start), is a lost start: it runs again alone right
after its fixture. Every other failure is a fault of ours, silent ones included. Cases that
ended with no output at all are counted apart.
Exit status 0 only when no case failed.
"""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
from collections import Counter, defaultdict

FIRST_LINE = b"Running main() from"
WINE_LOST_LINE = b"err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data"
OUTPUT_SHOWN = 200  # lines of a failed case's output listed; the whole output stays in its file


class Case:
    def __init__(self, number, test):
        self.number = number
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        self.name = test["name"]
        self.command = test["command"]
        at = next(i for i, arg in enumerate(self.command) if arg.startswith("--gtest_filter="))
        self.gtest_name = self.command[at].split("=", 1)[1]
        self.program = os.path.basename(self.command[at - 1])
        self.suite = self.gtest_name.split(".", 1)[0]
        self.cwd = props.get("WORKING_DIRECTORY")
        self.timeout = float(props.get("TIMEOUT", 1500))
        self.locks = set(as_list(props.get("RESOURCE_LOCK")))
        self.fixtures = as_list(props.get("FIXTURES_REQUIRED"))
        self.env = dict(item.split("=", 1) for item in as_list(props.get("ENVIRONMENT")))
        self.skip_code = props.get("SKIP_RETURN_CODE")
        self.skip_patterns = [re.compile(p.encode()) for p in as_list(props.get("SKIP_REGULAR_EXPRESSION"))]


def as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def run_command(command, cwd, extra_env, timeout, out_path):
    """Runs one command with its output in a file (never a pipe: Wine's lasting processes
    inherit it). Returns (exit status or None on timeout, seconds)."""
    env = dict(os.environ)
    env.update(extra_env)
    start = time.monotonic()
    with open(out_path, "wb") as out:
        process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            # The case's own process group: the program and what it started.
            for sig, grace in ((signal.SIGTERM, 5), (signal.SIGKILL, 30)):
                try:
                    os.killpg(process.pid, sig)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=grace)
                    break
                except subprocess.TimeoutExpired:
                    pass
            status = None
    return status, time.monotonic() - start


class Result:
    def __init__(self, case, round_no, status, seconds, out_path):
        self.case, self.round_no, self.status, self.seconds, self.out_path = case, round_no, status, seconds, out_path
        with open(out_path, "rb") as f:
            self.output = f.read()
        self.started = FIRST_LINE in self.output
        self.silent = self.output.strip() == b""
        skipped = status is not None and (
            (case.skip_code is not None and status == int(case.skip_code))
            or (status == 0 and any(p.search(self.output) for p in case.skip_patterns)))
        self.skipped = skipped
        # ctest passes a case on its exit status alone; one that printed nothing ran no check.
        self.failed = not skipped and (status != 0 or not self.started)
        self.kind = "lost start" if not self.started and WINE_LOST_LINE in self.output else "ours"
        self.again = None  # a lost start's run alone right after its fixture

    def describe(self):
        status = "timed out" if self.status is None else "exit %d" % self.status
        name = self.case.name
        if self.case.gtest_name != name:
            name += " (" + self.case.gtest_name + ")"
        text = "round %d  %s  %s  %s, %.1f s, %s" % (
            self.round_no, self.case.program, name, status, self.seconds,
            self.kind + (", no output at all" if self.silent else ""))
        if self.again is not None:
            text += "; run again alone: " + ("passed" if not self.again.failed else "failed again (%s)" % (
                "timed out" if self.again.status is None else "exit %d" % self.again.status))
        return text


def chains_of(cases):
    """Cases joined by shared locks run one after another in one chain; the rest alone."""
    chains = []
    for case in cases:
        meeting = [c for c in chains if case.locks and any(case.locks & other.locks for other in c)]
        merged = [case]
        for chain in meeting:
            chains.remove(chain)
            merged = chain + merged
        chains.append(merged)
    return chains


def run_case(case, round_no, out_dir, cap, suffix=""):
    safe = re.sub(r"[^A-Za-z0-9._-]", "_", case.name)[:100]
    out_path = os.path.join(out_dir, "%04d-%s.r%d%s.out" % (case.number, safe, round_no, suffix))
    status, seconds = run_command(case.command, case.cwd, case.env, min(case.timeout, cap), out_path)
    return Result(case, round_no, status, seconds, out_path)


def run_fixture(cases, round_no, out_dir, cap):
    results = []
    lock = threading.Lock()

    def run_chain(chain):
        for case in chain:
            result = run_case(case, round_no, out_dir, cap)
            with lock:
                results.append(result)

    threads = [threading.Thread(target=run_chain, args=(chain,)) for chain in chains_of(cases)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # A program Wine lost at its start is run once more alone, as the test run does.
    for result in results:
        if result.failed and result.kind == "lost start":
            result.again = run_case(result.case, round_no, out_dir, cap, ".again")
            if not result.again.failed:
                os.remove(result.again.out_path)
    return results


def run_fixture_tests(tests, fixtures, role, out_dir, cap):
    """Runs ctest's set-up or clean-up tests of the named ctest fixtures; the names that failed."""
    failed = []
    for test in tests:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        names = set(as_list(props.get(role))) & fixtures
        if not names:
            continue
        out_path = os.path.join(out_dir, re.sub(r"[^A-Za-z0-9._-]", "_", test["name"]) + ".out")
        env = dict(item.split("=", 1) for item in as_list(props.get("ENVIRONMENT")))
        status, _ = run_command(test["command"], props.get("WORKING_DIRECTORY"), env,
                                min(float(props.get("TIMEOUT", 1500)), cap), out_path)
        if status != 0:
            print("%s %s FAILED (%s):" % (role.lower(), test["name"], status), flush=True)
            with open(out_path, "rb") as f:
                sys.stdout.write(f.read().decode("utf-8", "replace"))
            failed.extend(names)
    return set(failed)


def main():
    tests_json, out_dir, rounds, program_re, suite_re, cap = sys.argv[1:7]
    unlocked = len(sys.argv) > 7 and sys.argv[7] != ""
    rounds, cap = int(rounds), float(cap)
    tests = json.load(open(tests_json))["tests"]
    cases = []
    for number, test in enumerate(tests):
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if props.get("DISABLED") or not any(a.startswith("--gtest_filter=") for a in test.get("command", [])):
            continue
        case = Case(number, test)
        if re.search(program_re, case.program) and re.search(suite_re, case.suite):
            if unlocked:
                case.locks = set()
            cases.append(case)
    if not cases:
        print("no GoogleTest case matches")
        return 2

    fixtures = defaultdict(list)  # (program, suite) -> cases, in ctest's order
    for case in cases:
        fixtures[(case.program, case.suite)].append(case)
    programs = sorted(set(c.program for c in cases))
    print("fixture stress: %d programs, %d fixtures, %d cases a round, %d rounds%s" % (
        len(programs), len(fixtures), len(cases), rounds, ", locks left out" if unlocked else ""), flush=True)

    failures, round_seconds, skipped, not_run = [], [], 0, 0
    silent = Counter()
    program_seconds = Counter()
    ran = 0
    for round_no in range(1, rounds + 1):
        start = time.monotonic()
        round_failures = 0
        for program in programs:
            program_start = time.monotonic()
            keys = [key for key in sorted(fixtures) if key[0] == program]
            # The ctest fixtures the program's cases need (peers), set up around the program in
            # every round, as ctest does around a run: the peers end by themselves after a while.
            needed = set(f for key in keys for c in fixtures[key] for f in c.fixtures)
            broken = run_fixture_tests(tests, needed, "FIXTURES_SETUP", out_dir, cap) if needed else set()
            try:
                for key in keys:
                    runnable = [c for c in fixtures[key] if not set(c.fixtures) & broken]
                    not_run += len(fixtures[key]) - len(runnable)
                    if not runnable:
                        continue
                    for result in run_fixture(runnable, round_no, out_dir, cap):
                        ran += 1
                        if result.silent:
                            silent["timed out" if result.status is None else "exit %d" % result.status] += 1
                        if result.skipped:
                            skipped += 1
                        if result.failed:
                            round_failures += 1
                            failures.append(result)
                            print("FAILED " + result.describe(), flush=True)
                        else:
                            os.remove(result.out_path)
            finally:
                if needed:
                    run_fixture_tests(tests, needed - broken, "FIXTURES_CLEANUP", out_dir, cap)
            program_seconds[program] += time.monotonic() - program_start
        round_seconds.append(time.monotonic() - start)
        print("round %d: %d cases, %d failed, %.0f s" % (round_no, len(cases), round_failures, round_seconds[-1]),
              flush=True)

    if failures:
        print("\n==== failed cases, with their output")
        for result in failures:
            print("\n---- " + result.describe())
            lines = result.output.decode("utf-8", "replace").splitlines()
            for line in lines[:OUTPUT_SHOWN]:
                print("  " + line)
            if len(lines) > OUTPUT_SHOWN:
                print("  ... (%d lines more in %s)" % (len(lines) - OUTPUT_SHOWN, result.out_path))
        print("\n==== failures by case")
        for (program, name), count in sorted(Counter((r.case.program, r.case.name) for r in failures).items()):
            print("  %3d of %d  %s  %s" % (count, len(round_seconds), program, name))

    kinds = Counter(r.kind for r in failures)
    print("\n==== figures")
    print("rounds: %d; programs: %d; fixtures: %d; cases a round: %d; cases run: %d" % (
        len(round_seconds), len(programs), len(fixtures), len(cases), ran))
    if not_run:
        print("not run: %d cases whose ctest fixture (peers) could not be set up" % not_run)
    print("skipped by the cases themselves: %d" % skipped)
    lost = [r for r in failures if r.kind == "lost start"]
    print("failures: %d (faults of ours: %d; lost starts, Wine's shared user data line: %d, "
          "of which passed when run again alone: %d)" % (
              len(failures), kinds["ours"], kinds["lost start"], sum(1 for r in lost if not r.again.failed)))
    print("ended with no output at all: %d%s" % (
        sum(silent.values()), "" if not silent else " (" + ", ".join(
            "%s: %d" % item for item in sorted(silent.items())) + ")"))
    if round_seconds:
        print("seconds a round: mean %.0f, min %.0f, max %.0f (%s)" % (
            sum(round_seconds) / len(round_seconds), min(round_seconds), max(round_seconds),
            " ".join("%.0f" % s for s in round_seconds)))
        print("seconds a round by program: " + ", ".join(
            "%s %.0f" % (program, seconds / len(round_seconds)) for program, seconds in program_seconds.most_common()))
    return 1 if failures or not_run else 0


if __name__ == "__main__":
    sys.exit(main())
