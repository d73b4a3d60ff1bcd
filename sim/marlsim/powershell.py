"""The `powershell` stand-in: the WinGet module's cmdlets, scoop, and the managers' set-up scripts.

Only the fixed argument list with one script is taken, and the script must be one of the
templates below exactly; quoted values are PowerShell single-quoted literals.
"""

import re
from pathlib import Path

from . import catalog, common, state, text, winget
from .registry import Registry

SWITCHES = ["-NoProfile", "-NonInteractive", "-ExecutionPolicy", "RemoteSigned", "-Command"]
PREFIX = "$ProgressPreference='SilentlyContinue'; [Console]::OutputEncoding=[Text.Encoding]::UTF8; "

# PowerShell reads the apostrophe and the four typographic single quotes alike.
QUOTES = "'\u2018\u2019\u201a\u201b"
QUOTED = "'((?:[^" + QUOTES + "]|" + "|".join(q + q for q in QUOTES) + ")*)'"
BUCKET = r"([A-Za-z0-9._-]+)"
URL = r"(https?://[^\s']+)"

MODULE_PROBE = ("try { Import-Module Microsoft.WinGet.Client -ErrorAction Stop; if (Get-Command Get-WinGetPackage "
                "-ErrorAction SilentlyContinue) { 'yes' } } catch { }")
MODULE_INSTALLED = ("Get-WinGetPackage | ForEach-Object { [pscustomobject]@{ Name=$_.Name; Id=$_.Id; "
                    "Version=$_.InstalledVersion; Source=$_.Source } } | ConvertTo-Json -Depth 3")
MODULE_UPDATES = ("Get-WinGetPackage | Where-Object IsUpdateAvailable | ForEach-Object { [pscustomobject]@{ "
                  "Name=$_.Name; Id=$_.Id; Version=$_.InstalledVersion; Available=(@($_.AvailableVersions)[0]) } } "
                  "| ConvertTo-Json -Depth 3")
MODULE_SEARCH = ("Find-WinGetPackage -Query {} -Source winget | ForEach-Object { [pscustomobject]@{ Name=$_.Name; "
                 "Id=$_.Id; Version=$_.Version } } | ConvertTo-Json -Depth 3")
# The managers' set-up scripts are the back-end's own files, read here so the two never differ.
SETUP_FOLDER = Path(__file__).resolve().parents[2] / "backend" / "src" / "commands" / "setup"


def setup_script(manager):
    """The set-up script of `manager` as the back-end runs it, with {url} for the installer's address."""
    return (SETUP_FOLDER / f"{manager}.ps1").read_text(encoding="utf-8").strip()


SETUP_WINGET = setup_script("winget")
SETUP_SCOOP = setup_script("scoop")
SETUP_CHOCO = setup_script("choco")

# The date every simulated bucket and app was last updated: 1 June 2024, 08:00 UTC.
UPDATED_MS = 1717228800000
UPDATED_TEXT = "6/1/2024 10:00:00 AM"


def _compile(template):
    parts = re.split(r"(\{\}|\{bucket\}|\{url\})", template)
    holes = {"{}": QUOTED, "{bucket}": BUCKET, "{url}": URL}
    return re.compile("".join(holes.get(p, re.escape(p)) for p in parts))


def unquote(literal):
    return re.sub("([" + QUOTES + "])\\1", "\\1", literal)


def _not_recognized(out, command):
    out.err(f"{command} : The term '{command}' is not recognized as the name of a cmdlet, function, script file, "
            "or operable program. Check the spelling of the name, or if a path was included, verify that the path "
            "is correct and try again.")
    out.err(f"    + CategoryInfo          : ObjectNotFound: ({command}:String) [], CommandNotFoundException")
    out.err("    + FullyQualifiedErrorId : CommandNotFoundException")
    return 1


# --- the WinGet PowerShell module ---------------------------------------------------------

def _module(command):
    def wrap(handler):
        def run(out, *values):
            if not state.load()["present"]["wingetModule"]:
                return _not_recognized(out, command)
            return handler(out, *values)
        return run
    return wrap


