#!/usr/bin/env python3
"""Processor time of page views, for bench/view_index.sh.

cpu_views.py PROGRAM REGISTRY USER MODE RUNS OUT [ROOTDIR]

Runs the view that marks nothing (QUERY_STRING=mark=no) of USER RUNS times
and appends, per run, "<processor seconds> <wall seconds>" (user + system
time of the process, from wait4) to OUT. MODE "caught-up" measures the view
as it is; MODE "ten-new" first acknowledges what the user has not heard (a
POST ack, as the page sends it) and adds 10 events with PROGRAM -addtext,
none of which is measured, so that each measured view finds exactly 10
events added since the user's last view. MODE "floor" runs PROGRAM (the
page floor) with ROOTDIR and USER instead. A run that fails ends the script
with exit code 1.
"""
import os
import re
import subprocess
import sys
import time


def view_env(registry, user, extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "HERALDIX_REGISTRY": registry, "AUTH_USER": user}
    env.update(extra)
    return env


def run(program, env, body=b"", args=()):
    done = subprocess.run([program, *args], env=env, input=body, capture_output=True)
    if done.returncode != 0 or done.stdout.startswith(b"Status: 5"):
        sys.exit("cpu_views: %s %s failed: %r" % (program, " ".join(args), done.stdout[:200]))
    return done.stdout


def catch_up(program, registry, user):
    page = run(program, view_env(registry, user, {"REQUEST_METHOD": "GET", "QUERY_STRING": "mark=no"}))
    keys = re.findall(rb'\tC\.Key "([0-9]+)"', page)
    for start in range(0, len(keys), 200):
        body = b"ack=" + b"+".join(keys[start:start + 200])
        run(program, view_env(registry, user, {"REQUEST_METHOD": "POST", "QUERY_STRING": "",
                                               "CONTENT_LENGTH": str(len(body))}), body)


def timed_view(program, registry, user, args=()):
    env = view_env(registry, user, {"REQUEST_METHOD": "GET", "QUERY_STRING": "mark=no"})
    started = time.monotonic()
    child = subprocess.Popen([program, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - started
    if status != 0 or out.startswith(b"Status: 5"):
        sys.exit("cpu_views: a measured view failed: %r" % out[:200])
    return usage.ru_utime + usage.ru_stime, wall


def main():
    program, registry, user, mode, runs, out = sys.argv[1:7]
    args = (sys.argv[7], user) if mode == "floor" else ()
    with open(out, "a") as sink:
        for _ in range(int(runs)):
            if mode == "ten-new":
                catch_up(program, registry, user)
                for n in range(10):
                    run(program, {"PATH": "/usr/bin:/bin", "TZ": "UTC", "HERALDIX_REGISTRY": registry},
                        args=("-addtext", "bench event %d" % n))
            cpu, wall = timed_view(program, registry, user, args)
            sink.write("%.6f %.6f\n" % (cpu, wall))


main()
