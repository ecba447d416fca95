#!/usr/bin/python3
"""How long an automatic run takes on the real program, against the least it could take.

Runs the real corvload under Xvfb with the accessibility bus on, as on an operator's desktop,
against bench/instant_visa (a VISA that answers at once and notes the monotonic time of every
call), and bench/reference_loop (the same VISA calls through the same library, with the same
50 ms before each write and nothing else). The floor is lines x 50 ms.

    run_benchmark.py --program build/corvload --visa-library build/libinstant_visa.so \
                     --reference build/reference_loop [--repeat 3] [--json out.json]

Each run of the program starts it afresh, chooses the file (on the command line when the
program takes one, else through its file dialog), presses Send with the keyboard, and waits for
the run's last VISA call. Prints a table of medians.

With --sim (corvload-sim), the same program also runs files of lines the simulated
instrument accepts on the built-in simulated instrument (@sim) and over loopback VXI-11 to
corvload-sim, found through the port mapper (rpcbind must run), next to pyvisa-py making the
same calls to the same gateway (bench/pyvisa_loop.py). Those runs are timed from Send to the
final box being mapped, and pyvisa-py from its open to its close. With --rpc-floor
(bench/rpc_floor), the same pauses with three calls a line made with libtirpc alone to a server
that serves nothing, and the pauses alone: what three RPC round trips a line cost on this
machine at the least, to hold the VXI-11 row against.

--program may be given more than once as LABEL=PATH (two builds side by side, in turns, so
that both see the same machine). The machine's processor use during each run is printed too:
figures taken while other work was running are not worth comparing; --wait-quiet N waits up to
N seconds before each run for the machine to be idle.
"""
import argparse
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import run_e2e  # noqa: E402  (the virtual display, the session bus and the driving helpers)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "sim"))
import sim_child  # noqa: E402  (corvload-sim as a child process)

PAUSE = 0.050
LINES = 511
ADDRESS = 7  # the program's default address, and corvload-sim's instrument
TICKS = os.sysconf("SC_CLK_TCK")
RUN_TIMEOUT = 600.0


# --- The files ---------------------------------------------------------------------------

