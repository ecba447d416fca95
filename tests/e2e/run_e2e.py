#!/usr/bin/python3
"""End-to-end journeys on the real corvload program.

Starts a virtual display, a session bus and the accessibility bus, then drives the program
as an operator would: through the accessibility bus (what a screen reader sees) and the real
keyboard (xdotool). Each journey starts the program afresh, with a per-user store of its own.

    run_e2e.py --program build/corvload --visa-library build/tests/libvisa_shaped.so \
               --examples examples --artifacts e2e-artifacts

Ends with "N passed, M failed" and a non-zero status when any journey failed; a screenshot of
the screen is saved for every failure.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

TIMEOUT = 15.0


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def run_inside_session(script, prefix):
    """Runs `script --inner` with this program's arguments inside a virtual display and a
    session bus of its own; its exit status."""
    runtime = tempfile.mkdtemp(prefix=prefix)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    xvfb, display = start_display()
    env["DISPLAY"] = display
    try:
        inner = subprocess.run(
            ["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(script), "--inner"]
            + sys.argv[1:], env=env)
        return inner.returncode
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(runtime, ignore_errors=True)


def start_accessibility_bus():
    """Starts the accessibility bus of the session, before any program looks for it."""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                   stdout=subprocess.DEVNULL, check=True, timeout=30)


def outer(args):
    """Sets up the display and the session bus, then runs the journeys inside them."""
    return run_inside_session(__file__, "corvload-e2e-")


class JourneyFailed(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise JourneyFailed(message)


def poll(what, probe, timeout=TIMEOUT):
    """Calls probe until it returns something true; fails the journey after the timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the accessibility tree changes under us
            last_error = error
        time.sleep(0.05)
    raise JourneyFailed(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))


