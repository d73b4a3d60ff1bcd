"""The `winget` stand-in: the winget source and the Microsoft Store source through winget."""

import hashlib

from . import catalog, common, state, text
from .registry import Registry, view_path

VERSION = "v1.8.1911"
# winget's HRESULTs; the exit status keeps their low byte.
NO_APPLICATIONS_FOUND = 0x8A150014
UPDATE_NOT_APPLICABLE = 0x8A15002B

AGREE = "--accept-source-agreements"
PACKAGE_AGREE = "--accept-package-agreements"

PATTERNS = [
    ("version", ["--version"]),
    ("list", ["list", AGREE]),
    ("updates", ["upgrade", AGREE]),
    ("search", ["search", "--query", None, "--source", "winget", AGREE]),
    ("show", ["show", "--id", None, "-e", AGREE]),
    ("install", ["install", "--id", None, "-e", "--silent", PACKAGE_AGREE, AGREE]),
    ("upgrade", ["upgrade", "--id", None, "-e", "--silent", PACKAGE_AGREE, AGREE]),
    ("uninstall", ["uninstall", "--id", None, "-e", "--silent", AGREE]),
    ("msstore-search", ["search", "--query", None, "--source", "msstore", AGREE]),
    ("msstore-show", ["show", "--id", None, "-e", "--source", "msstore", AGREE]),
    ("msstore-install", ["install", "--id", None, "-e", "--source", "msstore", PACKAGE_AGREE, AGREE]),
    ("msstore-upgrade", ["upgrade", "--id", None, "-e", "--source", "msstore", PACKAGE_AGREE, AGREE]),
    ("msstore-uninstall", ["uninstall", "--id", None, "-e", AGREE]),
    ("source-update", ["source", "update"]),
]

NOT_FOUND = "No package found matching input criteria."
NOT_INSTALLED = "No installed package found matching input criteria."
NO_UPGRADE = "No available upgrade found.\nNo newer package versions are available from the configured sources."
LICENSE = ("This application is licensed to you by its owner.\n"
           "Microsoft is not responsible for, nor does it grant any licenses to, third-party packages.")


# --- registry entries written by winget installs -----------------------------------------

def arp_key(entry, version):
    arp = entry.get("arp", {})
    name = arp.get("key", entry["name"]).replace("{version}", version)
    return view_path(arp.get("scope", "machine"), arp.get("arch", "x64")) + "\\" + name


def arp_values(entry, version):
    arp = entry.get("arp", {})
    location = arp.get("installLocation", "C:\\Program Files\\" + entry["name"])
    values = {
        "DisplayName": arp.get("displayName", entry["name"]).replace("{version}", version),
        "DisplayVersion": version,
        "Publisher": entry.get("publisher", ""),
        "InstallLocation": location,
        "UninstallString": '"' + location.rstrip("\\") + '\\uninstall.exe"',
        "EstimatedSize": 40960,
        "NoModify": 1,
    }
    if entry.get("homepage"):
        values["URLInfoAbout"] = entry["homepage"]
    return values


def install_package(st, reg, entry, version=None):
    """Records `entry` as installed by winget at `version` and writes its Uninstall entry."""
    version = version or entry["version"]
    previous = st["winget"].get(entry["id"], {}).get("arp")
    if previous:
        reg.remove(previous)
    key = arp_key(entry, version)
    reg.add(key, arp_values(entry, version))
    st["winget"][entry["id"]] = {"version": version, "arp": key}


def install_store_app(st, entry, version=None):
    st["msstore"][entry["id"]] = {"version": version or entry.get("installedVersion", "1.0.0.0")}


# --- what winget lists -------------------------------------------------------------------

def installed(st, reg):
    """Every installed package as winget lists it: its own, the Store's, then the other
    Uninstall entries under "ARP\\..." ids. Rows: dicts with name, id, version, available, source."""
    rows, linked = [], set()
    for package_id, info in st["winget"].items():
        entry = catalog.find("winget", package_id) or {}
        available = entry.get("version", "")
        rows.append({
            "name": info.get("name") or entry.get("name") or package_id, "id": package_id,
            "version": info["version"],
            "available": available if catalog.newer(available, info["version"]) else "",
            "source": "winget", "pinned": bool(info.get("pinned")), "explicit": bool(entry.get("explicit")),
        })
        linked.add(info.get("arp"))
    for package_id, info in st["msstore"].items():
        entry = catalog.find("msstore", package_id) or {}
        rows.append({"name": info.get("name") or entry.get("name") or package_id, "id": package_id,
                     "version": info["version"], "available": "", "source": "msstore"})
    for arp_id, key, name, version, _ in reg.programs():
        if key not in linked:
            rows.append({"name": name, "id": arp_id, "version": version or "Unknown", "available": "", "source": ""})
    return sorted(rows, key=lambda row: row["name"].lower())