def _module_probe(out):
    if state.load()["present"]["wingetModule"]:
        out.out("yes")
    return 0


@_module("Get-WinGetPackage")
def _module_installed(out):
    rows = winget.installed(state.load(), Registry.load())
    out.raw(text.convert_to_json([{"Name": r["name"], "Id": r["id"], "Version": r["version"], "Source": r["source"]}
                                  for r in rows]))
    return 0


@_module("Get-WinGetPackage")
def _module_updates(out):
    rows = [r for r in winget.installed(state.load(), Registry.load()) if r["available"]]
    out.raw(text.convert_to_json([{"Name": r["name"], "Id": r["id"], "Version": r["version"],
                                   "Available": r["available"]} for r in rows]))
    return 0


@_module("Find-WinGetPackage")
def _module_search(out, query):
    q = query.lower()
    hits = [e for e in catalog.entries("winget")
            if q in e["name"].lower() or q in e["id"].lower() or q in e.get("moniker", "").lower()
            or any(q in t.lower() for t in e.get("tags", []))]
    out.raw(text.convert_to_json([{"Name": e["name"], "Id": e["id"], "Version": e["version"]} for e in hits]))
    return 0


# --- scoop --------------------------------------------------------------------------------

def _scoop(handler):
    def run(out, *values):
        with common.locked():
            st = state.load()
            # A seeded state.json may name buckets whose folders were never written.
            state.mirror_scoop(st)
        if not st["present"]["scoop"]:
            return _not_recognized(out, "scoop")
        return handler(out, *values)
    return run


def _manifest(st, app_id):
    """The catalogue entry of `app_id` ("app" or "bucket/app") among the added buckets, and its bucket."""
    bucket, _, name = app_id.rpartition("/")
    for entry in catalog.entries("scoop"):
        if entry["name"] == name and entry["bucket"] in st["scoop"]["buckets"] and bucket in ("", entry["bucket"]):
            return entry
    return None


def _app_name(app_id):
    return app_id.rpartition("/")[2]


def _probe_scoop(out):
    if state.load()["present"]["scoop"]:
        out.out("yes")
    return 0


@_scoop
def _search(out, query):
    st = state.load()
    q = query.lower()
    rows = []
    for entry in catalog.entries("scoop"):
        if entry["bucket"] not in st["scoop"]["buckets"]:
            continue
        binary = next((b for b in entry.get("bin", []) if q in b.lower()), None)
        if q in entry["name"].lower():
            rows.append([entry["name"], entry["version"], entry["bucket"], ""])
        elif binary:
            rows.append([entry["name"], entry["version"], entry["bucket"], binary])
    out.out("Results from local buckets...")
    if not rows:
        out.out("WARN  No matches found.")
        return 1
    out.raw(text.ps_table(["Name", "Version", "Source", "Binaries"], rows))
    return 0


@_scoop
def _export(out):
    st = state.load()
    buckets = [{"Name": b, "Source": catalog.KNOWN_BUCKETS.get(b, ""), "Updated": text.PsDate(UPDATED_MS),
                "Manifests": sum(1 for e in catalog.entries("scoop") if e["bucket"] == b)}
               for b in st["scoop"]["buckets"]]
    apps = [{"Name": name, "Version": info["version"], "Source": info.get("bucket", "main"),
             "Updated": text.PsDate(UPDATED_MS), "Info": "Held package" if info.get("held") else ""}
            for name, info in sorted(st["scoop"]["apps"].items())]
    out.raw(text.document_to_json({"buckets": buckets, "apps": apps}))
    return 0


@_scoop
def _status(out):
    st = state.load()
    if st["scoop"]["upToDate"]:
        out.out("Scoop is up to date.")
    else:
        out.out("WARN  Scoop out of date. Run 'scoop update' to get the latest changes.")
    rows = []
    for name, info in sorted(st["scoop"]["apps"].items()):
        entry = _manifest(st, f"{info.get('bucket', 'main')}/{name}")
        if entry is None:
            rows.append([name, info["version"], "", "", "Manifest removed"])
        elif catalog.newer(entry["version"], info["version"]):
            rows.append([name, info["version"], entry["version"], "", "Held package" if info.get("held") else ""])
    if not rows:
        out.out("Everything is ok!")
        return 0
    out.raw(text.ps_table(["Name", "Installed Version", "Latest Version", "Missing Dependencies", "Info"], rows))
    return 0