class Program:
    """One running corvload, seen through the accessibility bus."""

    def __init__(self, suite, home, visa, extra_env=None, arguments=()):
        self.suite = suite
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", CORVLOAD_VISA_LIBRARY=visa)
        for name in ("QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update(extra_env or {})
        self.errors = open(os.path.join(home, "stderr.log"), "ab")
        self.process = subprocess.Popen([suite.program, *arguments], env=env,
                                        stdout=subprocess.DEVNULL,
                                        stderr=self.errors)
        self.app = poll("the program on the accessibility bus", self._find_app)
        self.window = poll("the main window", lambda: self.find_in(self.app, "frame"))

    def _find_app(self):
        desktop = self.suite.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def find_in(self, root, role, name=None):
        stack = [root]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
            stack.extend(reversed([node.getChildAtIndex(i) for i in range(node.childCount)]))
        return None

    def find(self, role, name=None):
        return poll(f"{role} {name!r}", lambda: self.find_in(self.app, role, name))

    def button(self, name):
        return self.find("push button", name)

    def press(self, name, role="push button"):
        node = self.find(role, name)
        poll(f"{name} to be enabled", lambda: node.getState().contains(
            self.suite.pyatspi.STATE_ENABLED))
        node.queryAction().doAction(0)

    def enabled(self, name, role="push button"):
        return self.find(role, name).getState().contains(self.suite.pyatspi.STATE_ENABLED)

    def text_of(self, node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def pane(self, caption):
        return self.text_of(self.find("text", caption))

    def alert(self, title):
        """Waits for a message box and returns its text."""
        box = self.find("alert", title)
        label = poll("the box's text", lambda: self.find_in(box, "label"))
        return box, label.name

    def close_alert(self, title):
        box, text = self.alert(title)
        self.find_in(box, "push button", "OK").queryAction().doAction(0)
        poll(f"box {title!r} to close", lambda: self.find_in(self.app, "alert", title) is None)
        return text

    def details(self, title):
        """Unfolds a box's details as an operator does, by its "Show Details…" button, and
        returns the box's text and its details."""
        box, text = self.alert(title)
        show = poll("the Show Details button", lambda: next(
            (n for n in self._all(box) if n.getRoleName() == "push button"
             and n.name.startswith("Show Details")), None))
        show.queryAction().doAction(0)
        showing = self.suite.pyatspi.STATE_SHOWING
        area = poll("the details", lambda: next(
            (n for n in self._all(box) if n.getRoleName() == "text"
             and n.getState().contains(showing) and self.text_of(n)), None))
        return text, self.text_of(area)

    def window_id(self):
        out = poll("the X window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
            capture_output=True, text=True).stdout.split())
        return out[-1]

    def keys(self, *keys, window=None):
        wid = window or self.window_id()
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True, timeout=10)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=30)

    def browse(self, path):
        """Chooses a file through the program's own file dialog, as an operator types it."""
        self.press("Browse")
        self.answer_file_dialog(path)
        name = os.path.basename(path)
        poll(f"{name} in the file box", lambda: self.pane("Memory Text File") == name)

    def answer_file_dialog(self, path):
        """Types `path` into the file dialog that is open, and presses Return."""
        showing = self.suite.pyatspi.STATE_SHOWING
        dialog = poll("the file dialog", lambda: next(
            (n for n in self._all(self.app) if n.getRoleName() == "dialog"
             and n.name != "Communication Configuration" and n.getState().contains(showing)),
            None))
        poll("the file name box to take the focus", lambda: any(
            n.getState().contains(self.suite.pyatspi.STATE_FOCUSED)
            for n in self._all(dialog) if n.getRoleName() == "text"))
        self.type_text(path)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
        self.wait_hidden(dialog)

    def status_label(self):
        """The status bar's label: its name is what it shows."""
        return poll("the status bar", lambda: next(
            (n for n in self._all(self.app)
             if n.getRoleName() == "label" and n.description == "Status"), None))

    def status(self):
        return self.status_label().name

    def click(self, node):
        x, y = node.queryComponent().getPosition(0)
        w, h = node.queryComponent().getSize()
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True,
                       timeout=10)
        subprocess.run(["xdotool", "click", "1"], check=True, timeout=10)

    def menu_item(self, menu, name):
        """Chooses a menu item with the mouse; the item's own action would wait for the
        dialog it opens."""
        showing = self.suite.pyatspi.STATE_SHOWING
        self.click(poll(f"menu {menu!r}", lambda: next(
            (n for n in self._all(self.app) if n.getRoleName() in ("menu", "menu item")
             and n.name == menu and n.getState().contains(showing)), None)))
        item = poll(f"{name} on the screen", lambda: next(
            (n for n in self._all(self.app) if n.getRoleName() == "menu item"
             and n.name == name and n.getState().contains(showing)), None))
        self.click(item)

    def wait_hidden(self, node):
        showing = self.suite.pyatspi.STATE_SHOWING
        poll(f"{node.name!r} to be hidden", lambda: not node.getState().contains(showing))

    def _all(self, root):
        stack = [root]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            yield node
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise JourneyFailed("the program did not end")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.errors.close()


class Suite:
    def __init__(self, args):
        import pyatspi  # only inside the session bus
        self.pyatspi = pyatspi
        self.program = os.path.abspath(args.program)
        # Only this suite's own journeys need these; other suites share the class.
        self.headless_program, self.drag_source = (
            os.path.abspath(path) if path else None
            for path in (getattr(args, "headless_program", None), getattr(args, "drag_source", None)))
        self.library = os.path.abspath(args.visa_library)
        self.examples = os.path.abspath(args.examples)
        self.artifacts = os.path.abspath(args.artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        self.passed = 0
        self.failed = 0
        self.work = tempfile.mkdtemp(prefix="corvload-journeys-")
        self.programs = []

    def home(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, home, visa="@sim", arguments=(), **env):
        program = Program(self, home, visa, env, arguments)
        self.programs.append(program)
        return program

    def library_env(self, log, **settings):
        env = {"FAKEVISA_LOG": log}
        env.update(settings)
        return env

    def script(self, name, lines):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))
        return path

    def screenshot(self, name):
        subprocess.run(["import", "-window", "root", os.path.join(self.artifacts, name + ".png")],
                       timeout=30, check=False)

    def run(self, journeys):
        for journey in journeys:
            name = journey.__name__
            started = time.monotonic()
            try:
                journey(self)
                self.passed += 1
                print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
            except Exception:
                self.failed += 1
                self.screenshot("failed-" + name)
                print(f"FAIL {name}\n{traceback.format_exc()}", flush=True)
            finally:
                for program in self.programs:
                    program.stop()
                self.programs.clear()
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def lines_sent(log):
    return sum(1 for c in read_log(log) if c["fn"] == "viWrite" and c["bytes"] != ":syst:err?")


