"""Local installer files: `msiexec` with a simulated .msi, and simulated setup programs.

A simulated installer file describes its product as JSON: {"name", "version", "publisher",
"productCode" (.msi), "key" (setup program), "scope" ("machine"/"user"), "arch" ("x64"/"x86"),
"installLocation", "exit"}; every field is optional. A .msi that is not JSON is described by its
file name. `sim/make-installer` writes both kinds.
"""

import json
import os
import sys
import uuid

from . import common
from .registry import Registry, view_path

# Windows Installer's own exit codes; the exit status keeps their low byte.
PACKAGE_OPEN_FAILED = 1619
UNKNOWN_PRODUCT = 1605

MSI_PATTERNS = [("install", ["/i", None]), ("uninstall", ["/x", None])]


def describe(path):
    """The product an installer file holds, or None when the file cannot be read."""
    try:
        with open(common.host_path(path), "rb") as handle:
            data = handle.read()
    except OSError:
        return None
    try:
        desc = json.loads(data.decode("utf-8"))
        if not isinstance(desc, dict):
            desc = {}
    except (UnicodeDecodeError, ValueError):
        desc = {}
    base = os.path.splitext(os.path.basename(path.replace("\\", "/").rstrip()))[0] or "Setup"
    desc.setdefault("name", base)
    desc.setdefault("version", "1.0.0")
    desc.setdefault("publisher", "")
    desc.setdefault("productCode", "{" + str(uuid.uuid5(uuid.NAMESPACE_URL, "marl-sim:" + desc["name"])).upper() + "}")
    return desc


def _values(desc, uninstall):
    location = desc.get("installLocation", "C:\\Program Files\\" + desc["name"] + "\\")
    values = {"DisplayName": desc["name"], "DisplayVersion": desc["version"], "InstallLocation": location,
              "UninstallString": uninstall, "EstimatedSize": 10240}
    if desc["publisher"]:
        values["Publisher"] = desc["publisher"]
    return values


def _key(desc, subkey):
    return view_path(desc.get("scope", "machine"), desc.get("arch", "x64")) + "\\" + subkey


def _msiexec(out, op, path):
    desc = describe(path)
    if desc is None:
        out.err("This installation package could not be opened. Verify that the package exists and that you can "
                "access it, or contact the application vendor to verify that this is a valid Windows Installer package.")
        return PACKAGE_OPEN_FAILED
    code = desc["productCode"]
    key = _key(desc, code)
    with common.locked():
        reg = Registry.load()
        if op == "install":
            values = _values(desc, f"MsiExec.exe /X{code}")
            values["ModifyPath"] = f"MsiExec.exe /I{code}"
            values["WindowsInstaller"] = 1
            reg.add(key, values)
            reg.save()
            out.out(f"MSI (s): Product: {desc['name']} -- Installation completed successfully.")
            return int(desc.get("exit", 0))
        if not reg.remove(key):
            out.err("This action is only valid for products that are currently installed.")
            return UNKNOWN_PRODUCT
        reg.save()
        out.out(f"MSI (s): Product: {desc['name']} -- Removal completed successfully.")
        return 0


def msiexec_main(argv):
    def resolve(args):
        op, values = common.match_args(args, MSI_PATTERNS)
        return op, lambda out: _msiexec(out, op, values[0])

    return common.run("msiexec", argv, resolve)


def _setup(out, path, desc):
    desc = dict(desc)
    desc.setdefault("name", os.path.splitext(os.path.basename(path))[0])
    desc.setdefault("version", "1.0.0")
    desc.setdefault("publisher", "")
    location = desc.setdefault("installLocation", "C:\\Program Files\\" + desc["name"] + "\\")
    out.out("Extracting files...")
    out.out(f"Installing {desc['name']} {desc['version']}...")
    with common.locked():
        reg = Registry.load()
        reg.add(_key(desc, desc.get("key", desc["name"])), _values(desc, f'"{location}uninstall.exe"'))
        reg.save()
    out.out(f"Setup has finished installing {desc['name']} on your computer.")
    return int(desc.get("exit", 0))


def setup_main(path, argv, desc):
    """The body of a simulated setup program: run with no arguments, it installs (or reinstalls) its product."""

    def resolve(args):
        if args:
            raise common.Refused("a setup program takes no arguments here")
        return "install", lambda out: _setup(out, path, desc)

    return common.run("installer", argv, resolve, program=path)


# A Windows setup program is the proxy of sim/windows (MARL_SIM_SETUP_STUB names it) with its
# product's description after this line: Windows ignores what follows a program's image.
STUB_MARK = b"\n#marl-sim-setup\n"


def stub_main(path, argv):
    """A Windows setup program's run, handed over by the relay: `path` is the program's own file."""
    try:
        with open(common.host_path(path), "rb") as handle:
            data = handle.read()
    except OSError as error:
        sys.stderr.write(f"{path} (simulated): cannot read the setup program: {error}\n")
        return common.EXIT_UNSET
    at = data.rfind(STUB_MARK)
    if at < 0:
        sys.stderr.write(f"{path} (simulated): not a simulated setup program\n")
        return common.EXIT_REFUSED
    return setup_main(path, argv, json.loads(data[at + len(STUB_MARK):].decode("utf-8")))


SETUP_TEMPLATE = """#!/usr/bin/python3
# A simulated setup program. Running it installs the product below into $MARL_SIM_DIR/registry.reg.
import sys
sys.path.insert(0, {sim!r})
from marlsim import installer
sys.exit(installer.setup_main(__file__, sys.argv[1:], {desc!r}))
"""


def make(path, desc):
    """Writes a simulated installer file: JSON for a .msi, an executable setup program otherwise."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    if path.lower().rstrip().endswith(".msi"):
        with open(path, "w", encoding="utf-8") as handle:
            json.dump(desc, handle, indent=2, ensure_ascii=False)
        return
    stub = os.environ.get("MARL_SIM_SETUP_STUB")
    if stub:
        with open(stub, "rb") as handle:
            program = handle.read()
        with open(path, "wb") as handle:
            handle.write(program + STUB_MARK + json.dumps(desc, ensure_ascii=False).encode("utf-8") + b"\n")
        os.chmod(path, 0o755)
        return
    sim = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(SETUP_TEMPLATE.format(sim=sim, desc=desc))
    os.chmod(path, 0o755)


def make_main(argv):
    if len(argv) < 1 or len(argv) % 2 != 1:
        sys.stderr.write("usage: make-installer PATH [--name N] [--version V] [--publisher P] [--exit CODE] ...\n")
        return 2
    desc = {}
    for flag, value in zip(argv[1::2], argv[2::2]):
        field = {"--product-code": "productCode", "--install-location": "installLocation"}.get(flag, flag.lstrip("-"))
        desc[field] = int(value) if field == "exit" else value
    make(argv[0], desc)
    return 0