@_scoop
def _info(out, app_id):
    st = state.load()
    entry = _manifest(st, app_id)
    if entry is None:
        out.err(f"Could not find manifest for '{app_id}'.")
        return 1
    pairs = [("Name", entry["name"]), ("Description", entry.get("description", "")), ("Version", entry["version"]),
             ("Bucket", entry["bucket"]), ("Website", entry.get("homepage", "")), ("License", entry.get("license", "")),
             ("Updated at", UPDATED_TEXT), ("Updated by", "github-actions[bot]")]
    installed = st["scoop"]["apps"].get(entry["name"])
    if installed:
        pairs.append(("Installed", installed["version"]))
    if entry.get("bin"):
        pairs.append(("Binaries", " | ".join(entry["bin"])))
    out.raw(text.ps_list(pairs))
    return 0


def _fetch(out, entry):
    archive = f"{entry['name']}-{entry['version']}.zip"
    frames = "".join(f"\r{archive} (2.1 MB) [{'=' * n}{' ' * (40 - n)}] {n * 100 // 40}%" for n in (0, 20, 40))
    out.raw(frames.lstrip("\r") + "\n")
    out.out(f"Checking hash of {archive} ... ok.")
    out.out(f"Extracting {archive} ... done.")
    out.out(f"Linking ~\\scoop\\apps\\{entry['name']}\\current => ~\\scoop\\apps\\{entry['name']}\\{entry['version']}")
    for binary in entry.get("bin", []):
        out.out(f"Creating shim for '{binary.rsplit(chr(92), 1)[-1].rsplit('.', 1)[0]}'.")


@_scoop
def _install(out, app_id):
    with common.locked():
        st = state.load()
        entry = _manifest(st, app_id)
        if entry is None:
            bucket = app_id.rpartition("/")[0]
            where = f" from '{bucket}' bucket" if bucket else ""
            out.err(f"Couldn't find manifest for '{_app_name(app_id)}'{where}.")
            return 1
        current = st["scoop"]["apps"].get(entry["name"])
        if current:
            out.out(f"WARN  '{entry['name']}' ({current['version']}) is already installed.")
            out.out(f"Use 'scoop update {entry['name']}' to install a new version.")
            return 0
        out.out(f"Installing '{entry['name']}' ({entry['version']}) [64bit] from '{entry['bucket']}' bucket")
        _fetch(out, entry)
        st["scoop"]["apps"][entry["name"]] = {"version": entry["version"], "bucket": entry["bucket"]}
        state.save(st)
        out.out(f"'{entry['name']}' ({entry['version']}) was installed successfully!")
        return 0


@_scoop
def _uninstall(out, app_id):
    with common.locked():
        st = state.load()
        name = _app_name(app_id)
        current = st["scoop"]["apps"].pop(name, None)
        if current is None:
            out.err(f"ERROR '{name}' isn't installed.")
            return 1
        out.out(f"Uninstalling '{name}' ({current['version']}).")
        out.out(f"Unlinking ~\\scoop\\apps\\{name}\\current")
        state.save(st)
        out.out(f"'{name}' was uninstalled.")
        return 0


