#!/usr/bin/python3
"""corvload-sim's VXI-11 gateway as pyvisa-py (a client written elsewhere) sees it, found
through the port mapper on 127.0.0.1:111 as pyvisa-py always does.

    pyvisa_vxi11_test.py --sim build/corvload-sim

Exits 77 (skipped) when no port mapper runs.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
from sim_child import SKIP, Sim, port_mapper_port, wait_for_links_closed  # noqa: E402

import pyvisa  # noqa: E402
from pyvisa import constants, errors  # noqa: E402
from pyvisa_py.protocols import vxi11  # noqa: E402

DEVICE_CORE = 0x0607AF
IDN = "Corvane,CRV-310,SIM0001,1.00"


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def instr_session(sim):
    rm = pyvisa.ResourceManager("@py")
    instrument = rm.open_resource("TCPIP::127.0.0.1::gpib0,7::INSTR")
    instrument.timeout = 2000
    instrument.write("FREQ 2.5E9")
    check(instrument.query(":syst:err?").strip() == '0,"No error"', "no error after FREQ")
    instrument.write("*IDN?")
    check(instrument.read().strip() == IDN, "identity")
    instrument.write("NOT:A:COMMAND")
    check(instrument.query(":syst:err?").startswith("-113,"), "undefined header reported")
    check(float(instrument.query("FREQ?")) == 2.5e9, "the frequency kept")
    # pyvisa-py itself offers no REN control on TCPIP resources; when it says so, nothing may
    # have reached the gateway.
    try:
        instrument.control_ren(constants.RENLineOperation.deassert_gtl)
        check("device_local" in sim.log(), "control_ren reached the gateway")
    except errors.VisaIOError as e:
        check(e.error_code == constants.StatusCode.error_nonsupported_operation, str(e))
        check("device_local" not in sim.log(), "device_local without control_ren")
    instrument.close()
    lxi = rm.open_resource("TCPIP::127.0.0.1::inst0::INSTR")
    check(lxi.query("*IDN?").strip() == IDN, "identity through inst0")
    lxi.close()
    rm.close()


def go_to_local(sim):
    """device_local, through pyvisa-py's own VXI-11 client."""
    core = vxi11.CoreClient("127.0.0.1")
    error, link, _abort_port, max_recv_size = core.create_link(4321, 0, 0, "gpib0,7")
    check(error == 0 and max_recv_size >= 1024, "create_link: %r" % error)
    error, size = core.device_write(link, 1000, 0, vxi11.OP_FLAG_END, b"*CLS\n")
    check(error == 0 and size == 5, "device_write: %r %r" % (error, size))
    check(core.device_local(link, 0, 0, 1000) == 0, "device_local")
    check(core.destroy_link(link) == 0, "destroy_link")
    core.close()
    check("device_local link %d -> status 00000000" % link in sim.log(), "device_local logged")


def device_lock(sim):
    """The lock between two links, through pyvisa-py's own VXI-11 client on two connections."""
    first, second = vxi11.CoreClient("127.0.0.1"), vxi11.CoreClient("127.0.0.1")
    error, holder, _abort_port, _size = first.create_link(1, True, 0, "gpib0,7")
    check(error == 0, "create_link with the lock: %r" % error)
    error, _link, _abort_port, _size = second.create_link(2, True, 100, "gpib0,7")
    check(error == 11, "a second link with the lock: %r" % error)
    error, other, _abort_port, _size = second.create_link(2, False, 0, "gpib0,7")
    check(error == 0, "a second link without the lock: %r" % error)
    check(second.device_write(other, 1000, 0, vxi11.OP_FLAG_END, b"*CLS\n")[0] == 11,
          "a write past the lock")
    check(second.device_lock(other, vxi11.OP_FLAG_WAIT_BLOCK, 100) == 11, "device_lock waits")
    check(second.device_unlock(other) == 12, "device_unlock without the lock")
    check(first.device_unlock(holder) == 0, "device_unlock by the holder")
    check(second.device_lock(other, 0, 0) == 0, "device_lock once free")
    check(second.device_write(other, 1000, 0, vxi11.OP_FLAG_END, b"*CLS\n") == (0, 5),
          "a write by the new holder")
    check(first.device_write(holder, 1000, 0, vxi11.OP_FLAG_END, b"*CLS\n")[0] == 11,
          "the old holder kept out")
    # The holder's connection goes: its lock goes with it.
    second.close()
    check(first.device_lock(holder, vxi11.OP_FLAG_WAIT_BLOCK, 2000) == 0, "the lock freed")
    check(first.destroy_link(holder) == 0, "destroy_link")
    first.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()
    sim = Sim(args.sim, ["--vxi11"])
    try:
        if "registered with the port mapper" not in sim.line("VXI-11") or \
                "not registered" in sim.line("VXI-11"):
            print("SKIP: no port mapper on 127.0.0.1 (start rpcbind): " + sim.line("VXI-11"))
            return SKIP
        check(port_mapper_port(DEVICE_CORE, 1) == sim.port("VXI-11"), "registration")
        instr_session(sim)
        go_to_local(sim)
        device_lock(sim)
        left = wait_for_links_closed(sim)
        check(not left, "links left open: %r" % left)
    except Exception:
        print(sim.log(), file=sys.stderr)
        raise
    finally:
        status = sim.stop()
    check(status == 0, "corvload-sim exit status %r" % status)
    check(port_mapper_port(DEVICE_CORE, 1) == 0, "still registered after SIGTERM")
    print("pyvisa-py over VXI-11: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