# --- The journeys ------------------------------------------------------------------------

def clean_file_completes(suite):
    p = suite.start(suite.home("clean"))
    check("[built-in simulated bus]" in p.window.name, f"caption {p.window.name!r}")
    p.browse(os.path.join(suite.examples, "clean-setup.txt"))
    check(p.enabled("Send") and p.enabled("Automatic", role="radio button"),
          "Browse armed the window")
    p.press("Send")
    text = p.close_alert("Corvane")
    check(text == "Configuration Complete!", f"final box {text!r}")
    commands = p.pane("Configuration").split("\n")
    check(commands[0] == 'DISPlay:TEXT "Corvload ready"' and commands[7] == "*RST",
          f"command pane newest first: {commands}")
    check(p.pane("Error Report") == "", "no failing line")
    check(p.enabled("Reset") and not p.enabled("Send") and not p.enabled("Stop"),
          "only Reset and Exit after the run")
    p.press("Exit")
    check(p.wait_exit() == 0, "Exit ends with status 0")


def failing_lines_are_summarised(suite):
    p = suite.start(suite.home("errors"))
    p.browse(os.path.join(suite.examples, "setup-with-errors.txt"))
    p.press("Send")
    box, text = p.alert("Error during Reading")
    expected = ("Check configuration file \r\n\r\n"
                'Line #: 4 Error: -113,"Undefined header"\r\n'
                'Line #: 6 Error: -102,"Syntax error"    \r\n'
                'Line #: 8 Error: -113,"Undefined header"\r\n'
                'Line #: 9 Error: -102,"Syntax error"    ')
    check(text == expected, f"summary box {text!r}")
    p.close_alert("Error during Reading")
    errors = p.pane("Error Report").split("\n")
    check(errors[0].startswith("Line #: 9 ") and errors[3].startswith("Line #: 4 "),
          f"error pane newest first: {errors}")
    # The picture of the main window after a run with errors, for the README.
    x, y = p.window.queryComponent().getPosition(0)
    w, h = p.window.queryComponent().getSize()
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                    os.path.join(suite.artifacts, "main-window.png")], timeout=30, check=False)


def write_timeout_shows_both_boxes(suite):
    log = os.path.join(suite.work, "timeout.jsonl")
    p = suite.start(suite.home("timeout"), suite.library,
                    **suite.library_env(log, FAKEVISA_FAIL="viWrite#2=BFFF0015"))
    p.browse(os.path.join(suite.examples, "clean-setup.txt"))
    p.press("Send")
    text = p.close_alert("Error during Sending")
    check(text == "Error: Library description of BFFF0015.", f"first box {text!r}")
    text = p.close_alert("Error Message Reference")
    check(text == ("Error: BFFF0015\r\nTimeout expired before operation completed.\r\n"
                   "    1. Check if device is turned on.\r\n"
                   "    2. Check if device is connected.\r\n"
                   "    3. Check communication configuration settings."),
          f"reference box {text!r}")
    check(p.enabled("Stop") and not p.enabled("Reset"), "Stop is the way on")
    calls = [c["fn"] for c in read_log(log)]
    # The queue is asked once before line 1, whose write fails.
    check(calls == ["viOpenDefaultRM", "viOpen", "viSetAttribute", "viWrite", "viRead",
                    "viWrite", "viStatusDesc"],
          f"the session stays open after the failed write: {calls}")


COMMUNICATION_FAILURE = ("An error ocurred during communication!\r\n"
                         "Go to Communication menu, and check the settings.")