@_scoop
def _update_app(out, app_id):
    with common.locked():
        st = state.load()
        name = _app_name(app_id)
        current = st["scoop"]["apps"].get(name)
        if current is None:
            out.err(f"ERROR '{name}' is not installed.")
            return 1
        entry = _manifest(st, f"{current.get('bucket', 'main')}/{name}")
        if current.get("held"):
            out.out(f"'{name}' is held to version {current['version']}")
            out.out(f"Use 'scoop unhold {name}' to unhold the app and update it.")
            return 0
        if entry is None or not catalog.newer(entry["version"], current["version"]):
            out.out(f"WARN  {name}: {current['version']} (latest version)")
            out.out("Latest versions for all apps are installed! For more information try 'scoop status'")
            return 0
        old = current["version"]
        out.out(f"{name}: {old} -> {entry['version']}")
        out.out("Updating one outdated app:")
        out.out(f"Updating '{name}' ({old} -> {entry['version']})")
        out.out("Downloading new version")
        out.out(f"Uninstalling '{name}' ({old})")
        out.out(f"Unlinking ~\\scoop\\apps\\{name}\\current")
        out.out(f"Installing '{name}' ({entry['version']}) [64bit] from '{entry['bucket']}' bucket")
        _fetch(out, entry)
        st["scoop"]["apps"][name] = {"version": entry["version"], "bucket": entry["bucket"],
                                     "old": current.get("old", []) + [old]}
        state.save(st)
        out.out(f"'{name}' ({entry['version']}) was installed successfully!")
        return 0


@_scoop
def _update_scoop(out):
    with common.locked():
        st = state.load()
        out.out("Updating Scoop...")
        out.err("From https://github.com/ScoopInstaller/Scoop")
        out.err("   3f1c2a9..8d0e4b7  master     -> origin/master")
        out.out("Updating Buckets...")
        st["scoop"]["upToDate"] = True
        state.save(st)
        out.out("Scoop was updated successfully!")
        return 0


@_scoop
def _cleanup(out):
    with common.locked():
        st = state.load()
        for name, info in sorted(st["scoop"]["apps"].items()):
            if info.get("old"):
                out.out(f"Removing {name}: {' '.join(info['old'])}")
                info["old"] = []
        state.save(st)
        out.out("Everything is shiny now!")
        return 0


@_scoop
def _bucket_add(out, name):
    with common.locked():
        st = state.load()
        if name in st["scoop"]["buckets"]:
            out.out(f"WARN  The '{name}' bucket already exists. To add this bucket again, first remove it by "
                    f"running 'scoop bucket rm {name}'.")
            return 2
        if name not in catalog.KNOWN_BUCKETS:
            out.err(f"ERROR Unknown bucket '{name}'. Try specifying <repo>.")
            return 1
        out.out("Checking repo... OK")
        out.err(f"Cloning into 'C:\\Users\\demo\\scoop\\buckets\\{name}'...")
        st["scoop"]["buckets"].append(name)
        state.save(st)
        out.out(f"The {name} bucket was added successfully.")
        return 0


@_scoop
def _bucket_rm(out, name):
    with common.locked():
        st = state.load()
        if name not in st["scoop"]["buckets"]:
            out.err(f"ERROR '{name}' bucket not found.")
            return 1
        st["scoop"]["buckets"].remove(name)
        state.save(st)
        out.out(f"The {name} bucket was removed successfully.")
        return 0


@_scoop
def _bucket_list(out):
    st = state.load()
    if not st["scoop"]["buckets"]:
        out.out("WARN  No bucket found. Please run 'scoop bucket add main' to add the default 'main' bucket.")
        return 0
    rows = [[b, catalog.KNOWN_BUCKETS.get(b, ""), UPDATED_TEXT,
             str(sum(1 for e in catalog.entries("scoop") if e["bucket"] == b))] for b in st["scoop"]["buckets"]]
    out.raw(text.ps_table(["Name", "Source", "Updated", "Manifests"], rows))
    return 0


@_scoop
def _bucket_known(out):
    for name in catalog.KNOWN_BUCKETS:
        out.out(name)
    return 0


# --- set-up scripts -----------------------------------------------------------------------

def _setup_winget(out):
    with common.locked():
        st = state.load()
        out.raw(text.ps_table(["Name", "Version", "Source", "Summary"],
                              [["nuget", "2.8.5.208", "https://onege...", "NuGet provider for the OneGet meta-package manager"]]))
        st["present"]["wingetModule"] = True
        state.save(st)
        return 0