def _table(out, columns, rows):
    settings = out.settings
    table = text.winget_table(columns, rows, int(settings.get("width", 120)))
    if settings.get("spinner", True):
        out.raw(text.spinner(bool(settings.get("escapes"))))
    out.out(table)


def _cells(row, columns):
    return [row[c.lower()] for c in columns]


def _do_list(out):
    st, reg = state.load(), Registry.load()
    columns = ["Name", "Id", "Version", "Available", "Source"]
    rows = installed(st, reg)
    if not rows:
        out.out(NOT_INSTALLED)
        return NO_APPLICATIONS_FOUND
    _table(out, columns, [_cells(r, columns) for r in rows])
    return 0


def _do_updates(out):
    st, reg = state.load(), Registry.load()
    columns = ["Name", "Id", "Version", "Available", "Source"]
    rows = [r for r in installed(st, reg) if r["source"] == "winget"]
    upgrades = [r for r in rows if r["available"] and not r["pinned"] and not r["explicit"]]
    explicit = [r for r in rows if r["available"] and not r["pinned"] and r["explicit"]]
    pinned = [r for r in rows if r["available"] and r["pinned"]]
    unknown = [r for r in rows if r["version"] == "Unknown"]
    if upgrades:
        _table(out, columns, [_cells(r, columns) for r in upgrades])
        out.out(f"{len(upgrades)} upgrades available.")
    else:
        out.out(NOT_INSTALLED)
    if unknown or pinned:
        out.out()
    if unknown:
        out.out(f"{len(unknown)} package(s) have version numbers that cannot be determined. "
                "Use --include-unknown to see all results.")
    if pinned:
        out.out(f"{len(pinned)} package(s) are pinned and need to be explicitly upgraded.")
    if explicit:
        out.out()
        out.out("The following packages have an upgrade available, but require explicit targeting for upgrade:")
        out.out(text.winget_table(columns, [_cells(r, columns) for r in explicit],
                                  int(out.settings.get("width", 120))))
    return 0


def _search(out, manager, query):
    q = query.lower()
    by_name, by_other = [], []
    for entry in catalog.entries(manager):
        if q in entry["name"].lower() or q in entry["id"].lower():
            by_name.append((entry, ""))
        elif q in entry.get("moniker", "").lower():
            by_other.append((entry, "Moniker: " + entry["moniker"]))
        else:
            tag = next((t for t in entry.get("tags", []) if q in t.lower()), None)
            if tag:
                by_other.append((entry, "Tag: " + tag))
    hits = by_name + by_other
    if not hits:
        out.out(NOT_FOUND)
        return NO_APPLICATIONS_FOUND
    # One source was named, so winget leaves out the Source column.
    _table(out, ["Name", "Id", "Version", "Match"],
           [[e["name"], e["id"], e.get("version", "Unknown"), match] for e, match in hits])
    return 0


def _show(out, manager, package_id):
    entry = catalog.find(manager, package_id)
    if out.settings.get("spinner", True):
        out.raw(text.spinner(bool(out.settings.get("escapes"))))
    if entry is None:
        out.out(NOT_FOUND)
        return NO_APPLICATIONS_FOUND
    out.out(f"Found {entry['name']} [{entry['id']}]")
    out.out(f"Version: {entry.get('version', 'Unknown')}")
    for key, field in (("Publisher", "publisher"), ("Author", "publisher"), ("Moniker", "moniker"),
                       ("Description", "description"), ("Homepage", "homepage"), ("License", "license"),
                       ("Category", "category")):
        if entry.get(field):
            out.out(f"{key}: {entry[field]}")
    if entry.get("tags"):
        out.out("Tags:\n" + "".join(f"  {tag}\n" for tag in entry["tags"]).rstrip("\n"))
    out.out("Installer:")
    if manager == "msstore":
        out.out(f"  Installer Type: msstore\n  Store Product Id: {entry['id']}")
    else:
        digest = hashlib.sha256(f"{entry['id']} {entry['version']}".encode()).hexdigest()
        out.out(f"  Installer Type: exe\n"
                f"  Installer Url: https://downloads.invalid/{entry['id']}/{entry['version']}/setup.exe\n"
                f"  Installer SHA256: {digest}")
    return 0


def _download_and_install(out, entry, version):
    out.out(LICENSE)
    out.out(f"Downloading https://downloads.invalid/{entry['id']}/{version}/setup.exe")
    out.raw(text.progress(42.5, bool(out.settings.get("escapes"))))
    out.out("Successfully verified installer hash")
    out.out("Starting package install...")


def _install(out, package_id):
    with common.locked():
        st, reg = state.load(), Registry.load()
        entry = catalog.find("winget", package_id)
        if entry is None:
            out.out(NOT_FOUND)
            return NO_APPLICATIONS_FOUND
        out.out(f"Found {entry['name']} [{entry['id']}] Version {entry['version']}")
        current = st["winget"].get(package_id)
        if current is not None:
            out.out("Found an existing package already installed. Trying to upgrade the installed package...")
            if not catalog.newer(entry["version"], current["version"]):
                out.out(NO_UPGRADE)
                return UPDATE_NOT_APPLICABLE
        _download_and_install(out, entry, entry["version"])
        install_package(st, reg, entry)
        reg.save()
        state.save(st)
        out.out("Successfully installed")
        return 0


