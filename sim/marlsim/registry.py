"""The simulated registry: $MARL_SIM_DIR/registry.reg in the regedit export format.

Only the Uninstall keys matter here. Values are kept as their raw text, so types this module
does not read (hex:, hex(2): ...) survive a rewrite unchanged.
"""

import os

from . import common

HEADER = "Windows Registry Editor Version 5.00"
UNINSTALL = "Microsoft\\Windows\\CurrentVersion\\Uninstall"

# (scope word, architecture word) -> Uninstall key path, in the order a scan visits them.
VIEWS = {
    ("Machine", "X64"): "HKEY_LOCAL_MACHINE\\SOFTWARE\\" + UNINSTALL,
    ("Machine", "X86"): "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\" + UNINSTALL,
    ("User", "X64"): "HKEY_CURRENT_USER\\SOFTWARE\\" + UNINSTALL,
    ("User", "X86"): "HKEY_CURRENT_USER\\SOFTWARE\\WOW6432Node\\" + UNINSTALL,
}


def view_path(scope="machine", arch="x64"):
    return VIEWS[(scope.capitalize(), arch.upper())]


def path():
    return common.sim_path("registry.reg")


def _decode(data):
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", errors="replace")
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return data.decode("utf-8", errors="replace")


def _unquote(text):
    """Reads a quoted .reg string at the start of `text`; answers (value, rest)."""
    value, i = [], 1
    while i < len(text) and text[i] != '"':
        if text[i] == "\\" and i + 1 < len(text):
            i += 1
        value.append(text[i])
        i += 1
    return "".join(value), text[i + 1:]


def quote(text):
    """A text as a .reg string value."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Registry:
    def __init__(self):
        self.keys = {}  # full key path -> {value name: raw value text}, in file order

    @classmethod
    def load(cls, file=None):
        """The registry of the state folder, or of the .reg file `file`."""
        registry = cls()
        try:
            with open(file or path(), "rb") as handle:
                text = _decode(handle.read())
        except FileNotFoundError:
            return registry
        current = None
        pending = ""
        for line in text.replace("\r\n", "\n").split("\n"):
            line = pending + line.strip() if pending else line.strip()
            pending = ""
            if line.endswith("\\") and current is not None and not line.startswith("["):
                pending = line[:-1]
                continue
            if line.startswith("[") and line.endswith("]"):
                current = None if line.startswith("[-") else registry.keys.setdefault(line[1:-1], {})
            elif current is not None and (line.startswith('"') or line.startswith("@=")):
                if line.startswith("@="):
                    name, rest = "@", line[1:]
                else:
                    name, rest = _unquote(line)
                if rest.startswith("="):
                    current[name] = rest[1:]
        return registry

    def save(self):
        settings = common.control("registry", "write")
        lines = [HEADER, ""]
        for key in sorted(self.keys, key=self._position):
            values = self.keys[key]
            lines.append(f"[{key}]")
            for name, raw in values.items():
                lines.append(("@" if name == "@" else quote(name)) + "=" + raw)
            lines.append("")
        text = "\r\n".join(lines) + "\r\n"
        if settings.get("encoding", "utf-16") == "utf-8":
            data = text.encode("utf-8")
        else:
            data = b"\xff\xfe" + text.encode("utf-16-le")
        temp = path() + ".tmp"
        with open(temp, "wb") as handle:
            handle.write(data)
        os.replace(temp, path())

    def _position(self, key):
        # Each Uninstall view's subkeys follow the view's own key, as in an export; sorted() is
        # stable, so the order within a view is the order the keys were written.
        for rank, view in enumerate(VIEWS.values()):
            if key == view or key.startswith(view + "\\"):
                return (rank + 1, key != view)
        return (0, False)

    def text(self, key, name):
        raw = self.keys.get(key, {}).get(name)
        if raw is None or not raw.startswith('"'):
            return None
        return _unquote(raw)[0]

    def dword(self, key, name):
        raw = self.keys.get(key, {}).get(name, "")
        return int(raw[6:], 16) if raw.startswith("dword:") else None

    def add(self, key, values):
        """Writes one key; `values` maps names to texts or to ints (dword values)."""
        parent = key.rsplit("\\", 1)[0]
        if parent in VIEWS.values():
            self.keys.setdefault(parent, {})
        self.keys[key] = {
            name: (f"dword:{value:08x}" if isinstance(value, int) else quote(value)) for name, value in values.items()
        }

    def remove(self, key):
        return self.keys.pop(key, None) is not None

    def programs(self):
        """Every Uninstall entry that winget would list: (ARP id, key path, display name, version, publisher)."""
        found = []
        for (scope, arch), view in VIEWS.items():
            for key in self.keys:
                if not key.startswith(view + "\\") or "\\" in key[len(view) + 1:]:
                    continue
                name = (self.text(key, "DisplayName") or "").strip()
                # winget leaves out system components and the child entries of other programs.
                if not name or self.dword(key, "SystemComponent") == 1 or "ParentKeyName" in self.keys[key]:
                    continue
                subkey = key[len(view) + 1:]
                found.append((f"ARP\\{scope}\\{arch}\\{subkey}", key, name,
                              (self.text(key, "DisplayVersion") or "").strip(),
                              (self.text(key, "Publisher") or "").strip()))
        return found

    def key_of_arp_id(self, arp_id):
        parts = arp_id.split("\\", 3)
        if len(parts) != 4 or parts[0] != "ARP" or (parts[1], parts[2]) not in VIEWS:
            return None
        key = VIEWS[(parts[1], parts[2])] + "\\" + parts[3]
        return key if key in self.keys else None


# Value types by number, as the registry API takes them.
REG_SZ, REG_BINARY, REG_DWORD, REG_QWORD = 1, 3, 4, 11


def binary(raw):
    """A value's raw .reg text as the registry API stores it: (type number, data bytes)."""
    if raw.startswith('"'):
        return REG_SZ, (_unquote(raw)[0] + "\0").encode("utf-16-le")
    if raw.startswith("dword:"):
        return REG_DWORD, int(raw[6:], 16).to_bytes(4, "little")
    if raw.startswith("hex"):
        kind, _, data = raw.partition(":")
        number = int(kind[4:-1], 16) if kind.startswith("hex(") else REG_BINARY
        return number, bytes(int(part, 16) for part in data.replace(" ", "").split(",") if part)
    raise ValueError(f"unreadable registry value: {raw[:40]}")
