#!/usr/bin/python3
"""Talks to the simulated Prologix GPIB-ETHERNET adapter through PyVISA's pure-Python backend,
the way adapter users do: a raw socket resource and the "++" commands typed by hand."""
import subprocess
import sys

import pyvisa


def main(fixture):
    server = subprocess.Popen([fixture], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    try:
        ready = server.stdout.readline().split()
        assert ready[0] == "ready", ready
        port = int(ready[1])
        rm = pyvisa.ResourceManager("@py")
        adapter = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET",
                                   read_termination="\n", write_termination="\n",
                                   timeout=5000)

        adapter.write("++ver")
        version = adapter.read()
        assert "GPIB-ETHERNET" in version, version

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
        # The adapter answers this one only after the commands before it are done.
        adapter.write("++addr")
        assert adapter.read().strip() == "7"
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
    print("pyvisa-py talked to the simulated adapter:", idn, "|", other)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
