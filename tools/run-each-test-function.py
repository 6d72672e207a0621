#!/usr/bin/env python3
"""Runs every test function of the CTest suite on its own, in a process of its own.

A test function that passes only after the functions before it in its class
leans on a fixture, a timer phase or a port an earlier one left behind; the
normal run, one process per class, never shows that. This sweep lists each
QtTest class's functions (`<exe> <Class> -functions`) and starts
`<exe> <Class> <function>` for each, several at a time, each with the
environment and working folder CTest gives its class and a temporary folder
of its own. Classes that share a RESOURCE_LOCK (those starting the real
application, and all that draw into windows) never run at the same time, as
under CTest. The fixture setup tests (the GStreamer registry) run first.
Windowed classes draw on an X server the sweep starts itself. A class
written as a story, each function starting where the one before ended
(test/support/TavTestStory.h), runs the functions before the one asked for
first, in its own order.

Usage (from the source folder, after building the tests):
    tools/run-each-test-function.py [--build build/test] [-j 4] [-R regex]

-R limits the sweep to the CTest classes whose name matches. Every run's
output is kept in a folder named at the end; the exit status is 1 when a
function failed.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# Long enough for a loaded machine to make the application and print.
LISTING_TIMEOUT_S = 120
# A listed function: "name()", or "Case::name()" from Qt Quick Test.
FUNCTION_LINE = re.compile(r"^\s*([A-Za-z_][\w:]*)\(\)\s*$")


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def ctest_tests(build):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True)
    return json.loads(listing.stdout)["tests"]


def environment(test_properties, tmpdir, display):
    env = dict(os.environ)
    for entry in test_properties.get("ENVIRONMENT", []):
        name, _, value = entry.partition("=")
        env[name] = value
    env["TMPDIR"] = tmpdir
    env["DISPLAY"] = display
    return env


def start_xvfb(workdir):
    # Xvfb picks a free display itself and writes its number once it listens.
    display_file = os.path.join(workdir, "display")
    xvfb = subprocess.Popen(f"exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>'{display_file}'",
                            shell=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(display_file) or not os.path.getsize(display_file):
        if xvfb.poll() is not None:
            sys.exit("error: Xvfb did not start")
        time.sleep(0.1)
    with open(display_file) as f:
        return xvfb, ":" + f.read().strip()


class Job:
    def __init__(self, test, function):
        self.test = test
        self.function = function
        self.props = properties(test)
        self.locks = sorted(self.props.get("RESOURCE_LOCK", []))

    @property
    def name(self):
        return self.test["name"] + ("::" + self.function if self.function else "")

    def command(self):
        return self.test["command"] + ([self.function] if self.function else [])


def run(job, workdir, display):
    tmpdir = tempfile.mkdtemp(prefix="tmp-", dir=workdir)
    log_path = os.path.join(workdir, job.name.replace("::", ".") + ".log")
    with open(log_path, "w") as log:
        try:
            result = subprocess.run(["nice", "-n", "10"] + job.command(), cwd=job.props.get("WORKING_DIRECTORY"),
                                    env=environment(job.props, tmpdir, display), stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT, timeout=job.props.get("TIMEOUT", 600))
            status = result.returncode
        except subprocess.TimeoutExpired:
            status = "timed out"
    shutil.rmtree(tmpdir, ignore_errors=True)
    return status, log_path


def list_functions(test, workdir, display):
    tmpdir = tempfile.mkdtemp(prefix="tmp-", dir=workdir)
    props = properties(test)
    # Qt Quick Test prints its list to the log, on standard error, and leaves
    # with exit(), which the leak check then fails: the list is whole once
    # printed, whatever the status.
    try:
        result = subprocess.run(["nice", "-n", "10"] + test["command"] + ["-functions"],
                                cwd=props.get("WORKING_DIRECTORY"), env=environment(props, tmpdir, display),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=LISTING_TIMEOUT_S)
        output = result.stdout + b"\n" + result.stderr
    except subprocess.TimeoutExpired:
        output = b""
    shutil.rmtree(tmpdir, ignore_errors=True)
    lines = output.decode(errors="replace").splitlines()
    functions = [m.group(1) for m in map(FUNCTION_LINE.match, lines) if m]
    return functions or None


class Scheduler:
    """Hands out jobs to the workers, never two holding the same resource lock."""

    def __init__(self, jobs):
        self._jobs = list(jobs)
        self._held = set()
        self._condition = threading.Condition()

    def take(self):
        with self._condition:
            while self._jobs:
                for job in self._jobs:
                    if not self._held.intersection(job.locks):
                        self._jobs.remove(job)
                        self._held.update(job.locks)
                        return job
                self._condition.wait()
            return None

    def done(self, job):
        with self._condition:
            self._held.difference_update(job.locks)
            self._condition.notify_all()


def run_all(jobs, parallel, workdir, display, on_result):
    scheduler = Scheduler(jobs)

    def worker():
        while True:
            job = scheduler.take()
            if job is None:
                return
            status, log_path = run(job, workdir, display)
            scheduler.done(job)
            on_result(job, status, log_path)

    workers = [threading.Thread(target=worker) for _ in range(parallel)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/test", help="the CTest build folder")
    parser.add_argument("-j", type=int, default=4, help="functions run at the same time")
    parser.add_argument("-R", default="", help="only the CTest classes whose name matches")
    args = parser.parse_args()

    started = time.monotonic()
    build = os.path.abspath(args.build)
    workdir = tempfile.mkdtemp(prefix="each-test-function-")
    xvfb, display = start_xvfb(workdir)
    try:
        tests = [t for t in ctest_tests(build) if "command" in t]
        fixtures = [t for t in tests if "FIXTURES_SETUP" in properties(t)]
        classes = [t for t in tests if t not in fixtures and re.search(args.R, t["name"])]

        failures = []
        lock = threading.Lock()

        def record(job, status, log_path):
            with lock:
                # A class that cannot run here skips at its start, as CTest counts it.
                if status != 0 and status != job.props.get("SKIP_RETURN_CODE"):
                    failures.append((job.name, status, log_path))
                    print(f"FAIL {job.name} ({status}): {log_path}", flush=True)

        run_all([Job(t, None) for t in fixtures], 1, workdir, display, record)
        if failures:
            sys.exit("error: a fixture setup test failed")

        with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
            listings = list(pool.map(lambda t: list_functions(t, workdir, display), classes))
        jobs = []
        for test, functions in zip(classes, listings):
            if functions is None:
                failures.append((test["name"] + " -functions", "listing failed", ""))
                print(f"FAIL {test['name']}: could not list its functions", flush=True)
                continue
            jobs += [Job(test, f) for f in functions]
        # The locked functions run one after another; started first, that
        # chain does not stretch the end of the sweep.
        jobs.sort(key=lambda job: not job.locks)
        run_all(jobs, args.j, workdir, display, record)

        minutes, seconds = divmod(int(time.monotonic() - started), 60)
        print(f"{len(jobs)} functions of {len(classes)} classes, {len(failures)} failed, "
              f"{minutes}m{seconds:02d}s; logs in {workdir}")
        return 1 if failures else 0
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