def closed_port():
    """A port on 127.0.0.1 that nothing listens on: bound, then released."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def refused_gateway_says_why_in_the_details(suite):
    port = closed_port()
    p = suite.start(suite.home("refused"), f"vxi11://127.0.0.1:{port}/gpib0")
    p.browse(os.path.join(suite.examples, "clean-setup.txt"))
    p.press("Send")
    text, details = p.details("Error")
    check(text == COMMUNICATION_FAILURE, f"the box's own text {text!r}")
    for words in ("Resource: GPIB0::7::INSTR",
                  f"Interface: vxi11://127.0.0.1:{port}/gpib0 (LAN/GPIB gateway 127.0.0.1:{port})",
                  "VISA status: BFFF0011 VI_ERROR_RSRC_NFOUND",
                  f"Cause: connection refused by 127.0.0.1:{port}"):
        check(words in details, f"{words!r} in the details {details!r}")
    p.close_alert("Error")
    check(p.enabled("Send"), "Send is there for the next try")


def unreadable_file_named_at_start_is_said_at_once(suite):
    missing = os.path.join(suite.work, "no-such-setup.txt")
    p = suite.start(suite.home("missing"), arguments=[missing])
    text, details = p.details("Error")
    check(text == "An error ocurred while opening text file!", f"the box's own text {text!r}")
    check(f"Cause: {missing}: not found" in details, f"the file and why in {details!r}")
    p.close_alert("Error")


def single_step_through_three_lines(suite):
    home = suite.home("step")
    p = suite.start(home)
    path = suite.script("three.txt", [b"*RST", b"FOO 1", b"OUTP ON"])
    p.browse(path)
    p.press("Single Step", role="radio button")
    poll("Step to be enabled", lambda: p.enabled("Step"))
    check(not p.enabled("Send"), "Send is off in Single Step")
    p.press("Step")
    poll("line 1", lambda: p.pane("Configuration") == "*RST\n")
    p.press("Step")
    poll("the record of line 2",
         lambda: p.pane("Error Report").startswith('Line #: 2 Error: -113,"Undefined header"'))
    p.press("Step")
    text = p.close_alert("Error during Reading")
    check(text == 'Check configuration file \r\n\r\nLine #: 2 Error: -113,"Undefined header"',
          f"single-step summary {text!r}")
    check(p.pane("Configuration") == "OUTP ON\nFOO 1\n*RST\n", "three lines, newest first")
    check(not p.enabled("Step") and p.enabled("Reset"), "finished: only Reset and Exit")
    # Its report is corvload-run's for the same file.
    check(p.enabled("Save Report\u2026", role="menu item"), "Save Report after the last step")
    target = os.path.join(home, "step.json")
    p.menu_item("Report", "Save Report\u2026")
    p.answer_file_dialog(target)
    poll("step.json to be written", lambda: os.path.exists(target))
    with open(target) as got, open(headless_report(suite, home, path, "@sim", "json",
                                                   "step.json")) as want:
        got_json, want_json = json.load(got), json.load(want)
    check([(line["command"], line["errors"]) for line in got_json["lines"]]
          == [("*RST", []), ("FOO 1", ['-113,"Undefined header"']), ("OUTP ON", [])],
          f"the saved report's lines {got_json['lines']}")
    check(without_times(got_json) == without_times(want_json),
          f"JSON report {got_json} against {want_json}")


def configuration_by_ctrl_c_changes_the_next_session(suite):
    log = os.path.join(suite.work, "address.jsonl")
    p = suite.start(suite.home("address"), suite.library, **suite.library_env(log))
    p.keys("ctrl+c")
    dialog = p.find("dialog", "Communication Configuration")
    address = p.find_in(dialog, "text", "Corvane Address:")
    check(p.text_of(address) == "7", "built-in address on a fresh store")
    address.queryEditableText().setTextContents("12")
    p.find_in(dialog, "push button", "OK").queryAction().doAction(0)
    p.wait_hidden(dialog)
    p.browse(os.path.join(suite.examples, "clean-setup.txt"))
    p.press("Send")
    p.close_alert("Corvane")
    opens = [c["resource"] for c in read_log(log) if c["fn"] == "viOpen"]
    check(opens == ["GPIB0::12::INSTR"], f"resource strings {opens}")


def saved_settings_survive_a_restart(suite):
    home = suite.home("saved")
    p = suite.start(home)
    p.keys("ctrl+c")
    dialog = p.find("dialog", "Communication Configuration")
    p.find_in(dialog, "text", "Timeout (mSecs):").queryEditableText().setTextContents("2500")
    p.find_in(dialog, "push button", "Save Settings").queryAction().doAction(0)
    p.find_in(dialog, "push button", "OK").queryAction().doAction(0)
    p.wait_hidden(dialog)
    p.press("Exit")
    check(p.wait_exit() == 0, "Exit ends with status 0")
    again = suite.start(home)
    again.keys("ctrl+c")
    dialog = again.find("dialog", "Communication Configuration")
    timeout = again.text_of(again.find_in(dialog, "text", "Timeout (mSecs):"))
    check(timeout == "2500", f"timeout after restart {timeout!r}")


def press_during_a_slow_run(suite, name, lines, button):
    """Starts an automatic run on an instrument that answers in 0.3 s, and presses a button
    once two lines are out. Returns the program and the library's log."""
    log = os.path.join(suite.work, name + ".jsonl")
    p = suite.start(suite.home(name), suite.library,
                    **suite.library_env(log, FAKEVISA_READ_DELAY_MS="300"))
    p.browse(suite.script(name + ".txt", [b"L%d" % i for i in range(1, lines + 1)]))
    # During a run the window answers only between lines, so what is needed then is looked
    # up before, and progress is read from the library's log.
    target = p.button(button)
    p.press("Send")
    poll("two lines sent", lambda: lines_sent(log) >= 2)
    target.queryAction().doAction(0)
    return p, log