def _upgrade(out, package_id):
    with common.locked():
        st, reg = state.load(), Registry.load()
        current = st["winget"].get(package_id)
        if current is None:
            if reg.key_of_arp_id(package_id) or package_id in st["msstore"]:
                out.out(NO_UPGRADE)
                return UPDATE_NOT_APPLICABLE
            out.out(NOT_INSTALLED)
            return NO_APPLICATIONS_FOUND
        entry = catalog.find("winget", package_id)
        if entry is None or not catalog.newer(entry["version"], current["version"]):
            out.out(NO_UPGRADE)
            return UPDATE_NOT_APPLICABLE
        out.out(f"Found {entry['name']} [{entry['id']}] Version {entry['version']}")
        _download_and_install(out, entry, entry["version"])
        install_package(st, reg, entry)
        reg.save()
        state.save(st)
        out.out("Successfully installed")
        return 0


def _uninstall(out, package_id):
    with common.locked():
        st, reg = state.load(), Registry.load()
        name = None
        if package_id in st["winget"]:
            info = st["winget"].pop(package_id)
            if info.get("arp"):
                reg.remove(info["arp"])
            name = (catalog.find("winget", package_id) or {}).get("name", package_id)
        elif package_id in st["msstore"]:
            st["msstore"].pop(package_id)
            name = (catalog.find("msstore", package_id) or {}).get("name", package_id)
        else:
            key = reg.key_of_arp_id(package_id)
            if key is not None:
                name = reg.text(key, "DisplayName") or package_id
                reg.remove(key)
                for info in st["winget"].values():
                    if info.get("arp") == key:
                        info["arp"] = None
        if name is None:
            out.out(NOT_INSTALLED)
            return NO_APPLICATIONS_FOUND
        out.out(f"Found {name} [{package_id}]")
        out.out("Starting package uninstall...")
        out.raw(text.progress(None, bool(out.settings.get("escapes"))))
        reg.save()
        state.save(st)
        out.out("Successfully uninstalled")
        return 0


def _store_install(out, package_id, upgrade):
    with common.locked():
        st = state.load()
        entry = catalog.find("msstore", package_id)
        if entry is None:
            out.out(NOT_FOUND)
            return NO_APPLICATIONS_FOUND
        if upgrade and package_id not in st["msstore"]:
            out.out(NOT_INSTALLED)
            return NO_APPLICATIONS_FOUND
        if package_id in st["msstore"]:
            out.out(f"Found {entry['name']} [{entry['id']}] Version Unknown")
            if not upgrade:
                out.out("Found an existing package already installed. Trying to upgrade the installed package...")
            out.out(NO_UPGRADE)
            return UPDATE_NOT_APPLICABLE
        out.out(f"Found {entry['name']} [{entry['id']}] Version Unknown")
        out.out("This package is provided through Microsoft Store. winget may need to acquire the package "
                "from Microsoft Store on behalf of the current user.")
        out.out("Verifying/Requesting package acquisition...")
        out.out("Verifying/Requesting package acquisition success")
        out.out("Starting package install...")
        out.raw(text.progress(80.0, bool(out.settings.get("escapes"))))
        install_store_app(st, entry)
        state.save(st)
        out.out("Successfully installed")
        return 0


def _source_update(out):
    out.out("Updating all sources...")
    out.out("Updating source: msstore...")
    out.out("Done")
    out.out("Updating source: winget...")
    out.raw(text.progress(8.0, bool(out.settings.get("escapes"))))
    out.out("Done")
    return 0


def resolve(argv):
    op, values = common.match_args(argv, PATTERNS)
    arg = values[0] if values else None
    handlers = {
        "version": lambda out: out.out(VERSION) or 0,
        "list": _do_list,
        "updates": _do_updates,
        "search": lambda out: _search(out, "winget", arg),
        "show": lambda out: _show(out, "winget", arg),
        "install": lambda out: _install(out, arg),
        "upgrade": lambda out: _upgrade(out, arg),
        "uninstall": lambda out: _uninstall(out, arg),
        "msstore-search": lambda out: _search(out, "msstore", arg),
        "msstore-show": lambda out: _show(out, "msstore", arg),
        "msstore-install": lambda out: _store_install(out, arg, upgrade=False),
        "msstore-upgrade": lambda out: _store_install(out, arg, upgrade=True),
        "msstore-uninstall": lambda out: _uninstall(out, arg),
        "source-update": _source_update,
    }
    handler = handlers[op]

    def guarded(out):
        if not state.load()["present"]["winget"]:
            out.err("winget: the program is not installed (simulated)")
            return common.EXIT_ABSENT
        return handler(out)

    return op, guarded


def main(argv):
    return common.run("winget", argv, resolve)
