"""The packages each simulated manager offers: $MARL_SIM_DIR/catalog.json, or the built-in default."""

import os
import re

from . import common

# Every winget entry may carry "arp": where its installer writes its Uninstall entry. The key
# may hold "{version}", as some installers put the version into their key name.
DEFAULT_CATALOG = {
    "winget": [
        {"id": "7zip.7zip", "name": "7-Zip", "version": "24.08", "publisher": "Igor Pavlov",
         "homepage": "https://www.7-zip.org/", "description": "Free and open source file archiver with a high compression ratio.",
         "moniker": "7zip", "tags": ["compression", "zip"], "license": "LGPL-2.1-or-later",
         "arp": {"key": "7-Zip", "displayName": "7-Zip {version} (x64)", "installLocation": "C:\\Program Files\\7-Zip\\"}},
        {"id": "Microsoft.VisualStudioCode", "name": "Microsoft Visual Studio Code", "version": "1.90.2",
         "publisher": "Microsoft Corporation", "homepage": "https://code.visualstudio.com/",
         "description": "Code editing. Redefined.", "moniker": "vscode", "tags": ["developer-tools", "editor"],
         "license": "Microsoft Software License",
         "arp": {"key": "{771FD6B0-FA20-440A-A002-3B3BAC16DC50}_is1", "scope": "user",
                 "displayName": "Microsoft Visual Studio Code (User)",
                 "installLocation": "C:\\Users\\demo\\AppData\\Local\\Programs\\Microsoft VS Code\\"}},
        {"id": "Mozilla.Firefox", "name": "Mozilla Firefox (x64 en-US)", "version": "127.0.2", "publisher": "Mozilla",
         "homepage": "https://www.mozilla.org/firefox/", "description": "Fast, private and open web browser.",
         "moniker": "firefox", "tags": ["browser", "web"], "license": "MPL-2.0",
         "arp": {"key": "Mozilla Firefox {version} (x64 en-US)",
                 "installLocation": "C:\\Program Files\\Mozilla Firefox"}},
        {"id": "VideoLAN.VLC", "name": "VLC media player", "version": "3.0.21", "publisher": "VideoLAN",
         "homepage": "https://www.videolan.org/vlc/", "description": "A free and open source cross-platform multimedia player.",
         "moniker": "vlc", "tags": ["media", "player", "video"], "license": "GPL-2.0-or-later",
         "arp": {"key": "VLC media player", "installLocation": "C:\\Program Files\\VideoLAN\\VLC"}},
        {"id": "Git.Git", "name": "Git", "version": "2.45.2", "publisher": "The Git Development Community",
         "homepage": "https://gitforwindows.org/", "description": "Git for Windows focuses on offering a lightweight, native set of tools.",
         "moniker": "git", "tags": ["git", "vcs"], "license": "GPL-2.0",
         "arp": {"key": "Git_is1", "installLocation": "C:\\Program Files\\Git\\"}},
        {"id": "Notepad++.Notepad++", "name": "Notepad++", "version": "8.6.8", "publisher": "Notepad++ Team",
         "homepage": "https://notepad-plus-plus.org/", "description": "Free source code editor and Notepad replacement.",
         "moniker": "notepad++", "tags": ["editor", "text"], "license": "GPL-3.0-or-later",
         "arp": {"key": "Notepad++", "arch": "x86", "installLocation": "C:\\Program Files (x86)\\Notepad++"}},
        {"id": "NetEase.CloudMusic", "name": "网易云音乐", "version": "3.0.1.202340", "publisher": "网易公司",
         "homepage": "https://music.163.com/", "description": "网易云音乐是一款专注于发现与分享的音乐产品。",
         "tags": ["music"], "license": "Proprietary",
         "arp": {"key": "网易云音乐", "arch": "x86", "installLocation": "C:\\Program Files (x86)\\Netease\\CloudMusic"}},
        {"id": "Microsoft.VCRedist.2015+.x64", "name": "Microsoft Visual C++ 2015-2022 Redistributable (x64)",
         "version": "14.40.33810.0", "publisher": "Microsoft Corporation",
         "homepage": "https://visualstudio.microsoft.com/downloads/", "description": "Run-time components of Visual C++ libraries.",
         "tags": ["runtime", "vcredist"], "license": "Proprietary",
         "arp": {"key": "{5af95fd8-a22e-458f-acee-c61bd787178e}"}},
        {"id": "Microsoft.PowerToys", "name": "PowerToys", "version": "0.81.1", "publisher": "Microsoft Corporation",
         "homepage": "https://github.com/microsoft/PowerToys", "description": "Utilities for power users to tune their Windows experience.",
         "moniker": "powertoys", "tags": ["utilities"], "license": "MIT", "explicit": True,
         "arp": {"key": "{E2D4A6F8-3C1B-4F5E-9A7D-2B8C6E4F1A3D}", "displayName": "PowerToys (Preview) x64"}},
    ],
    "msstore": [
        {"id": "9NCBCSZSJRSB", "name": "Spotify - Music and Podcasts", "version": "Unknown", "publisher": "Spotify AB",
         "homepage": "https://www.spotify.com/", "description": "Listen to music and podcasts.", "category": "Music"},
        {"id": "9WZDNCRFJ3TJ", "name": "Netflix", "version": "Unknown", "publisher": "Netflix, Inc.",
         "description": "Watch TV shows and movies.", "category": "Entertainment"},
        {"id": "9NKSQGP7F2NH", "name": "WhatsApp", "version": "Unknown", "publisher": "WhatsApp Inc.",
         "homepage": "https://www.whatsapp.com/", "description": "Simple, reliable, private messaging.", "category": "Social"},
    ],
    "choco": [
        {"id": "chocolatey", "title": "Chocolatey", "version": "2.2.2", "tags": ["package-manager"]},
        {"id": "git", "title": "Git", "version": "2.45.2", "tags": ["git", "vcs"]},
        {"id": "7zip", "title": "7-Zip", "version": "24.8.0", "tags": ["archive", "zip"]},
        {"id": "vlc", "title": "VLC media player", "version": "3.0.21", "tags": ["media", "video"]},
        {"id": "nodejs-lts", "title": "Node JS (LTS)", "version": "20.15.0", "tags": ["node", "javascript"]},
        {"id": "firefox", "title": "Mozilla Firefox", "version": "127.0.2", "tags": ["browser"]},
        {"id": "python", "title": "Python", "version": "3.12.4", "tags": ["python", "programming"]},
        {"id": "vscode", "title": "Visual Studio Code", "version": "1.90.2", "tags": ["editor", "microsoft"]},
    ],
    "scoop": [
        {"name": "git", "bucket": "main", "version": "2.45.2", "description": "Distributed version control system",
         "homepage": "https://gitforwindows.org", "license": "GPL-2.0-only", "bin": ["git.exe"]},
        {"name": "7zip", "bucket": "main", "version": "24.07", "description": "A multi-format file archiver with high compression ratios",
         "homepage": "https://www.7-zip.org", "license": "LGPL-2.1-or-later", "bin": ["7z.exe"]},
        {"name": "ripgrep", "bucket": "main", "version": "14.1.0", "description": "Recursively search directories for a regex pattern",
         "homepage": "https://github.com/BurntSushi/ripgrep", "license": "MIT", "bin": ["rg.exe"]},
        {"name": "fd", "bucket": "main", "version": "10.1.0", "description": "A simple, fast and user-friendly alternative to 'find'",
         "homepage": "https://github.com/sharkdp/fd", "license": "MIT", "bin": ["fd.exe"]},
        {"name": "jq", "bucket": "main", "version": "1.7.1", "description": "Lightweight and flexible command-line JSON processor",
         "homepage": "https://jqlang.github.io/jq/", "license": "MIT", "bin": ["jq.exe"]},
        {"name": "nodejs-lts", "bucket": "main", "version": "20.15.0", "description": "As an asynchronous event driven JavaScript runtime",
         "homepage": "https://nodejs.org", "license": "MIT", "bin": ["node.exe", "npm.cmd"]},
        {"name": "vscode", "bucket": "extras", "version": "1.90.2", "description": "Lightweight but powerful source code editor",
         "homepage": "https://code.visualstudio.com/", "license": "Freeware", "bin": ["bin\\code.cmd"]},
        {"name": "firefox", "bucket": "extras", "version": "127.0.2", "description": "Popular open source web browser.",
         "homepage": "https://www.mozilla.org/firefox/", "license": "MPL-2.0", "bin": []},
        {"name": "windows-terminal", "bucket": "extras", "version": "1.20.11381.0", "description": "The new Windows Terminal",
         "homepage": "https://github.com/microsoft/terminal", "license": "MIT", "bin": ["wt.exe"]},
        {"name": "python311", "bucket": "versions", "version": "3.11.9", "description": "A programming language that lets you work quickly",
         "homepage": "https://www.python.org/", "license": "Python-2.0", "bin": ["python.exe"]},
    ],
}

