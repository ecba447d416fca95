"""corvload-sim as a child process of a test script: its service lines and its call log."""
import os
import re
import select
import signal
import subprocess
import tempfile
import time

SKIP = 77  # the CTest SKIP_RETURN_CODE of these scripts


class Sim:
    def __init__(self, program, args, services=1, log=True):
        self.log_file = tempfile.NamedTemporaryFile(prefix="corvload-sim-", suffix=".log")
        self.process = subprocess.Popen([program, *args] + (["--log"] if log else []),
                                        stdout=subprocess.PIPE,
                                        stderr=self.log_file, text=True)
        self.lines = []
        deadline = time.monotonic() + 10
        while len(self.lines) < services and time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if ready:
                line = self.process.stdout.readline()
                if not line:
                    break
                self.lines.append(line.rstrip("\n"))
        if len(self.lines) < services:
            self.stop()
            raise RuntimeError("corvload-sim did not start: %r" % self.lines)

    def port(self, service):
        for line in self.lines:
            m = re.match(re.escape(service) + r".* on [^ ]*:(\d+)", line)
            if m:
                return int(m.group(1))
        raise RuntimeError("no %s among %r" % (service, self.lines))

    def line(self, service):
        return next(line for line in self.lines if line.startswith(service))

    def log(self):
        with open(self.log_file.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """SIGTERM, as an operator's Ctrl+C; the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return -1
        return self.process.returncode


def links_left_open(log):
    """Links the gateway created and never destroyed, by its log."""
    created = set(re.findall(r"create_link \S+ -> link (\d+)", log))
    destroyed = set(re.findall(r"destroy_link link (\d+) -> ok", log))
    dropped = set(re.findall(r"connection closed: link (\d+) ", log))
    return created - destroyed - dropped


def wait_for_links_closed(sim, within=3.0):
    """The links left open once the gateway has seen its clients go (an empty set)."""
    deadline = time.monotonic() + within
    while True:
        left = links_left_open(sim.log())
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.05)


def port_mapper_port(program, version):
    """What the port mapper on 127.0.0.1 says of a TCP program (0: not registered)."""
    from pyvisa_py.protocols import rpc
    mapper = rpc.TCPPortMapperClient("127.0.0.1")
    try:
        return mapper.get_port((program, version, rpc.IPPROTO_TCP, 0))
    finally:
        mapper.close()
