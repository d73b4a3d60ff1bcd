"""The `choco` stand-in."""

from . import catalog, common, state

VERSION = "2.2.2"
SOURCE_URL = "https://community.chocolatey.org/api/v2/"
LOG_HINT = " See the log for details (C:\\ProgramData\\chocolatey\\logs\\chocolatey.log)."

PATTERNS = [
    ("version", ["--version"]),
    ("list", ["list", "-r"]),
    ("outdated", ["outdated", "-r"]),
    ("info", ["search", None, "--exact", "-r"]),
    ("search", ["search", None, "-r"]),
    ("install", ["install", None, "-y", "--no-progress"]),
    ("upgrade", ["upgrade", None, "-y", "--no-progress"]),
    ("uninstall", ["uninstall", None, "-y", "--no-progress"]),
]


def _find(package_id):
    # Chocolatey ids are case-insensitive.
    return catalog.find("choco", package_id, exact_case=False)


def _installed_key(st, package_id):
    return next((k for k in st["choco"] if k.lower() == package_id.lower()), None)


def _search(out, query):
    q = query.lower()
    for entry in catalog.entries("choco"):
        if q in entry["id"].lower() or q in entry.get("title", "").lower() or any(q in t for t in entry.get("tags", [])):
            out.out(f"{entry['id']}|{entry['version']}")
    return 0


def _info(out, package_id):
    entry = _find(package_id)
    if entry:
        out.out(f"{entry['id']}|{entry['version']}")
    return 0


def _list(out):
    for package_id, info in sorted(state.load()["choco"].items(), key=lambda item: item[0].lower()):
        out.out(f"{package_id}|{info['version']}")
    return 0


def _outdated(out):
    for package_id, info in sorted(state.load()["choco"].items(), key=lambda item: item[0].lower()):
        entry = _find(package_id)
        if entry and catalog.newer(entry["version"], info["version"]):
            pinned = "true" if info.get("pinned") else "false"
            out.out(f"{package_id}|{info['version']}|{entry['version']}|{pinned}")
    return 0


def _put(out, st, entry, verb):
    out.out(f"Downloading package from source '{SOURCE_URL}'")
    out.out(f"Progress: Downloading {entry['id']} {entry['version']}... 100%")
    out.out()
    out.out(f"{entry['id']} v{entry['version']} [Approved]")
    out.out(f"{entry['id']} package files {verb} completed. Performing other installation steps.")
    out.out(f" The {verb} of {entry['id']} was successful.")
    out.out(f"  Software installed to 'C:\\ProgramData\\chocolatey\\lib\\{entry['id']}'")
    st["choco"][entry["id"]] = {"version": entry["version"]}


def _install(out, package_id, upgrade):
    with common.locked():
        st = state.load()
        verb, done = ("upgrade", "upgraded") if upgrade else ("install", "installed")
        out.out(f"Chocolatey v{VERSION}")
        out.out(f"{'Upgrading' if upgrade else 'Installing'} the following packages:")
        out.out(package_id)
        out.out("By " + ("upgrading" if upgrade else "installing") + ", you accept licenses for the packages.")
        entry = _find(package_id)
        if entry is None:
            message = f"{package_id} not installed. The package was not found with the source(s) listed."
            out.err(message)
            out.err(f" Source(s): '{SOURCE_URL}'")
            out.out()
            out.out(f"Chocolatey {done} 0/1 packages. 1 packages failed.")
            out.out(LOG_HINT)
            out.out()
            out.out("Failures")
            out.out(f" - {package_id} - {message}")
            return 1
        current = _installed_key(st, package_id)
        if current is not None and not catalog.newer(entry["version"], st["choco"][current]["version"]):
            if upgrade:
                out.out(f"{entry['id']} v{st['choco'][current]['version']} is the latest version available based on your source(s).")
            else:
                out.err(f"{entry['id']} v{st['choco'][current]['version']} already installed.")
                out.err(" Use --force to reinstall, specify a version to install, or try upgrade.")
            out.out()
            out.out(f"Chocolatey {done} 0/1 packages.")
            out.out(LOG_HINT)
            return 0
        if upgrade and current is None:
            out.err(f"{entry['id']} is not installed. Installing...")
        if current is not None:
            del st["choco"][current]
        _put(out, st, entry, verb)
        state.save(st)
        out.out()
        out.out(f"Chocolatey {done} 1/1 packages.")
        out.out(LOG_HINT)
        return 0


def _uninstall(out, package_id):
    with common.locked():
        st = state.load()
        out.out(f"Chocolatey v{VERSION}")
        out.out("Uninstalling the following packages:")
        out.out(package_id)
        current = _installed_key(st, package_id)
        if current is None:
            out.err(f"{package_id} is not installed. Cannot uninstall a non-existent package.")
            out.out()
            out.out("Chocolatey uninstalled 0/1 packages. 1 packages failed.")
            out.out(LOG_HINT)
            return 1
        version = st["choco"].pop(current)["version"]
        out.out()
        out.out(f"{current} v{version}")
        out.out(" Running auto uninstaller...")
        out.out(f" Auto uninstaller has successfully uninstalled {current} or detected previous uninstall.")
        out.out(f" {current} has been successfully uninstalled.")
        state.save(st)
        out.out()
        out.out("Chocolatey uninstalled 1/1 packages.")
        out.out(LOG_HINT)
        return 0


def resolve(argv):
    op, values = common.match_args(argv, PATTERNS)
    arg = values[0] if values else None
    handler = {
        "version": lambda out: out.out(VERSION) or 0,
        "list": _list,
        "outdated": _outdated,
        "info": lambda out: _info(out, arg),
        "search": lambda out: _search(out, arg),
        "install": lambda out: _install(out, arg, upgrade=False),
        "upgrade": lambda out: _install(out, arg, upgrade=True),
        "uninstall": lambda out: _uninstall(out, arg),
    }[op]

    def guarded(out):
        if not state.load()["present"]["choco"]:
            out.err("choco: the program is not installed (simulated)")
            return common.EXIT_ABSENT
        return handler(out)

    return op, guarded


def main(argv):
    return common.run("choco", argv, resolve)
