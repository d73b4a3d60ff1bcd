#!/usr/bin/env python3
"""Checks the built-in catalog (curated.json at the project root).

Usage: scripts/check-catalog.py [path]

Prints the tag and field counts and exits non-zero when any check fails.
"""
import json
import sys
from collections import Counter
from pathlib import Path

VERSION = 5
CATEGORIES = [
    ("browsers", "Browsers", 10),
    ("communication", "Communication", 16),
    ("productivity", "Productivity", 16),
    ("documents", "Documents", 5),
    ("dev", "Developer Tools", 31),
    ("security", "Privacy & Security", 16),
    ("remote", "Remote & Network", 6),
    ("media", "Media", 18),
    ("creative", "Creative", 17),
    ("gaming", "Gaming", 19),
    ("personalization", "Personalization", 11),
    ("utilities", "Utilities", 39),
]
TOTAL_APPS = 204
TAGS = ["free", "open source", "local-first", "privacy", "freemium", "paid",
        "firefox", "chromium", "peer-to-peer", "ai"]
# Every app carries exactly one of these: the price tags.
PRICE_TAGS = {"free", "freemium", "paid"}
APP_KEYS = ["id", "source", "name", "description", "homepage", "icon",
            "alternates", "tags", "donate", "releaseNotes", "custom"]
REQUIRED_TEXTS = ["id", "name", "homepage", "description"]
ADDRESS_KEYS = ["homepage", "icon", "donate", "releaseNotes"]
OPTIONAL_TEXTS = ["icon", "donate", "releaseNotes"]
ALTERNATE_SOURCES = ["choco", "scoop", "msstore"]
# An app's primary source is winget unless its maker withdrew it from there.
PRIMARY_SOURCES = ["winget"] + ALTERNATE_SOURCES
# Ids that the managers' public indexes no longer publish under this name, or that name another
# product or major version than the app's primary: none of them may come back.
STALE_IDS = {
    ("winget", "Typora.Typora"), ("winget", "Armin2208.WindowsAutoNightMode"),
    ("winget", "TimKosse.FileZilla.Client"), ("winget", "RustDesk.RustDesk"),
    ("winget", "Ryochan7.DS4Windows"), ("winget", "ScooterSoftware.BeyondCompare.4"),
    ("scoop", "prismlauncher"), ("msstore", "9NBLGGH4VVNH"),
    ("choco", "python"), ("scoop", "python"),
}


def is_white_space(ch):
    # The Unicode White_Space property; Python's str.isspace() also covers the
    # separators U+001C..U+001F, which are not white space.
    return ch in "\t\n\v\f\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000" or (
        "\u2000" <= ch <= "\u200a")


def catalog_key(source, package_id):
    start, end = 0, len(package_id)
    while start < end and is_white_space(package_id[start]):
        start += 1
    while end > start and is_white_space(package_id[end - 1]):
        end -= 1
    # str.lower() is the full default lower-case mapping (one char may become two).
    return (source, package_id[start:end].lower())


