"""What every stand-in shares: the state folder, the call log, the control file and output."""

import contextlib
import fcntl
import json
import os
import signal
import sys
import time

EXIT_UNSET = 98
EXIT_REFUSED = 99
# A manager that the state marks absent answers like a shell that cannot find it.
EXIT_ABSENT = 127


class Refused(Exception):
    """The command line is not one the back-end builds."""


def sim_dir():
    path = os.environ.get("MARL_SIM_DIR", "")
    if not path:
        return None
    os.makedirs(path, exist_ok=True)
    return path


def host_path(path):
    """The file a Windows path names on this machine: under Wine, `Z:\\` is the root of the Unix
    file system and every drive is a link in the prefix's dosdevices folder. Other paths as given."""
    if len(path) < 3 or not path[0].isalpha() or path[1] != ":" or path[2] not in "\\/":
        return path
    drive = path[0].lower()
    root = "/" if drive == "z" else os.path.realpath(
        os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "dosdevices", drive + ":"))
    return os.path.join(root, *[part for part in path[3:].replace("\\", "/").split("/") if part])


def sim_path(*parts):
    return os.path.join(os.environ["MARL_SIM_DIR"], *parts)


@contextlib.contextmanager
def locked():
    """Serialises read-modify-write of the state: listings run several stand-ins at once."""
    with open(sim_path(".lock"), "a") as handle:
        fcntl.flock(handle, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(handle, fcntl.LOCK_UN)


def read_json(path, default):
    try:
        with open(path, encoding="utf-8") as handle:
            return json.load(handle)
    except FileNotFoundError:
        return default


def write_json(path, value):
    temp = path + ".tmp"
    with open(temp, "w", encoding="utf-8") as handle:
        json.dump(value, handle, indent=2, ensure_ascii=False)
        handle.write("\n")
    os.replace(temp, path)


def log_call(argv):
    # One write of one line with O_APPEND, so concurrent stand-ins never interleave.
    line = json.dumps(argv, ensure_ascii=False) + "\n"
    fd = os.open(sim_path("calls.log"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line.encode("utf-8"))
    finally:
        os.close(fd)


def control(tool, op):
    """The settings of control.json for one operation: the tool's "*" entry, then the operation's."""
    table = read_json(sim_path("control.json"), {}).get(tool, {})
    merged = dict(table.get("*", {}))
    merged.update(table.get(op, {}))
    return merged


class Output:
    """Writes the stand-in's output as the control settings ask: line ends, BOM, pacing."""

    def __init__(self, settings):
        self.settings = settings
        self.crlf = bool(settings.get("crlf"))
        self.pace = float(settings.get("pace", 0))
        self.bom = bool(settings.get("bom"))
        self.muted = "stdout" in settings or "stdout_hex" in settings
        self.started = False

    def _write(self, stream, text):
        if self.crlf:
            text = text.replace("\n", "\r\n")
        data = text.encode("utf-8")
        if stream is sys.stdout and not self.started:
            self.started = True
            if self.bom:
                data = b"\xef\xbb\xbf" + data
        stream.buffer.write(data)
        stream.buffer.flush()

    def _emit(self, stream, text):
        if not self.pace:
            self._write(stream, text)
            return
        for piece in text.splitlines(keepends=True):
            self._write(stream, piece)
            time.sleep(self.pace)

    def out(self, text=""):
        """Standard output; `text` gets a line end unless it already ends in one."""
        if not self.muted:
            self._emit(sys.stdout, text if text.endswith("\n") else text + "\n")

    def raw(self, text):
        """Standard output exactly as given (progress redraws without a line end)."""
        if not self.muted:
            self._emit(sys.stdout, text)

    def err(self, text):
        self._emit(sys.stderr, text if text.endswith("\n") else text + "\n")

    def replaced(self, settings):
        """The stdout text or bytes that control.json puts in place of the real output."""
        self.muted = False
        if "stdout_hex" in settings:
            data = bytes.fromhex(settings["stdout_hex"])
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
        elif "stdout" in settings:
            self._write(sys.stdout, settings["stdout"])
        self.muted = True


def _signal_number(value):
    if isinstance(value, int):
        return value
    name = str(value).upper()
    return int(getattr(signal, name if name.startswith("SIG") else "SIG" + name))


def run(tool, argv, resolve, program=None):
    """Runs one stand-in: checks the state folder, logs the call, resolves it and applies control.

    `resolve(argv)` answers (operation name, handler) or raises Refused; a handler takes an
    Output and answers the exit code. `tool` keys control.json; `program` (default: `tool`) is
    what the call log and messages name.
    """
    program = program or tool
    if sim_dir() is None:
        sys.stderr.write(f"{program} (simulated): MARL_SIM_DIR is not set\n")
        return EXIT_UNSET
    log_call([program] + argv)
    try:
        op, handler = resolve(argv)
    except Refused as refusal:
        sys.stderr.write(f"{program} (simulated): refused: {refusal}: {json.dumps(argv, ensure_ascii=False)}\n")
        return EXIT_REFUSED

    settings = control(tool, op)
    out = Output(settings)
    if settings.get("delay"):
        time.sleep(float(settings["delay"]))
    if settings.get("fail"):
        out.err(settings.get("stderr", f"{tool}: simulated failure of {op}"))
        code = int(settings.get("exit", 1))
    else:
        code = handler(out)
        out.replaced(settings)
        if "stderr" in settings:
            out.err(settings["stderr"])
        if "append" in settings:
            out.muted = False
            out.raw(settings["append"])
        if "exit" in settings:
            code = int(settings["exit"])
    if "signal" in settings:
        os.kill(os.getpid(), _signal_number(settings["signal"]))
    # A Linux exit status keeps only the low byte of the Windows code.
    return code & 0xFF


def match_args(argv, patterns):
    """Finds the operation whose fixed argument list matches; None in a pattern takes any one argument.

    Answers (operation, captured values) or raises Refused.
    """
    for op, pattern in patterns:
        if len(pattern) == len(argv) and all(p is None or p == a for p, a in zip(pattern, argv)):
            return op, [a for p, a in zip(pattern, argv) if p is None]
    raise Refused("unexpected command line")