def stop_during_a_slow_run(suite):
    p, log = press_during_a_slow_run(suite, "stop", 20, "Stop")
    poll("the run to end", lambda: p.enabled("Reset"))
    calls = read_log(log)
    sent = [c["bytes"] for c in calls if c["fn"] == "viWrite" and c["bytes"] != ":syst:err?"]
    check(len(sent) < 20, f"the run stopped early: {sent}")
    check([c["fn"] for c in calls[-2:]] == ["viClose", "viClose"], "the session is closed")
    check(not any(c["fn"] == "viGpibControlREN" for c in calls), "no return to local")
    check(p.find_in(p.app, "alert") is None, "no final box")
    shown = p.pane("Configuration").split("\n")[0]
    check(shown == sent[-1], f"the last line shown {shown!r} was the last one sent")


def exit_during_a_run(suite):
    p, log = press_during_a_slow_run(suite, "exit", 30, "Exit")
    check(p.wait_exit() == 0, "exit status 0")
    calls = read_log(log)
    check(not any(c["fn"] in ("viClose", "viGpibControlREN") for c in calls),
          "no instrument call to close or return to local")
    sent = [c for c in calls if c["fn"] == "viWrite" and c["bytes"] != ":syst:err?"]
    check(len(sent) < 30, "the run did not go on")
    check(calls[-1]["fn"] == "viRead", f"the run ended after a line's query: {calls[-1]}")


def file_exit_by_ctrl_x(suite):
    p = suite.start(suite.home("ctrlx"))
    p.browse(os.path.join(suite.examples, "clean-setup.txt"))
    p.keys("ctrl+x")
    check(p.wait_exit() == 0, "exit status 0")


