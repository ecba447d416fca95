#!/usr/bin/python3
"""Talks to the simulated Prologix adapter through PyVISA's pure-Python backend the way adapter
users do: a raw resource (a TCP socket for GPIB-ETHERNET, a serial port for GPIB-USB) and the
"++" commands typed by hand.

Usage: pyvisa_prologix.py FIXTURE [--usb]
Exits with 77 (skipped) when the serial form is asked for and pyserial is not installed."""
import subprocess
import sys

import pyvisa


def exercise(adapter, model):
    adapter.write("++ver")
    version = adapter.read()
    assert model in version, version

    adapter.write("++addr 7")
    adapter.write("*IDN?")
    adapter.write("++read eoi")
    idn = adapter.read()
    assert idn == "Corvane,CRV-310,SIM007,1.00", repr(idn)

    adapter.write("++addr")
    address = adapter.read().strip()
    assert address == "7", repr(address)

    adapter.write("FREQ 2.5e6")
    adapter.write("FREQ?")
    adapter.write("++read eoi")
    frequency = float(adapter.read())
    assert frequency == 2.5e6, frequency

    adapter.write(":SYST:ERR?")
    adapter.write("++read eoi")
    error = adapter.read()
    assert error.startswith("+0,") or error.startswith("0,"), repr(error)

    adapter.write("++addr 12")
    adapter.write("*IDN?")
    adapter.write("++read eoi")
    other = adapter.read()
    assert other == "Corvane,CRV-310,SIM0012,1.00", repr(other)

    adapter.write("++addr 7")
    adapter.write("++loc")
    # The adapter answers this only once it has acted on everything before.
    adapter.write("++addr")
    assert adapter.read().strip() == "7"
    return idn, other


def main(fixture, usb):
    if usb:
        try:
            import serial  # noqa: F401  (pyvisa-py's serial resources need it)
        except ImportError:
            print("pyserial is not installed: the serial form is not tried")
            return 77
    server = subprocess.Popen([fixture] + (["--usb"] if usb else []), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        ready = server.stdout.readline().split()
        assert ready[0] == "ready", ready
        if usb:
            resource, model = f"ASRL{ready[1]}::INSTR", "GPIB-USB"
        else:
            resource, model = f"TCPIP::127.0.0.1::{int(ready[1])}::SOCKET", "GPIB-ETHERNET"
        rm = pyvisa.ResourceManager("@py")
        adapter = rm.open_resource(resource, read_termination="\n", write_termination="\n",
                                   timeout=5000)
        idn, other = exercise(adapter, model)
        adapter.close()
        rm.close()
        out, _ = server.communicate("quit\n", timeout=30)
    finally:
        if server.poll() is None:
            server.kill()
    states = dict(line.split(" ", 1) for line in out.splitlines())
    assert states["7"] == "local 0", states
    assert states["12"] == "remote 0", states
    assert states["5"] == "local 0", states
    print(f"pyvisa-py talked to the simulated adapter on {resource}:", idn, "|", other)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], "--usb" in sys.argv[2:]))
