"""The relay of the simulated managers' Windows face, driven as the proxy drives it: over 127.0.0.1,
with the run's secret, one request per connection, answered by frames."""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

SIM = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, SIM)
from marlsim import common, installer, registry  # noqa: E402

SECRET = "relay-test-secret-0123456789"
UNINSTALL = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"


def text(value):
    data = value.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def request(secret, program, variables, args):
    return (b"MARLSIM1" + text(secret) + text(program) + text("C:\\") + struct.pack("<I", len(variables))
            + b"".join(text(v) for v in variables) + struct.pack("<I", len(args)) + b"".join(text(a) for a in args))


class RelayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.relay = subprocess.Popen([os.path.join(SIM, "windows", "relay")], stdout=subprocess.PIPE,
                                     env=dict(os.environ, MARL_SIM_RELAY_SECRET=SECRET))
        line = cls.relay.stdout.readline().decode()
        cls.port = int(line.rsplit(":", 1)[1])

    @classmethod
    def tearDownClass(cls):
        cls.relay.kill()
        cls.relay.wait()
        cls.relay.stdout.close()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="marlsim-relay-")
        self.addCleanup(shutil.rmtree, self.dir)

    def exchange(self, data):
        """Sends one request; answers the frames up to the connection's end, in order."""
        frames = []
        with socket.create_connection(("127.0.0.1", self.port), timeout=60) as sock:
            sock.sendall(data)
            received = b""
            while chunk := sock.recv(65536):
                received += chunk
        while received:
            kind, size = received[:1], struct.unpack("<I", received[1:5])[0]
            frames.append((kind, received[5:5 + size]))
            received = received[5 + size:]
        return frames

    def call(self, program, *args, secret=SECRET):
        return self.exchange(request(secret, program, [f"MARL_SIM_DIR={self.dir}"], list(args)))

    def calls(self):
        path = os.path.join(self.dir, "calls.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as handle:
            return [json.loads(line) for line in handle]

    def test_runs_nothing_for_a_wrong_secret_or_another_greeting(self):
        cases = [
            ("wrong secret", request("not-the-secret-at-all", "C:\\bin\\winget.exe", [f"MARL_SIM_DIR={self.dir}"],
                                     ["--version"])),
            ("secret's prefix", request(SECRET[:-1], "C:\\bin\\winget.exe", [f"MARL_SIM_DIR={self.dir}"],
                                        ["--version"])),
            ("other greeting", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.assertEqual(self.exchange(data), [])
        self.assertEqual(self.calls(), [])

    def test_streams_a_tools_output_and_ends_with_its_exit_code(self):
        frames = self.call("Z:\\opt\\sim-bin\\WINGET.EXE", "--version")
        self.assertEqual(b"".join(data for kind, data in frames if kind == b"o").strip(), b"v1.8.1911")
        self.assertEqual(frames[-1], (b"x", struct.pack("<I", 0)))
        self.assertEqual(self.calls(), [["winget", "--version"]])

        refused = self.call("C:\\bin\\choco.exe", "frobnicate")
        self.assertIn(b"refused", b"".join(data for kind, data in refused if kind == b"e"))
        self.assertEqual(refused[-1], (b"x", struct.pack("<I", common.EXIT_REFUSED)))

    def test_sends_the_registry_changes_of_an_install_and_an_uninstall(self):
        msi = os.path.join(self.dir, "Tööl.msi")
        installer.make(msi, {"name": "Tööl 名前", "version": "2.0", "productCode": "{11111111-2222-3333-4444-555555555555}"})
        key = UNINSTALL + "\\{11111111-2222-3333-4444-555555555555}"
        windows_msi = "Z:" + msi.replace("/", "\\")

        frames = self.call("C:\\bin\\msiexec.exe", "/i", windows_msi)
        self.assertEqual(frames[-1], (b"x", struct.pack("<I", 0)))
        changes = [(kind, data) for kind, data in frames if kind in (b"D", b"K", b"V", b"U")]
        self.assertIn((b"K", key.encode("utf-8")), changes)
        name = b"DisplayName"
        display = struct.pack("<II", registry.REG_SZ, len(name)) + name + "Tööl 名前\0".encode("utf-16-le")
        self.assertIn((b"V", display), changes)
        self.assertEqual(self.calls()[-1], ["msiexec", "/i", windows_msi])

        frames = self.call("C:\\bin\\msiexec.exe", "/x", windows_msi)
        self.assertEqual([(kind, data) for kind, data in frames if kind in (b"D", b"K", b"V", b"U")],
                         [(b"D", key.encode("utf-8"))])

    def test_sync_sends_the_whole_registry_file(self):
        reg = registry.Registry()
        reg.keys = {UNINSTALL: {}, UNINSTALL + "\\Tool": {"DisplayName": '"Tool"', "SystemComponent": "dword:00000001",
                                                          "Blob": "hex:01,ff"}}
        os.environ["MARL_SIM_DIR"] = self.dir
        try:
            reg.save()
        finally:
            del os.environ["MARL_SIM_DIR"]
        frames = self.call("Z:\\bin\\marl-sim-proxy.exe", "--sync-registry")
        self.assertEqual(frames[-1], (b"x", struct.pack("<I", 0)))
        deleted = [data.decode() for kind, data in frames if kind == b"D"]
        self.assertEqual(deleted, list(registry.VIEWS.values()))
        values = {data[8:8 + struct.unpack("<I", data[4:8])[0]]: (struct.unpack("<I", data[:4])[0],
                                                                   data[8 + struct.unpack("<I", data[4:8])[0]:])
                  for kind, data in frames if kind == b"V"}
        self.assertEqual(values[b"SystemComponent"], (registry.REG_DWORD, b"\x01\0\0\0"))
        self.assertEqual(values[b"Blob"], (registry.REG_BINARY, b"\x01\xff"))
        self.assertEqual(values[b"DisplayName"], (registry.REG_SZ, "Tool\0".encode("utf-16-le")))


class HostPathTest(unittest.TestCase):
    def test_maps_windows_paths_to_this_machine(self):
        prefix = tempfile.mkdtemp(prefix="marlsim-prefix-")
        self.addCleanup(shutil.rmtree, prefix)
        os.makedirs(os.path.join(prefix, "drive_c"))
        os.makedirs(os.path.join(prefix, "dosdevices"))
        os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
        cases = [
            ("Z:\\tmp\\a b\\Setüp.exe", "/tmp/a b/Setüp.exe"),
            ("z:/tmp/x.msi", "/tmp/x.msi"),
            ("C:\\Installers\\tool.msi", os.path.join(prefix, "drive_c", "Installers", "tool.msi")),
            ("/tmp/already/here", "/tmp/already/here"),
            ("tool.msi", "tool.msi"),
        ]
        old = os.environ.get("WINEPREFIX")
        os.environ["WINEPREFIX"] = prefix
        try:
            for given, expected in cases:
                with self.subTest(given):
                    self.assertEqual(common.host_path(given), expected)
        finally:
            if old is None:
                del os.environ["WINEPREFIX"]
            else:
                os.environ["WINEPREFIX"] = old


if __name__ == "__main__":
    unittest.main()
