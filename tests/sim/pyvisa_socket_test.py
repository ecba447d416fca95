#!/usr/bin/python3
"""corvload-sim's raw SCPI socket as pyvisa-py (a client written elsewhere) sees it.

    pyvisa_socket_test.py --sim build/corvload-sim
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sim_child import Sim  # noqa: E402

import pyvisa  # noqa: E402

IDN = "Corvane,CRV-310,SIM0001,1.00"


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()
    sim = Sim(args.sim, ["--socket", "0"])
    try:
        port = sim.port("SCPI socket")
        rm = pyvisa.ResourceManager("@py")
        instrument = rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % port)
        instrument.read_termination = "\n"
        instrument.write_termination = "\n"
        instrument.timeout = 2000
        check(instrument.query("*IDN?") == IDN, "identity")
        instrument.write("POW -10;OUTP ON")
        check(instrument.query("POW?;OUTP?") == "-10;1", "the values kept")
        instrument.write("NOT:A:COMMAND")
        check(instrument.query("SYST:ERR?").startswith("-113,"), "undefined header reported")
        check(instrument.query("SYST:ERR?") == '0,"No error"', "the queue emptied")
        instrument.close()
        rm.close()
    except Exception:
        print(sim.log(), file=sys.stderr)
        raise
    finally:
        status = sim.stop()
    check(status == 0, "corvload-sim exit status %r" % status)
    print("pyvisa-py over the SCPI socket: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