def status_read_during_and_after_a_run(suite):
    log = os.path.join(suite.work, "status.jsonl")
    p = suite.start(suite.home("status"), suite.library,
                    **suite.library_env(log, FAKEVISA_READ_DELAY_MS="300"))
    path = suite.script("twelve.txt", [b"L%d" % i for i in range(1, 13)])
    p.browse(path)
    idle = p.status()
    library = os.path.basename(suite.library)
    check(library in idle.split("   ")[0] and idle.endswith(path),
          f"the VISA library in use and the file: {idle!r}")
    label = p.status_label()
    p.press("Send")
    running = re.compile(r"line (\d+) of 12 \u00b7 0 failed \u00b7 0:0\d elapsed \u00b7 "
                         r"(about 0:0\d left|estimating)$")
    seen = poll("the run's position past line 3", lambda: (
        lambda m: m if m and int(m.group(1)) >= 3 else None)(running.match(label.name)))
    check(seen.group(2).startswith("about"), f"an estimate once lines are done: {label.name!r}")
    # The picture of the window during a run, for the README.
    x, y = p.window.queryComponent().getPosition(0)
    w, h = p.window.queryComponent().getSize()
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                    os.path.join(suite.artifacts, "main-window-running.png")], timeout=30,
                   check=False)
    p.close_alert("Corvane")
    final = poll("the outcome", lambda: p.status() if p.status().startswith("Complete") else None)
    check(final == "Complete: 12 of 12 lines sent, 0 failed.", f"final status {final!r}")
    p.press("Reset")
    poll("the resource once the settings were read", lambda: p.status().startswith(
        "GPIB0::7::INSTR on ") and library in p.status())


def stop_says_where_the_run_ended(suite):
    p, log = press_during_a_slow_run(suite, "stopped", 20, "Stop")
    poll("the run to end", lambda: p.enabled("Reset"))
    sent = lines_sent(log)
    check(p.status() == f"Interrupted: {sent} of 20 lines sent, 0 failed.",
          f"status after Stop {p.status()!r} ({sent} lines sent)")


def write_failure_is_explained_in_the_status_bar(suite):
    # The queue is asked once before line 1; the fourth write is line 2.
    p = suite.start(suite.home("hint"), suite.library,
                    **suite.library_env(os.path.join(suite.work, "hint.jsonl"),
                                        FAKEVISA_FAIL="viWrite#4=BFFF00A6"))
    p.browse(os.path.join(suite.examples, "clean-setup.txt"))
    p.press("Send")
    p.close_alert("Error during Sending")
    p.close_alert("Error Message Reference")
    hint = "Write failed on line 2 (BFFF00A6 VI_ERROR_CONN_LOST); press Stop to close the session."
    check(p.status() == hint, f"status after the failed write {p.status()!r}")
    p.press("Stop")
    poll("the outcome after Stop", lambda: p.status() ==
         "Failed: communication failure; 1 of 8 lines sent, 1 failed.")


def junit_cases(path):
    from junitparser import JUnitXml
    cases = []
    for suite_ in JUnitXml.fromfile(path):
        for case in suite_:
            cases.append((suite_.name, suite_.tests, suite_.failures, suite_.errors,
                          suite_.skipped, case.name, case.classname,
                          [(type(r).__name__, r.message, r.text) for r in case.result],
                          case.system_out))
    return cases


def without_times(report):
    report = dict(report)
    for key in ("started", "finished"):
        check(re.match(r"\d{4}-\d\d-\d\dT", report.pop(key)), f"{key} is a time")
    report["lines"] = [{k: v for k, v in line.items() if k != "ms"} for line in report["lines"]]
    return report


