#!/usr/bin/python3
"""corvload-sim's VXI-11 gateway as lxi-tools and liblxi (clients written elsewhere) see it,
found through the port mapper on 127.0.0.1:111.

    lxi_test.py --sim build/corvload-sim --probe build/liblxi_probe

Exits 77 (skipped) when no port mapper runs.
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim"))
from sim_child import SKIP, Sim, wait_for_links_closed  # noqa: E402

IDN = "Corvane,CRV-310,SIM0001,1.00"


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=20)
    check(result.returncode == 0, "%s: status %d\n%s%s" % (
        " ".join(command), result.returncode, result.stdout, result.stderr))
    return result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--probe", required=True)
    args = parser.parse_args()
    sim = Sim(args.sim, ["--vxi11"])
    try:
        if "not registered" in sim.line("VXI-11"):
            print("SKIP: no port mapper on 127.0.0.1 (start rpcbind): " + sim.line("VXI-11"))
            return SKIP
        # lxi-tools talks to the LXI instrument's own name, inst0.
        lxi = shutil.which("lxi")
        check(lxi is not None, "lxi-tools is not installed")
        check(run([lxi, "scpi", "-a", "127.0.0.1", "*IDN?"]).strip() == IDN, "lxi scpi")
        check("create_link inst0 -> link" in sim.log(), "lxi used inst0")
        # liblxi's lxi_connect to a device behind the gateway.
        check(run([args.probe, "127.0.0.1", "gpib0,7"]).strip() == IDN, "liblxi probe")
        check("create_link gpib0,7 -> link" in sim.log(), "liblxi used gpib0,7")
        left = wait_for_links_closed(sim)
        check(not left, "links left open: %r" % left)
    except Exception:
        print(sim.log(), file=sys.stderr)
        raise
    finally:
        status = sim.stop()
    check(status == 0, "corvload-sim exit status %r" % status)
    print("lxi-tools and liblxi over VXI-11: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
