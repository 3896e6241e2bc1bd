#!/usr/bin/env python3
"""Processor and wall time of page requests, for bench/history.sh.

history_requests.py PROGRAM REGISTRY USER RUNS OUT METHOD QUERY BODY EXPECT [PRISTINE ROOTDIR]

Runs the page request (REQUEST_METHOD=METHOD, QUERY_STRING=QUERY, BODY on
standard input) of USER RUNS times and appends, per run, "<processor
seconds> <wall seconds>" (user + system time of the process, from wait4) to
OUT. Each answer must hold EXPECT. With PRISTINE, ROOTDIR is replaced by a
copy of the folder PRISTINE before each run, unmeasured, so that every run
of a request that writes starts from the same store. A run that fails ends
the script with exit code 1.
"""
import os
import shutil
import subprocess
import sys
import time


def main():
    program, registry, user, runs, out, method, query, body, expect = sys.argv[1:10]
    pristine, rootdir = (sys.argv[10], sys.argv[11]) if len(sys.argv) > 11 else (None, None)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "HERALDIX_REGISTRY": registry, "AUTH_USER": user, "REQUEST_METHOD": method,
           "QUERY_STRING": query}
    data = body.encode()
    if data:
        env["CONTENT_LENGTH"] = str(len(data))
    with open(out, "a") as sink:
        for _ in range(int(runs)):
            if pristine:
                shutil.rmtree(rootdir, ignore_errors=True)
                shutil.copytree(pristine, rootdir)
            started = time.monotonic()
            child = subprocess.Popen([program], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            child.stdin.write(data)
            child.stdin.close()
            answer = child.stdout.read()
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.monotonic() - started
            if status != 0 or expect.encode() not in answer:
                sys.exit("history_requests: %s %s %s failed: %r" % (method, query, body, answer[:300]))
            sink.write("%.6f %.6f\n" % (usage.ru_utime + usage.ru_stime, wall))


main()