def headless_report(suite, home, path, visa, kind, file_name):
    """corvload-run's report of `path` in the format `kind`, with the window's settings; its
    path."""
    expected = os.path.join(home, "expected-" + file_name)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               CORVLOAD_VISA_LIBRARY=visa)
    subprocess.run([suite.headless_program, "--report", kind, "--output", expected, "--quiet",
                    path], env=env, timeout=60, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return expected


def save_reports_and_compare(suite, name, path, visa):
    """Runs `path` in the window, saves its report in the three formats through Report > Save
    Report, and compares each with what corvload-run writes for the same file; the JSON report."""
    home = suite.home(name)
    p = suite.start(home, visa)
    p.browse(path)
    p.press("Send")
    showing = suite.pyatspi.STATE_SHOWING
    box = poll("the final box", lambda: next(
        (n for n in p._all(p.app) if n.getRoleName() == "alert"
         and n.getState().contains(showing)), None))
    p.close_alert(box.name)
    check(p.enabled("Save Report\u2026", role="menu item"), "Save Report after the run")
    p.press("Reset")
    saved = {}
    for kind, file_name in (("text", "report.txt"), ("json", "report.json"),
                            ("junit", "report.xml")):
        target = os.path.join(home, file_name)
        p.menu_item("Report", "Save Report\u2026")
        p.answer_file_dialog(target)
        poll(f"{file_name} to be written", lambda: os.path.exists(target))
        saved[kind] = (target, headless_report(suite, home, path, visa, kind, file_name))
    with open(saved["text"][0], "rb") as got, open(saved["text"][1], "rb") as want:
        text = got.read()
        check(text == want.read(), f"text report {text!r}")
    with open(saved["json"][0]) as got, open(saved["json"][1]) as want:
        got_json, want_json = json.load(got), json.load(want)
    check(without_times(got_json) == without_times(want_json),
          f"JSON report {got_json} against {want_json}")
    got_cases, want_cases = junit_cases(saved["junit"][0]), junit_cases(saved["junit"][1])
    check(got_cases == want_cases, f"JUnit report {got_cases} against {want_cases}")
    return text, got_json, got_cases


def saved_reports_are_corvload_runs(suite):
    text, report, cases = save_reports_and_compare(
        suite, "reports", os.path.join(suite.examples, "setup-with-errors.txt"), "@sim")
    check(text.endswith(b"Errors: 9 of 9 lines sent, 4 failed.\n"), f"text report {text!r}")
    check(report["verdict"] == "errors" and report["exit_code"] == 1, f"{report}")
    check(sum(1 for c in cases if c[7]) == 4, f"four failing cases: {cases}")


def saved_reports_hold_answers_and_errors_queued_before_line_1(suite):
    real_files = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                               "real_files"))
    _, report, _ = save_reports_and_compare(
        suite, "answers", os.path.join(real_files, "queries.txt"),
        os.path.join(real_files, "pending.json") + "@sim")
    check(report["pending_errors"] == ['-221,"Settings conflict"', '-350,"Queue overflow"'],
          f"errors queued before line 1: {report['pending_errors']}")
    check(report["lines"][0].get("answer"), f"the answer to *IDN?: {report['lines'][0]}")


