"""What is installed: $MARL_SIM_DIR/state.json, and the Scoop folders mirrored from it."""

import copy
import json
import os
import shutil

from . import catalog, common

DEFAULT_STATE = {
    "present": {"winget": True, "wingetModule": False, "choco": True, "scoop": True},
    # Installed packages per manager, by id: {"version": ..., "pinned": bool}; winget entries
    # also name the registry key of their Uninstall entry ("arp").
    "winget": {},
    "msstore": {},
    "choco": {"chocolatey": {"version": "2.2.2"}},
    # Scoop apps by name: {"version", "bucket", "old": [earlier versions kept], "held": bool}.
    "scoop": {"buckets": ["main"], "apps": {}, "upToDate": False},
}


def load():
    state = copy.deepcopy(DEFAULT_STATE)
    seeded = common.read_json(common.sim_path("state.json"), {})
    for key, value in seeded.items():
        if isinstance(value, dict) and isinstance(state.get(key), dict) and key in ("present", "scoop"):
            state[key].update(value)
        else:
            state[key] = value
    return state


def save(state):
    common.write_json(common.sim_path("state.json"), state)
    mirror_scoop(state)


def scoop_root():
    return common.sim_path("scoop")


def mirror_scoop(state):
    """Keeps $MARL_SIM_DIR/scoop/buckets/<bucket>/bucket/<app>.json in line with the added buckets,
    so a program that looks at Scoop's folders (with SCOOP pointing here) sees what `scoop` says."""
    buckets_dir = os.path.join(scoop_root(), "buckets")
    wanted = set(state["scoop"]["buckets"]) if state["present"]["scoop"] else set()
    if os.path.isdir(buckets_dir):
        for name in os.listdir(buckets_dir):
            if name not in wanted:
                shutil.rmtree(os.path.join(buckets_dir, name), ignore_errors=True)
    for bucket in wanted:
        manifests = os.path.join(buckets_dir, bucket, "bucket")
        os.makedirs(manifests, exist_ok=True)
        for entry in catalog.entries("scoop"):
            if entry.get("bucket") != bucket:
                continue
            path = os.path.join(manifests, entry["name"] + ".json")
            manifest = {key: entry[key] for key in ("version", "description", "homepage", "license") if key in entry}
            text = json.dumps(manifest, indent=4) + "\n"
            if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
                with open(path, "w", encoding="utf-8") as handle:
                    handle.write(text)