# The buckets that `scoop bucket known` lists and that can be added by name alone.
KNOWN_BUCKETS = {
    "main": "https://github.com/ScoopInstaller/Main",
    "extras": "https://github.com/ScoopInstaller/Extras",
    "versions": "https://github.com/ScoopInstaller/Versions",
    "nirsoft": "https://github.com/ScoopInstaller/Nirsoft",
    "sysinternals": "https://github.com/niheaven/scoop-sysinternals",
    "php": "https://github.com/ScoopInstaller/PHP",
    "nerd-fonts": "https://github.com/matthewjberger/scoop-nerd-fonts",
    "nonportable": "https://github.com/ScoopInstaller/Nonportable",
    "java": "https://github.com/ScoopInstaller/Java",
    "games": "https://github.com/Calinou/scoop-games",
}


# One stand-in run looks up many packages (a listing, every installed one); the file is read once
# for each version of it, and each manager's entries are indexed once, so a run stays linear in
# what it lists.
_loaded = {"stamp": None, "catalog": None, "index": {}}


def _stamp(path):
    try:
        info = os.stat(path)
    except FileNotFoundError:
        return None
    return (info.st_mtime_ns, info.st_size, info.st_ino)


def load():
    """The seeded catalogue when catalog.json exists (a manager it leaves out offers nothing), else the default."""
    path = common.sim_path("catalog.json")
    stamp = (path, _stamp(path))
    if _loaded["stamp"] != stamp:
        _loaded.update(stamp=stamp, catalog=common.read_json(path, DEFAULT_CATALOG), index={})
    return _loaded["catalog"]


def entries(manager):
    return load().get(manager, [])


def find(manager, package_id, exact_case=True):
    catalog = load()
    key = "name" if manager == "scoop" else "id"
    index = _loaded["index"].get(manager)
    if index is None:
        index = {"exact": {}, "folded": {}}
        for entry in catalog.get(manager, []):
            index["exact"].setdefault(entry[key], entry)
            index["folded"].setdefault(entry[key].lower(), entry)
        _loaded["index"][manager] = index
    hit = index["exact"].get(package_id)
    if hit is None and not exact_case:
        hit = index["folded"].get(package_id.lower())
    return hit


def _version_key(text):
    return [(0, int(part), "") if part.isdigit() else (1, 0, part) for part in re.split(r"[.\-+]", text)]


def newer(available, installed):
    """Whether `available` is a later version than `installed`; "Unknown" is never compared."""
    if not available or not installed or "Unknown" in (available, installed):
        return False
    return _version_key(available) > _version_key(installed)