def line_of(i, size):
    """A plausible instrument command of exactly `size` bytes."""
    head = b"SOURce:LIST:FREQuency %d" % i
    value = b",%.6E" % (1.0e6 + i * 1000)
    return (head + value * (size // len(value) + 1))[:size]


def write_script(path, make_line, lines, size):
    with open(path, "wb") as f:
        f.write(b"".join(make_line(i, size) + b"\r\n" for i in range(lines)))
    return path, lines, size


def write_files(folder):
    files = {f"{LINES} x {size} B": write_script(os.path.join(folder, f"lines-{size}.txt"),
                                                 line_of, LINES, size) for size in (40, 4000)}
    files["one 50 MB line"] = write_script(os.path.join(folder, "one-50MB-line.txt"), line_of, 1,
                                           50 * 1000 * 1000)
    return files


def accepted_line_of(i, size):
    """A command of exactly `size` bytes that the simulated instrument takes without error."""
    text = (b"step %d " % i) + b"x" * size
    return b'DISP:TEXT "' + text[:size - len(b'DISP:TEXT ""')] + b'"'


def write_accepted_files(folder):
    return {f"{LINES} x {size} B DISP:TEXT": write_script(
        os.path.join(folder, f"accepted-{size}.txt"), accepted_line_of, LINES, size)
        for size in (40, 4000)}


# --- Reading what happened ---------------------------------------------------------------

def read_notes(path):
    """The VISA library's notes: (call, bytes, seconds on the monotonic clock)."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [(c, int(b), int(t) / 1e9) for c, b, t in (line.split() for line in f if line.strip())]


def closed(path):
    return sum(1 for c, _, _ in read_notes(path) if c == "viClose") >= 2


def machine_jiffies():
    """Busy and total processor time of the whole machine so far."""
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    idle = values[3] + values[4]  # idle, iowait
    return sum(values) - idle, sum(values)


def busy_since(before):
    busy, total = machine_jiffies()
    return (busy - before[0]) / max(1, total - before[1])


def wait_quiet(limit):
    """Waits until the machine is idle for three seconds (at most `limit` seconds)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        before = machine_jiffies()
        time.sleep(3)
        if busy_since(before) < 0.15:
            return


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def peak_memory_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def run_figures(notes, lines, size):
    """Wall (first call to the session's close), the cycles and a check of what was written."""
    writes = [t for c, b, t in notes if c == "viWrite"]
    sizes = {b for c, b, t in notes if c == "viWrite"}
    if len(writes) != lines or sizes != {size}:
        raise RuntimeError(f"expected {lines} writes of {size} bytes, saw {len(writes)} of {sizes}")
    start = notes[0][2]
    end = next(t for c, _, t in notes if c == "viClose")
    figures = {"wall": end - start, "first write": writes[0]}
    if lines > 100:
        figures["first 50"] = (writes[50] - writes[0]) / 50
        figures["last 50"] = (writes[-1] - writes[-51]) / 50
    return figures


# --- X: when the main window is mapped ---------------------------------------------------

class MapWatch:
    """Notes the time of every top-level window mapped on the display (xev on the root)."""

    def __init__(self):
        self.events = queue.Queue()
        self.xev = subprocess.Popen(["xev", "-root", "-event", "substructure"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.xev.stdout:
            if line.startswith(b"MapNotify"):
                self.events.put(time.monotonic())

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()

    def next_map(self, timeout):
        return self.events.get(timeout=timeout)

    def stop(self):
        self.xev.kill()
        self.xev.wait()


# --- The program and the reference -------------------------------------------------------

class BenchProgram(run_e2e.Program):
    """The program started with a file named on its command line, and timed from its start."""

    def __init__(self, suite, program, home, visa, log, script, maps):
        self.suite = suite
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", CORVLOAD_VISA_LIBRARY=visa,
                   INSTANTVISA_LOG=log)
        for name in ("QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        self.errors = open(os.path.join(home, "stderr.log"), "ab")
        maps.drain()
        started = time.monotonic()
        self.process = subprocess.Popen([program, script], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.errors)
        self.mapped = maps.next_map(run_e2e.TIMEOUT) - started
        self.window = None
        while self.window is None and time.monotonic() - started < run_e2e.TIMEOUT:
            try:
                self.app = self._find_app()
                self.window = self.app and self.find_in(self.app, "frame")
            except Exception:  # the program is still registering on the bus
                pass
            time.sleep(0.005)
        if self.window is None:
            raise RuntimeError("the main window never appeared on the accessibility bus")
        self.accessible = time.monotonic() - started

    def choose(self, script):
        """Browses to the script unless the command line chose it already."""
        name = os.path.basename(script)
        if self.text_of(self.find("text", "Memory Text File")) != name:
            self.browse(script)

    def press_send(self):
        """Presses Send with the keyboard (Browse leaves the focus there); returns the time."""
        wid = self.window_id()
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=10)
        pressed = time.monotonic()
        subprocess.run(["xdotool", "key", "--delay", "0", "space"], check=True, timeout=10)
        return pressed


class Bench:
    def __init__(self, args):
        import pyatspi  # only inside the session bus
        self.pyatspi = pyatspi
        self.programs = [(p.split("=", 1) if "=" in p else ("corvload", p)) for p in args.program]
        self.programs = [(label, os.path.abspath(path)) for label, path in self.programs]
        self.wait = args.wait_quiet
        self.library = os.path.abspath(args.visa_library)
        self.reference = os.path.abspath(args.reference)
        self.repeat = args.repeat
        self.work = tempfile.mkdtemp(prefix="corvload-bench-")
        self.files = write_files(self.work)
        self.sim = os.path.abspath(args.sim) if args.sim else None
        self.rpc_floor = os.path.abspath(args.rpc_floor) if args.rpc_floor else None
        self.accepted = write_accepted_files(self.work) if self.sim else {}
        if args.only:
            self.files = {k: v for k, v in self.files.items() if any(o in k for o in args.only)}
            self.accepted = {k: v for k, v in self.accepted.items()
                             if any(o in k for o in args.only)}
        self.maps = MapWatch()
        self.count = 0

    def fresh(self, what):
        self.count += 1
        folder = os.path.join(self.work, f"{self.count:02d}-{what}")
        os.makedirs(folder)
        return folder, os.path.join(folder, "visa.log")

    def run_program(self, name, program):
        script, lines, size = self.files[name]
        home, log = self.fresh("program")
        p = BenchProgram(self, program, home, self.library, log, script, self.maps)
        try:
            p.choose(script)
            cpu_before = cpu_seconds(p.process.pid)
            pressed = p.press_send()
            run_e2e.poll("the run's end", lambda: closed(log), timeout=RUN_TIMEOUT)
            ended = time.monotonic()
            cpu = cpu_seconds(p.process.pid) - cpu_before
            _, text = p.alert("Corvane")
            if text != "Configuration Complete!":
                raise RuntimeError(f"final box {text!r}")
            figures = run_figures(read_notes(log), lines, size)
            figures.update({
                "cpu share": cpu / (ended - pressed),
                "send to write": figures["first write"] - pressed,
                "peak MiB": peak_memory_mib(p.process.pid),
                "start to window": p.mapped,
                "start to accessible": p.accessible,
            })
            return figures
        finally:
            p.stop()

    def run_reference(self, name):
        script, lines, size = self.files[name]
        _, log = self.fresh("reference")
        started = time.monotonic()
        process = subprocess.Popen([self.reference, self.library, script], stdout=subprocess.PIPE,
                                   env=dict(os.environ, INSTANTVISA_LOG=log))
        output = process.stdout.read().decode()
        _, status, usage = os.wait4(process.pid, 0)
        ended = time.monotonic()
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            raise RuntimeError(f"reference loop ended with {process.returncode}")
        # Its own VmHWM: ru_maxrss would count this process's memory from before the exec.
        peak = int(output.split("VmHWM:")[1].split()[0]) / 1024
        figures = run_figures(read_notes(log), lines, size)
        figures.update({
            "cpu share": (usage.ru_utime + usage.ru_stime) / (ended - started),
            "send to write": figures["first write"] - started,
            "peak MiB": peak,
        })
        return figures

    def run_to_box(self, name, program, interface):
        """The program on another interface: Send to the final box, as the operator sees it."""
        script, lines, size = self.accepted[name]
        home, log = self.fresh("program")
        p = BenchProgram(self, program, home, interface, log, script, self.maps)
        try:
            p.choose(script)
            cpu_before = cpu_seconds(p.process.pid)
            self.maps.drain()
            pressed = p.press_send()
            boxed = self.maps.next_map(RUN_TIMEOUT)
            cpu = cpu_seconds(p.process.pid) - cpu_before
            _, text = p.alert("Corvane")
            if text != "Configuration Complete!":
                raise RuntimeError(f"final box {text!r}")
            return {"wall": boxed - pressed, "cpu share": cpu / (boxed - pressed),
                    "peak MiB": peak_memory_mib(p.process.pid)}
        finally:
            p.stop()

    def run_pyvisa(self, name):
        script, lines, _ = self.accepted[name]
        loop = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pyvisa_loop.py")
        return run_loop(["/usr/bin/python3", loop, f"TCPIP::127.0.0.1::gpib0,{ADDRESS}::INSTR",
                         script], lines)

    def run_rpc_floor(self, name, pauses_only=False):
        script, lines, _ = self.accepted[name]
        return run_loop([self.rpc_floor] + (["--pauses-only"] if pauses_only else []) + [script],
                        lines)

    def rounds(self, files, runs, results):
        for round_ in range(1, self.repeat + 1):
            for name in files:
                for who, run in runs:
                    if self.wait:
                        wait_quiet(self.wait)
                    before = machine_jiffies()
                    figures = run(name)
                    figures["machine busy"] = busy_since(before)
                    results.setdefault(name, {}).setdefault(who, []).append(figures)
                    print(f"round {round_} {name:16} {who:14} " + ", ".join(
                        f"{k} {v:.4g}" for k, v in figures.items() if k != "first write"),
                        flush=True)
        return results

    def run(self):
        runs = [(label, lambda name, path=path: self.run_program(name, path))
                for label, path in self.programs] + [("reference loop", self.run_reference)]
        results = self.rounds(self.files, runs, {})
        if not self.accepted:
            return results, {}
        gateway = sim_child.Sim(self.sim, ["--vxi11"], log=False)
        try:
            if "not registered" in gateway.line("VXI-11"):
                raise RuntimeError("no port mapper on 127.0.0.1 (start rpcbind): "
                                   + gateway.line("VXI-11"))
            runs = []
            for label, path in self.programs:
                runs += [(f"{label} @sim", lambda name, path=path: self.run_to_box(name, path, "@sim")),
                         (f"{label} VXI-11", lambda name, path=path: self.run_to_box(
                             name, path, "vxi11://127.0.0.1/gpib0"))]
            runs.append(("pyvisa-py VXI-11", self.run_pyvisa))
            if self.rpc_floor:
                runs += [("libtirpc alone", self.run_rpc_floor),
                         ("pauses alone", lambda name: self.run_rpc_floor(name, pauses_only=True))]
            return results, self.rounds(self.accepted, runs, {})
        finally:
            gateway.stop()

    def stop(self):
        self.maps.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def run_loop(command, lines):
    """A loop program that prints its figures as one line of JSON (pyvisa_loop, rpc_floor)."""
    what = os.path.basename(command[1] if command[0].endswith("python3") else command[0])
    done = subprocess.run(command, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError(f"{what} ended with {done.returncode}: {done.stderr}")
    figures = json.loads(done.stdout)
    if figures["lines"] != lines:
        raise RuntimeError(f"{what} sent {figures['lines']} lines of {lines}")
    return {"wall": figures["wall"], "cpu share": figures["cpu"] / figures["wall"],
            "peak MiB": figures["peak MiB"]}


# --- The table ---------------------------------------------------------------------------

def medians(runs):
    return {k: statistics.median(r[k] for r in runs) for k in runs[0]}


def table(results, repeat):
    """The medians, a column for each program and one for the reference loop."""
    columns = list(next(iter(results.values())))
    out = [f"Medians of {repeat}; floor = lines x {PAUSE * 1000:.0f} ms.", "",
           "| file | measure | " + " | ".join(columns) + " |",
           "|---|---|" + "---|" * len(columns)]

    def over(m, lines):
        floor = lines * PAUSE
        return f"{m['wall'] / floor:.3f} ({(m['wall'] - floor) / lines * 1000:.2f} ms a line)"

    def percent(m, key):
        return f"{m[key] * 100:.1f} %"

    def cycles(m):
        return (f"{m['first 50'] * 1000:.1f} / {m['last 50'] * 1000:.1f} ms "
                f"({(m['last 50'] / m['first 50'] - 1) * 100:+.1f} %)")

    def send(m, who):
        return f"{m['send to write']:.3f} s" + (" (from its start)" if who == "reference loop" else "")

    measures = [("wall / floor", True, lambda m, who: over(m, LINES)),
                ("processor share of wall", True, lambda m, who: percent(m, "cpu share")),
                ("line cycle, first 50 / last 50", True, lambda m, who: cycles(m)),
                ("Send to its write", False, send),
                ("peak memory", None, lambda m, who: f"{m['peak MiB']:.1f} MiB"),
                ("machine busy during the run", None,
                 lambda m, who: percent(m, "machine busy"))]
    for name, by in results.items():
        m = {who: medians(runs) for who, runs in by.items()}
        many = "first 50" in next(iter(m.values()))
        for measure, for_many, cell in measures:
            if for_many is None or for_many == many:
                out.append(f"| {name} | {measure} | "
                           + " | ".join(cell(m[who], who) for who in columns) + " |")
    for key, measure in (("start to window", "start to main window (mapped)"),
                         ("start to accessible", "start to main window on the accessibility bus")):
        cells = []
        for who in columns:
            every = [f[key] for by in results.values() for f in by[who] if key in f]
            cells.append(f"{statistics.median(every):.3f} s" if every else "")
        out.append(f"| all | {measure} | " + " | ".join(cells) + " |")
    return "\n".join(out)


def lan_table(results, repeat):
    """@sim against VXI-11, and pyvisa-py over the same gateway."""
    columns = list(next(iter(results.values())))
    out = [f"Medians of {repeat}; Send to the final box (pyvisa-py: open to close); "
           f"floor = lines x {PAUSE * 1000:.0f} ms.", "",
           "| file | measure | " + " | ".join(columns) + " |",
           "|---|---|" + "---|" * len(columns)]
    for name, by in results.items():
        m = {who: medians(runs) for who, runs in by.items()}
        ratio = {who: m[who]["wall"] / (LINES * PAUSE) for who in columns}
        cells = {"wall / floor": [f"{ratio[who]:.4f}" for who in columns],
                 "processor share of wall": [f"{m[who]['cpu share'] * 100:.1f} %"
                                             for who in columns],
                 "peak memory": [f"{m[who]['peak MiB']:.1f} MiB" for who in columns],
                 "machine busy during the run": [f"{m[who]['machine busy'] * 100:.1f} %"
                                                 for who in columns]}
        against = []
        for who in columns:
            # The program over VXI-11 against itself on @sim; the bare calls against the bare
            # pauses.
            base = "pauses alone" if who == "libtirpc alone" else who.replace(" VXI-11", " @sim")
            against.append(f"{(ratio[who] / ratio[base] - 1) * 100:+.2f} %"
                           if base != who and base in ratio else "")
        cells["wall / floor against @sim (libtirpc: against the pauses)"] = against
        for measure, row in cells.items():
            out.append(f"| {name} | {measure} | " + " | ".join(row) + " |")
    return "\n".join(out)


def inner(args):
    run_e2e.start_accessibility_bus()
    bench = Bench(args)
    try:
        results, lan = bench.run()
    finally:
        bench.stop()
    if results:
        print()
        print(table(results, args.repeat))
    if lan:
        print()
        print(lan_table(lan, args.repeat))
    print(f"\nload average at the end: {os.getloadavg()[0]:.2f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"instant VISA": results, "VXI-11": lan}, f, indent=1)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--program", required=True, action="append",
                        help="the program, or LABEL=PATH; again for another build")
    parser.add_argument("--visa-library", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--sim", help="corvload-sim, for the @sim and VXI-11 runs")
    parser.add_argument("--rpc-floor", help="bench/rpc_floor, for the least three calls cost")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--json", help="also write every run's figures here")
    parser.add_argument("--only", nargs="*", metavar="PART",
                        help='only the files whose names hold one of these ("4000", "50 MB")')
    parser.add_argument("--wait-quiet", type=float, default=0, metavar="SECONDS",
                        help="before each run, wait up to this long for an idle machine")
    args = parser.parse_args()
    return inner(args) if args.inner else outer(args)


def outer(args):
    """The virtual display and the session bus, as the end-to-end suite sets them up."""
    return run_e2e.run_inside_session(__file__, "corvload-bench-")


if __name__ == "__main__":
    sys.exit(main())