def _setup_scoop(out, url):
    with common.locked():
        st = state.load()
        if st["present"]["scoop"]:
            out.err("Scoop is already installed. Run 'scoop update' to get the latest version.")
            return 1
        for line in ("Initializing...", "Downloading...", "Extracting...", "Creating shim...",
                     "Adding ~\\scoop\\shims to your path.", "Scoop was installed successfully!",
                     "Type 'scoop help' for instructions."):
            out.out(line)
        st["present"]["scoop"] = True
        st["scoop"]["buckets"] = st["scoop"]["buckets"] or ["main"]
        state.save(st)
        return 0


def _setup_choco(out, url):
    with common.locked():
        st = state.load()
        if st["present"]["choco"]:
            out.err("WARNING: An existing Chocolatey installation was detected. Installation will not continue.")
            return 0
        package = "https://community.chocolatey.org/api/v2/package/chocolatey/2.2.2"
        temp = "C:\\Users\\demo\\AppData\\Local\\Temp\\chocolatey\\chocoInstall"
        for line in ("Forcing web requests to allow TLS v1.2 (Required for requests to Chocolatey.org)",
                     "Getting latest version of the Chocolatey package for download.",
                     f"Getting Chocolatey from {package}.", f"Downloading {package} to {temp}\\chocolatey.zip",
                     f"Extracting {temp}\\chocolatey.zip to {temp}", "Installing Chocolatey on the local machine",
                     "Creating ChocolateyInstall as an environment variable (targeting 'Machine')",
                     "  Setting ChocolateyInstall to 'C:\\ProgramData\\chocolatey'"):
            out.out(line)
        out.err("WARNING: It's very likely you will need to close and reopen your shell\n  before you can use choco.")
        out.out("Chocolatey (choco.exe) is now ready.")
        out.out("You can call choco from anywhere, command line or powershell by typing choco.")
        st["present"]["choco"] = True
        st["choco"].setdefault("chocolatey", {"version": "2.2.2"})
        state.save(st)
        return 0


SCRIPTS = [
    ("module-probe", MODULE_PROBE, _module_probe),
    ("module-installed", MODULE_INSTALLED, _module_installed),
    ("module-updates", MODULE_UPDATES, _module_updates),
    ("module-search", MODULE_SEARCH, _module_search),
    ("scoop-probe", "if (Get-Command scoop -ErrorAction SilentlyContinue) { 'yes' }", _probe_scoop),
    ("scoop-search", "scoop search {}", _search),
    ("scoop-export", "scoop export", _export),
    ("scoop-status", "scoop status", _status),
    ("scoop-info", "scoop info {}", _info),
    ("scoop-install", "scoop install {}", _install),
    ("scoop-uninstall", "scoop uninstall {}", _uninstall),
    ("scoop-update-app", "scoop update {}", _update_app),
    ("scoop-update", "scoop update", _update_scoop),
    ("scoop-cleanup", "scoop cleanup *", _cleanup),
    ("bucket-add", "scoop bucket add {bucket}", _bucket_add),
    ("bucket-rm", "scoop bucket rm {bucket}", _bucket_rm),
    ("bucket-list", "scoop bucket list", _bucket_list),
    ("bucket-known", "scoop bucket known", _bucket_known),
    ("setup-winget", SETUP_WINGET, _setup_winget),
    ("setup-scoop", SETUP_SCOOP, _setup_scoop),
    ("setup-choco", SETUP_CHOCO, _setup_choco),
]
COMPILED = [(op, _compile(template), "{}" in template, handler) for op, template, handler in SCRIPTS]


def resolve(argv):
    if len(argv) != 6 or argv[:5] != SWITCHES or not argv[5].startswith(PREFIX):
        raise common.Refused("not the fixed PowerShell argument list")
    script = argv[5][len(PREFIX):]
    for op, pattern, quoted, handler in COMPILED:
        match = pattern.fullmatch(script)
        if match:
            values = [unquote(v) if quoted else v for v in match.groups()]
            return op, lambda out: handler(out, *values)
    raise common.Refused("unknown script")


def main(argv):
    return common.run("powershell", argv, resolve)
