#!/usr/bin/python3
"""The automatic run with no pause before each line: how many lines a second the program makes
when only the error query after each line paces it, against pyvisa-py making the same calls
with no sleep to the same gateway and against three bare libtirpc calls a line.

    pause_zero.py --program build/corvload --headless build/corvload-run --sim build/corvload-sim \
                  --rpc-floor build/rpc_floor [--repeat 3] [--before]

511 lines the simulated instrument accepts (40 bytes each), on the built-in simulated bus
(@sim) and over loopback VXI-11 to corvload-sim (rpcbind must run: pyvisa-py finds the gateway
only through the port mapper; the program is given the gateway's port, so that another
simulator registered meanwhile on a shared machine cannot take its place). A run that fails is
told and left out of the medians.

Each participant runs the 511-line file and a 1-line file; the lines a second are
510 / (time of 511 lines - time of 1 line), so that what a run costs once (starting, opening,
closing, the final box) is left out and the figure is the cost from line 1's write to the last
line's answer. What is timed:
  the window           Send key to the final box (pause 0 saved in its settings)
  corvload-run         process start to exit (--pause 0 --no-user-settings)
  pyvisa-py            its open to its close (bench/pyvisa_loop.py with pause 0)
  libtirpc alone       its loop (bench/rpc_floor --pause 0)
With --before, corvload-run also runs at the 50 ms pause every run had before the pause could
be set.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_benchmark  # noqa: E402  (the session, the files, the window driver, the loops)
from run_benchmark import run_e2e, sim_child  # noqa: E402

LINES = run_benchmark.LINES
VXI11_CORE = 395183  # the VXI-11 core program's number, as the port mapper lists it
RESOURCE = f"TCPIP::127.0.0.1::gpib0,{run_benchmark.ADDRESS}::INSTR"


def write_files(folder):
    """The 511-line file and the 1-line file, of lines the simulated instrument accepts."""
    return {lines: run_benchmark.write_script(os.path.join(folder, f"accepted-{lines}.txt"),
                                              run_benchmark.accepted_line_of, lines, 40)[0]
            for lines in (LINES, 1)}


def timed(command):
    started = time.monotonic()
    done = subprocess.run(command, capture_output=True, timeout=run_benchmark.RUN_TIMEOUT)
    wall = time.monotonic() - started
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} ended with {done.returncode}: {done.stderr!r}")
    return wall


class PauseZero:
    def __init__(self, args):
        self.args = args
        self.bench = run_benchmark.Bench(argparse.Namespace(
            program=[args.program], wait_quiet=0, visa_library=args.program,
            reference=args.program, repeat=1, sim=args.sim, rpc_floor=args.rpc_floor, only=None))
        self.files = write_files(self.bench.work)
        # The window's settings: pause 0, written into each fresh home before it starts.
        fresh = self.bench.fresh

        def fresh_with_pause(what):
            home, log = fresh(what)
            settings = os.path.join(home, ".config", "Corvload")
            os.makedirs(settings)
            with open(os.path.join(settings, "Corvload.ini"), "w") as f:
                f.write("[Startup_Config]\nPause=0\n")
            return home, log
        self.bench.fresh = fresh_with_pause
        self.bench.accepted = {lines: (path, lines, 40) for lines, path in self.files.items()}

    def window(self, interface):
        return lambda lines: self.bench.run_to_box(lines, self.args.program, interface)["wall"]

    def headless(self, interface, pause=0):
        return lambda lines: timed([self.args.headless, "--no-user-settings", "--pause",
                                    str(pause), "--interface", interface, self.files[lines]])

    def registered_port(self):
        listed = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True,
                                timeout=10).stdout
        for row in listed.splitlines():
            fields = row.split()
            if fields[:1] == [str(VXI11_CORE)] and fields[2] == "tcp":
                return int(fields[3])
        return None

    def pyvisa(self, lines):
        if self.registered_port() != self.port:
            raise RuntimeError(f"the port mapper names port {self.registered_port()} for VXI-11, "
                               f"not this gateway's {self.port}")
        loop = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pyvisa_loop.py")
        return run_benchmark.run_loop(["/usr/bin/python3", loop, RESOURCE, self.files[lines], "0"],
                                      lines)["wall"]

    def rpc_floor(self, lines):
        return run_benchmark.run_loop([self.args.rpc_floor, "--pause", "0", self.files[lines]],
                                      lines)["wall"]

    def run(self):
        gateway = sim_child.Sim(self.args.sim, ["--vxi11"], log=False)
        try:
            if "not registered" in gateway.line("VXI-11"):
                raise RuntimeError("no port mapper on 127.0.0.1 (start rpcbind): "
                                   + gateway.line("VXI-11"))
            self.port = gateway.port("VXI-11")
            gateway_string = f"vxi11://127.0.0.1:{self.port}/gpib0"
            rows = [("window @sim", self.window("@sim")),
                    ("window VXI-11", self.window(gateway_string)),
                    ("corvload-run @sim", self.headless("@sim")),
                    ("corvload-run VXI-11", self.headless(gateway_string)),
                    ("pyvisa-py VXI-11", self.pyvisa),
                    ("libtirpc alone", self.rpc_floor)]
            if self.args.before:
                rows += [("corvload-run @sim, 50 ms", self.headless("@sim", 50)),
                         ("corvload-run VXI-11, 50 ms", self.headless(gateway_string, 50))]
            results = {}
            for round_ in range(1, self.args.repeat + 1):
                for who, run in rows:
                    for lines in (LINES, 1):
                        try:
                            seconds = run(lines)
                        except RuntimeError as failure:
                            print(f"round {round_} {who:28} {lines:3} lines FAILED: {failure}",
                                  flush=True)
                            continue
                        results.setdefault(who, {}).setdefault(lines, []).append(seconds)
                        print(f"round {round_} {who:28} {lines:3} lines {seconds:8.4f} s",
                              flush=True)
            return results
        finally:
            gateway.stop()


def table(results, repeat):
    out = [f"Medians of {repeat} (fewer where a run failed); {LINES} lines of 40 bytes; "
           "pause 0 unless said.", "",
           "| who | 511 lines | 1 line | lines a second (511 - 1) | ms a line "
           "| best runs, lines a second |",
           "|---|---|---|---|---|---|"]
    rate = {}
    best = {}
    for who, runs in results.items():
        if LINES not in runs or 1 not in runs:
            out.append(f"| {who} | no run succeeded | | | |")
            continue
        full = statistics.median(runs[LINES])
        one = statistics.median(runs[1])
        per_line = (full - one) / (LINES - 1)
        rate[who] = 1 / per_line if per_line > 0 else float("inf")
        # On a machine that other work shares, the fastest runs show what the code can do.
        best_per_line = (min(runs[LINES]) - min(runs[1])) / (LINES - 1)
        best[who] = 1 / best_per_line if best_per_line > 0 else float("inf")
        out.append(f"| {who} | {full:.3f} s | {one:.3f} s | {rate[who]:,.0f} | "
                   f"{per_line * 1000:.3f} | {best[who]:,.0f} |")
    out.append("")
    pyvisa = rate.get("pyvisa-py VXI-11")
    for who, goal in (("corvload-run VXI-11", 2.0), ("window VXI-11", 1.5)):
        if pyvisa and who in rate:
            ratio = rate[who] / pyvisa
            best_ratio = best[who] / best["pyvisa-py VXI-11"]
            out.append(f"{who}: {ratio:.2f} x pyvisa-py's lines a second, "
                       f"best runs {best_ratio:.2f} x "
                       f"(goal {goal:.1f} x): "
                       + ("met" if min(ratio, best_ratio) >= goal else "NOT met"))
    if LINES in results.get("corvload-run @sim", {}):
        start_to_exit = statistics.median(results["corvload-run @sim"][LINES])
        out.append(f"corvload-run @sim, process start to exit for {LINES} lines: "
                   f"{start_to_exit:.3f} s (goal under 0.1 s): "
                   + ("met" if start_to_exit < 0.1 else "NOT met"))
    return "\n".join(out)


def inner(args):
    run_e2e.start_accessibility_bus()
    bench = PauseZero(args)
    try:
        results = bench.run()
    finally:
        bench.bench.stop()
    print()
    print(table(results, args.repeat))
    print(f"\nload average at the end: {os.getloadavg()[0]:.2f}")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--program", required=True, help="corvload, the window")
    parser.add_argument("--headless", required=True, help="corvload-run")
    parser.add_argument("--sim", required=True, help="corvload-sim")
    parser.add_argument("--rpc-floor", required=True, help="bench/rpc_floor")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--before", action="store_true",
                        help="also corvload-run at the 50 ms pause of before")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.headless = os.path.abspath(args.headless)
    args.sim = os.path.abspath(args.sim)
    args.rpc_floor = os.path.abspath(args.rpc_floor)
    if args.inner:
        return inner(args)
    return run_e2e.run_inside_session(__file__, "corvload-pause-zero-")


if __name__ == "__main__":
    sys.exit(main())