class Checker:
    def __init__(self):
        self.errors = []

    def fail(self, where, message):
        self.errors.append(f"{where}: {message}")

    def check_address(self, where, key, value):
        if not isinstance(value, str) or not value.startswith("https://") or len(value) <= len("https://"):
            self.fail(where, f"{key} is not an https address: {value!r}")
        elif any(ch.isspace() for ch in value):
            self.fail(where, f"{key} contains white space: {value!r}")

    def check_app(self, where, app, keys_seen, counts):
        if not isinstance(app, dict):
            self.fail(where, "app is not an object")
            return
        unknown = [k for k in app if k not in APP_KEYS]
        if unknown:
            self.fail(where, f"unknown keys {unknown}")
        order = [k for k in app if k in APP_KEYS]
        if order != sorted(order, key=APP_KEYS.index):
            self.fail(where, f"keys out of order: {order}")
        if app.get("source") not in PRIMARY_SOURCES:
            self.fail(where, f"source is {app.get('source')!r}, not one of {PRIMARY_SOURCES}")
        if (app.get("source"), app.get("id")) in STALE_IDS:
            self.fail(where, f"{app.get('source')} id {app.get('id')!r} is no longer published for this app")
        for key in REQUIRED_TEXTS:
            value = app.get(key)
            if not isinstance(value, str) or not value.strip():
                self.fail(where, f"{key} is missing or empty")
        package_id = app.get("id")
        if isinstance(package_id, str):
            if package_id != package_id.strip() or any(ch.isspace() for ch in package_id):
                self.fail(where, f"id has white space: {package_id!r}")
            key = catalog_key(app.get("source"), package_id)
            if key in keys_seen:
                self.fail(where, f"catalog key {key} already used at {keys_seen[key]}")
            else:
                keys_seen[key] = where
        if "custom" in app:
            self.fail(where, "built-in apps are never custom")
        for key in OPTIONAL_TEXTS:
            if key in app:
                counts[key] += 1
        for key in ADDRESS_KEYS:
            if key in app:
                self.check_address(where, key, app[key])

        tags = app.get("tags")
        if not isinstance(tags, list) or not 1 <= len(tags) <= 5:
            self.fail(where, f"needs 1 to 5 tags, has {tags!r}")
            tags = tags if isinstance(tags, list) else []
        if len(set(map(str, tags))) != len(tags):
            self.fail(where, f"repeated tag in {tags}")
        for tag in tags:
            if tag not in TAGS:
                self.fail(where, f"tag {tag!r} is not in the vocabulary")
            else:
                counts["tag:" + tag] += 1
        prices = PRICE_TAGS.intersection(t for t in tags if isinstance(t, str))
        if len(prices) != 1:
            self.fail(where, f"needs exactly one of {sorted(PRICE_TAGS)}, has {sorted(prices)}")

        if "alternates" in app:
            alternates = app["alternates"]
            if not isinstance(alternates, list) or not 1 <= len(alternates) <= 3:
                self.fail(where, f"needs 1 to 3 alternates, has {alternates!r}")
                return
            counts["alternates"] += 1
            alternate_sources = []
            for variant in alternates:
                if not isinstance(variant, dict) or list(variant) != ["source", "id"]:
                    self.fail(where, f"alternate must be {{source, id}} in that order: {variant!r}")
                    continue
                source, variant_id = variant["source"], variant["id"]
                if source not in ALTERNATE_SOURCES:
                    self.fail(where, f"alternate source {source!r} is not one of {ALTERNATE_SOURCES}")
                    continue
                if not isinstance(variant_id, str) or not variant_id or variant_id != variant_id.strip():
                    self.fail(where, f"alternate id {variant_id!r} is empty or padded")
                    continue
                # Store product ids: 12 characters for Store apps, 14 starting "XP" for
                # unpackaged ones; upper-case letters and digits only.
                if source == "msstore" and not (
                        (len(variant_id) == 12 or (len(variant_id) == 14 and variant_id.startswith("XP")))
                        and all(ch in "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" for ch in variant_id)):
                    self.fail(where, f"msstore id {variant_id!r} is not a Store product id")
                if (source, variant_id) in STALE_IDS:
                    self.fail(where, f"{source} id {variant_id!r} is no longer published for this app")
                if source == app.get("source"):
                    self.fail(where, f"alternate in the primary's own source {source!r}")
                alternate_sources.append(source)
                counts["variant:" + source] += 1
            if len(set(alternate_sources)) != len(alternate_sources):
                self.fail(where, f"two alternates in one source: {alternate_sources}")

    def check(self, raw):
        if raw.startswith(b"\xef\xbb\xbf"):
            self.fail("file", "starts with a byte-order mark")
            return None
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            self.fail("file", f"not valid UTF-8: {error}")
            return None
        try:
            doc = json.loads(text)
        except json.JSONDecodeError as error:
            self.fail("file", f"does not parse: {error}")
            return None
        if not isinstance(doc, dict) or list(doc) != ["version", "categories"]:
            self.fail("file", "top level must be an object with version and categories, in that order")
            return None
        version = doc["version"]
        if type(version) is not int or version != VERSION:
            self.fail("file", f"version is {version!r}, expected {VERSION}")
        categories = doc["categories"]
        if not isinstance(categories, list):
            self.fail("file", "categories is not a list")
            return None

        got = [(c.get("id"), c.get("title"), len(c.get("apps", [])) if isinstance(c.get("apps"), list) else None)
               if isinstance(c, dict) else (None, None, None) for c in categories]
        if got != CATEGORIES:
            self.fail("file", "categories differ:\n  expected " + repr(CATEGORIES) + "\n  found    " + repr(got))

        counts = Counter()
        keys_seen = {}
        apps = 0
        for category in categories:
            if not isinstance(category, dict) or list(category) != ["id", "title", "apps"]:
                self.fail("file", f"category must have id, title and apps in that order: {str(category)[:80]}")
                continue
            if not isinstance(category["apps"], list):
                continue
            for index, app in enumerate(category["apps"]):
                apps += 1
                name = app.get("id") if isinstance(app, dict) else None
                self.check_app(f"{category['id']}[{index}] {name}", app, keys_seen, counts)
        if apps != TOTAL_APPS:
            self.fail("file", f"{apps} apps, expected {TOTAL_APPS}")
        counts["apps"] = apps
        return counts


def main():
    root = Path(__file__).resolve().parent.parent
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "curated.json"
    try:
        raw = path.read_bytes()
    except OSError as error:
        print(f"cannot read {path}: {error}", file=sys.stderr)
        return 1
    checker = Checker()
    counts = checker.check(raw)
    if counts is not None:
        print(f"{path}: {len(raw)} bytes, {counts['apps']} apps")
        print("tags:")
        for tag in TAGS:
            print(f"  {tag}: {counts['tag:' + tag]}")
        print("fields:")
        print(f"  releaseNotes: {counts['releaseNotes']}")
        variants = sum(counts["variant:" + s] for s in ALTERNATE_SOURCES)
        detail = ", ".join(f"{s} {counts['variant:' + s]}" for s in ALTERNATE_SOURCES)
        print(f"  alternates: {counts['alternates']} apps, {variants} variants ({detail})")
        print(f"  donate: {counts['donate']}")
        print(f"  icon: {counts['icon']}")
    for error in checker.errors:
        print("error: " + error, file=sys.stderr)
    if checker.errors:
        print(f"{len(checker.errors)} problem(s) in {path}", file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
