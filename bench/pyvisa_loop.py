#!/usr/bin/python3
"""The automatic run's VISA calls made by pyvisa-py (a client written elsewhere), for the
run benchmark's VXI-11 rows: open, then for each line the same 50 ms after the previous
answer, the line, ":syst:err?" and its answer, then go to local and close.

    pyvisa_loop.py RESOURCE SCRIPT [PAUSE_MS]

PAUSE_MS (default 50) sets another pause; 0 makes the calls back to back, with no sleep.

Prints one line of JSON: the wall time from open to close, the processor time in that span,
and the peak resident size.

pyvisa-py 0.5.1 sends a message longer than 1024 bytes without END when the link takes it in one
piece, and the instrument then waits for the rest. Such lines go through pyvisa-py's own VXI-11
client instead, as the one device_write with END that a correct write makes.

Exits 1 when a call fails or a line draws an error: the program would then query again, and the
two would no longer make the same calls.
"""
import json
import resource
import sys
import time

import pyvisa
from pyvisa_py.protocols import vxi11

PAUSE = 0.050
TIMEOUT_MS = 10000
ERROR_QUERY = b":syst:err?"
ENDED_WRITE_LIMIT = 1024  # the longest message pyvisa-py 0.5.1 writes with END


def script_lines(data):
    """Lines end at CR or LF, a CR LF pair counting once, as the program reads them."""
    lines = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")
    return lines[:-1] if lines and lines[-1] == b"" else lines


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def peak_mib():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) / 1024 for line in f if line.startswith("VmHWM:"))


def main():
    resource_name, script = sys.argv[1], sys.argv[2]
    pause = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else PAUSE
    with open(script, "rb") as f:
        lines = script_lines(f.read())
    rm = pyvisa.ResourceManager("@py")
    started, cpu_before = time.monotonic(), cpu_seconds()
    instrument = rm.open_resource(resource_name)
    instrument.timeout = TIMEOUT_MS
    session = rm.visalib.sessions[instrument.session]

    def write(message):
        if len(message) <= ENDED_WRITE_LIMIT:
            instrument.write_raw(message)
            return
        error, size = session.interface.device_write(
            session.link, TIMEOUT_MS, 0, vxi11.OP_FLAG_END, message)
        if error != 0 or size != len(message):
            raise RuntimeError(f"device_write: error {error}, {size} of {len(message)} bytes")

    answered = time.monotonic()
    for number, line in enumerate(lines, 1):
        if pause > 0:
            time.sleep(max(0.0, answered + pause - time.monotonic()))
        write(line)
        instrument.write_raw(ERROR_QUERY)
        answer = instrument.read_raw()
        answered = time.monotonic()
        if int(answer.split(b",", 1)[0]) != 0:
            print(f"line {number}: {answer!r}", file=sys.stderr)
            return 1
    # pyvisa-py offers no REN control on TCPIP resources; its own VXI-11 client goes to local.
    if session.interface.device_local(session.link, 0, 0, TIMEOUT_MS) != 0:
        return 1
    instrument.close()
    ended = time.monotonic()
    print(json.dumps({"wall": ended - started, "cpu": cpu_seconds() - cpu_before,
                      "peak MiB": peak_mib(), "lines": len(lines)}))
    rm.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