def a_dropped_file_is_taken_as_if_browsed(suite):
    p = suite.start(suite.home("drop"))
    path = suite.script("dropped.txt", [b"*RST"])
    other = suite.script("other.txt", [b"*CLS"])

    def drag(*files):
        source = subprocess.Popen([suite.drag_source, *files], stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
        try:
            poll("the drag source", lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(source.pid)],
                capture_output=True, text=True).stdout.strip())
            pane = p.find("text", "Error Report").queryComponent()
            x, y = pane.getPosition(0)
            w, h = pane.getSize()
            steps = [["mousemove", "1080", "640"], ["mousedown", "1"]]
            for i in range(1, 11):
                steps.append(["mousemove", str(1080 + (x + w // 2 - 1080) * i // 10),
                              str(640 + (y + h // 2 - 640) * i // 10)])
            steps.append(["mouseup", "1"])
            for step in steps:
                subprocess.run(["xdotool", *step], check=True, timeout=10)
                time.sleep(0.1)
            return source.stdout.readline().strip()
        finally:
            source.kill()
            source.wait()

    check(drag(path, other) == "refused", "two files are refused")
    check(p.pane("Memory Text File") == "", "nothing was chosen")
    check(drag(path) == "accepted", "one file is taken")
    poll("the dropped file in the file box", lambda: p.pane("Memory Text File") == "dropped.txt")
    check(p.enabled("Send") and p.enabled("Automatic", role="radio button"),
          "the drop armed the window as Browse does")
    check(p.status().endswith(path), f"the full path in the status bar {p.status()!r}")


def browse_opens_where_the_last_file_was_chosen(suite):
    home = suite.home("folder")
    folder = os.path.join(suite.work, "scripts")
    os.makedirs(folder, exist_ok=True)
    for name in ("first.txt", "second.txt"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"*RST\r\n")
    p = suite.start(home)
    p.browse(os.path.join(folder, "first.txt"))
    # A bare name is taken from the folder the dialog opened in.
    p.browse("second.txt")
    check(p.status().endswith(os.path.join(folder, "second.txt")), f"status {p.status()!r}")
    p.press("Exit")
    check(p.wait_exit() == 0, "Exit ends with status 0")
    again = suite.start(home)
    again.browse("first.txt")
    check(again.status().endswith(os.path.join(folder, "first.txt")),
          f"after a restart {again.status()!r}")


def single_step_shows_the_next_line(suite):
    p = suite.start(suite.home("next"))
    p.browse(suite.script("four.txt", [b"*RST", b"*CLS", b"OUTP ON", b"OUTP OFF"]))
    p.press("Single Step", role="radio button")
    for line in (2, 3):
        p.press("Step")
        poll(f"next: line {line}", lambda: p.status() == f"next: line {line} of 4")


def about_names_the_interface_and_the_visa(suite):
    p = suite.start(suite.home("about"), suite.library)
    p.menu_item("Help", "About")
    box = p.find("alert", "About Corvload")
    # A box without an icon still has the icon's empty label first.
    text = poll("the box's text", lambda: next(
        (n.name for n in p._all(box) if n.getRoleName() == "label" and n.name), None))
    p.find_in(box, "push button", "OK").queryAction().doAction(0)
    check(text.startswith("Corvload 1.00\r\n") and "Licence: MIT" in text
          and os.path.basename(suite.library) in text, f"About box {text!r}")


def command_line_without_a_display(suite):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    cases = [(["--help"], 0, "stdout", "Usage: corvload [FILE]\n"),
             (["--version"], 0, "stdout", "corvload 1.00\n"),
             (["--frobnicate"], 2, "stderr", "corvload: unknown option '--frobnicate'\n"),
             ([os.path.join(suite.examples, "clean-setup.txt")], 1, "stderr",
              "corvload: cannot open a window (no display")]
    for arguments, status, stream, start in cases:
        done = subprocess.run([suite.program, *arguments], env=env, capture_output=True,
                              text=True, timeout=60)
        out = getattr(done, stream)
        check(done.returncode == status and out.startswith(start),
              f"{arguments}: status {done.returncode}, {stream} {out!r}")
    check(done.stderr.count("\n") == 1, f"one line without a display: {done.stderr!r}")


JOURNEYS = [clean_file_completes, failing_lines_are_summarised, write_timeout_shows_both_boxes,
            single_step_through_three_lines, configuration_by_ctrl_c_changes_the_next_session,
            saved_settings_survive_a_restart, stop_during_a_slow_run, exit_during_a_run,
            file_exit_by_ctrl_x, status_read_during_and_after_a_run, stop_says_where_the_run_ended,
            write_failure_is_explained_in_the_status_bar, saved_reports_are_corvload_runs,
            saved_reports_hold_answers_and_errors_queued_before_line_1,
            a_dropped_file_is_taken_as_if_browsed, browse_opens_where_the_last_file_was_chosen,
            single_step_shows_the_next_line, about_names_the_interface_and_the_visa,
            command_line_without_a_display, refused_gateway_says_why_in_the_details,
            unreadable_file_named_at_start_is_said_at_once]


def inner(args):
    start_accessibility_bus()
    suite = Suite(args)
    try:
        return suite.run([j for j in JOURNEYS if not args.only or j.__name__ in args.only])
    finally:
        shutil.rmtree(suite.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--program", required=True)
    parser.add_argument("--headless-program", required=True)
    parser.add_argument("--drag-source", required=True)
    parser.add_argument("--visa-library", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", nargs="*", help="names of the journeys to run")
    args = parser.parse_args()
    return inner(args) if args.inner else outer(args)


if __name__ == "__main__":
    sys.exit(main())
