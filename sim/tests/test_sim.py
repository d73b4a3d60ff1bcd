"""Runs the stand-ins as child processes, the way the back-end does, against a fresh state folder."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unicodedata
import unittest

SIM = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(SIM, "bin")
PS = ["-NoProfile", "-NonInteractive", "-ExecutionPolicy", "RemoteSigned", "-Command"]
PREFIX = "$ProgressPreference='SilentlyContinue'; [Console]::OutputEncoding=[Text.Encoding]::UTF8; "
AGREE = "--accept-source-agreements"
WINGET_INSTALL = ["install", "--id", None, "-e", "--silent", "--accept-package-agreements", AGREE]
WINGET_UNINSTALL = ["uninstall", "--id", None, "-e", "--silent", AGREE]
MODULE_INSTALLED = ("Get-WinGetPackage | ForEach-Object { [pscustomobject]@{ Name=$_.Name; Id=$_.Id; "
                    "Version=$_.InstalledVersion; Source=$_.Source } } | ConvertTo-Json -Depth 3")
MODULE_UPDATES = ("Get-WinGetPackage | Where-Object IsUpdateAvailable | ForEach-Object { [pscustomobject]@{ "
                  "Name=$_.Name; Id=$_.Id; Version=$_.InstalledVersion; Available=(@($_.AvailableVersions)[0]) } } "
                  "| ConvertTo-Json -Depth 3")
MODULE_PROBE = ("try { Import-Module Microsoft.WinGet.Client -ErrorAction Stop; if (Get-Command Get-WinGetPackage "
                "-ErrorAction SilentlyContinue) { 'yes' } } catch { }")
UNINSTALL_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"


def setup_script(manager, url=""):
    """The back-end's own set-up script, which the simulated PowerShell must take as it is."""
    with open(os.path.join(os.path.dirname(SIM), "backend", "src", "commands", "setup", manager + ".ps1"),
              encoding="utf-8") as script:
        return script.read().strip().replace("{url}", url)


SETUP_WINGET = setup_script("winget")


def with_id(pattern, value):
    return [value if part is None else part for part in pattern]


def display_width(text):
    return sum(2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1 for ch in text)


class SimTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="marlsim-")
        self.addCleanup(shutil.rmtree, self.dir)

    def seed(self, name, value):
        with open(os.path.join(self.dir, name), "w", encoding="utf-8") as handle:
            json.dump(value, handle, ensure_ascii=False)

    def run_tool(self, program, *args, env=None):
        environment = dict(os.environ, MARL_SIM_DIR=self.dir)
        environment.update(env or {})
        path = program if os.path.isabs(program) else os.path.join(BIN, program)
        return subprocess.run([path, *args], capture_output=True, env=environment, timeout=60)

    def winget(self, *args):
        return self.run_tool("winget", *args)

    def ps(self, script):
        return self.run_tool("powershell", *PS, PREFIX + script)

    def out(self, result):
        return result.stdout.decode("utf-8")

    def registry(self):
        with open(os.path.join(self.dir, "registry.reg"), "rb") as handle:
            data = handle.read()
        self.assertTrue(data.startswith(b"\xff\xfe"), "regedit writes UTF-16LE with a BOM")
        return data[2:].decode("utf-16-le")

    def state(self):
        with open(os.path.join(self.dir, "state.json"), encoding="utf-8") as handle:
            return json.load(handle)

    def calls(self):
        with open(os.path.join(self.dir, "calls.log"), encoding="utf-8") as handle:
            return [json.loads(line) for line in handle]


class RefusalTest(SimTestCase):
    def test_command_lines_the_back_end_never_builds_are_refused(self):
        cases = [
            ("winget", ["list"]),
            ("winget", ["search", "--query", "vlc", AGREE]),
            ("winget", ["install", "--id", "7zip.7zip", "-e", AGREE]),
            ("winget", ["uninstall", "--id", "7zip.7zip", "-e", "--source", "msstore", AGREE]),
            ("winget", []),
            ("choco", ["install", "git", "-y"]),
            ("choco", ["list"]),
            ("msiexec", ["/qn", "/i", "x.msi"]),
            ("msiexec", ["/i"]),
            ("powershell", ["-NoProfile", "-Command", PREFIX + "scoop status"]),
            ("powershell", PS + ["scoop status"]),
            ("powershell", PS + [PREFIX + "scoop status "]),
            ("powershell", PS + [PREFIX + "scoop search 'it's'"]),
            ("powershell", PS + [PREFIX + "scoop search tool"]),
            ("powershell", PS + [PREFIX + "scoop bucket add extras; rm -r ~"]),
            ("powershell", PS + [PREFIX + "scoop bucket add 'extras'"]),
            ("powershell", PS + [PREFIX + "Get-WinGetPackage | ConvertTo-Json"]),
        ]
        for program, args in cases:
            with self.subTest(program=program, args=args):
                result = self.run_tool(program, *args)
                self.assertEqual(result.returncode, 99)
                self.assertIn(b"(simulated): refused:", result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.calls()[-1], [program] + args)

    def test_an_unset_state_folder_is_refused(self):
        result = self.run_tool("winget", "--version", env={"MARL_SIM_DIR": ""})
        self.assertEqual(result.returncode, 98)
        self.assertEqual(result.stderr, b"winget (simulated): MARL_SIM_DIR is not set\n")


class WingetTest(SimTestCase):
    def install(self, package_id):
        result = self.winget(*with_id(WINGET_INSTALL, package_id))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_install_and_uninstall_keep_the_registry_and_the_list_in_step(self):
        self.assertIn("Successfully installed", self.out(self.install("7zip.7zip")))
        registry = self.registry()
        self.assertTrue(registry.startswith("Windows Registry Editor Version 5.00\r\n"))
        self.assertIn(f"[{UNINSTALL_KEY}7-Zip]\r\n\"DisplayName\"=\"7-Zip 24.08 (x64)\"", registry)
        self.assertIn('"InstallLocation"="C:\\\\Program Files\\\\7-Zip\\\\"', registry)
        self.assertIn("7zip.7zip", self.out(self.winget("list", AGREE)))

        again = self.winget(*with_id(WINGET_INSTALL, "7zip.7zip"))
        self.assertEqual(again.returncode, 0x2B, "no newer version: APPINSTALLER_CLI_ERROR_UPDATE_NOT_APPLICABLE")

        self.assertEqual(self.winget(*with_id(WINGET_UNINSTALL, "7zip.7zip")).returncode, 0)
        self.assertNotIn("7-Zip]", self.registry())
        listing = self.winget("list", AGREE)
        self.assertEqual(listing.returncode, 0x14)
        self.assertEqual(self.out(listing), "No installed package found matching input criteria.\n")

    def test_registry_programs_are_listed_and_uninstalled_under_arp_ids(self):
        self.install("Mozilla.Firefox")
        state = self.state()
        state["winget"] = {}
        self.seed("state.json", state)
        arp_id = "ARP\\Machine\\X64\\Mozilla Firefox 127.0.2 (x64 en-US)"
        self.assertIn(arp_id + " 127.0.2", self.out(self.winget("list", AGREE)))
        self.assertEqual(self.winget(*with_id(WINGET_UNINSTALL, arp_id)).returncode, 0)
        self.assertNotIn("Mozilla Firefox 127.0.2", self.registry())

    def test_table_columns_line_up_by_display_width(self):
        for package_id in ("NetEase.CloudMusic", "7zip.7zip"):
            self.install(package_id)
        self.seed("control.json", {"winget": {"list": {"spinner": False}}})
        lines = self.out(self.winget("list", AGREE)).splitlines()
        header, dashes, rows = lines[0], lines[1], lines[2:]
        self.assertEqual(set(dashes), {"-"})
        cells = {"7-Zip": ["7zip.7zip", "24.08", "winget"], "网易云音乐": ["NetEase.CloudMusic", "3.0.1.202340", "winget"]}
        for row in rows:
            for column, value in zip(("Id", "Version", "Source"), cells[row.split()[0]]):
                with self.subTest(column=column, row=row):
                    self.assertEqual(display_width(row[:row.index(value)]), header.index(column))
        self.assertEqual(len(rows), 2)

    def test_a_narrow_console_cuts_long_names_with_an_ellipsis(self):
        self.install("Microsoft.VCRedist.2015+.x64")
        self.seed("control.json", {"winget": {"list": {"width": 90, "spinner": False}}})
        header, dashes, row = self.out(self.winget("list", AGREE)).splitlines()
        self.assertEqual(len(dashes), 90)
        self.assertEqual(row, "Microsoft Visual C++ 2015-2022 Redistri… Microsoft.VCRedist.2015+.x64 14.40.33810.0 winget")

    def test_update_table_has_its_footers_and_the_explicit_second_table(self):
        self.seed("state.json", {"winget": {
            "7zip.7zip": {"version": "23.01"},
            "Git.Git": {"version": "Unknown"},
            "VideoLAN.VLC": {"version": "3.0.20", "pinned": True},
            "Microsoft.PowerToys": {"version": "0.80.1"},
        }})
        self.seed("control.json", {"winget": {"updates": {"spinner": False}}})
        lines = self.out(self.winget("upgrade", AGREE)).splitlines()
        self.assertEqual(lines[2].split(), ["7-Zip", "7zip.7zip", "23.01", "24.08", "winget"])
        self.assertEqual(lines[3:], [
            "1 upgrades available.",
            "",
            "1 package(s) have version numbers that cannot be determined. Use --include-unknown to see all results.",
            "1 package(s) are pinned and need to be explicitly upgraded.",
            "",
            "The following packages have an upgrade available, but require explicit targeting for upgrade:",
            "Name      Id                  Version Available Source",
            "------------------------------------------------------",
            "PowerToys Microsoft.PowerToys 0.80.1  0.81.1    winget",
        ])
        result = self.winget("upgrade", "--id", "7zip.7zip", "-e", "--silent", "--accept-package-agreements", AGREE)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.state()["winget"]["7zip.7zip"]["version"], "24.08")
        self.assertIn('"DisplayVersion"="24.08"', self.registry())

    def test_show_prints_the_found_block_after_the_spinner(self):
        self.seed("control.json", {"winget": {"show": {"crlf": True}}})
        text = self.out(self.winget("show", "--id", "7zip.7zip", "-e", AGREE))
        self.assertNotIn("\n", text.replace("\r\n", ""), "every line ends in CR LF")
        first, rest = text.split("\r\n", 1)
        self.assertEqual(first.rsplit("\r", 1)[1], "Found 7-Zip [7zip.7zip]")
        self.assertIn("\r   - ", first)
        for line in ("Version: 24.08", "Publisher: Igor Pavlov", "Homepage: https://www.7-zip.org/", "Tags:", "  zip"):
            self.assertIn(line + "\r\n", rest)

        missing = self.winget("show", "--id", "7ZIP.7zip", "-e", AGREE)
        self.assertEqual(missing.returncode, 0x14, "-e matches case-sensitively")
        self.assertTrue(self.out(missing).endswith("\rNo package found matching input criteria.\r\n"))

    def test_search_names_no_source_column_and_shows_matches(self):
        self.seed("control.json", {"winget": {"*": {"spinner": False}}})
        lines = self.out(self.winget("search", "--query", "editor", "--source", "winget", AGREE)).splitlines()
        self.assertEqual(lines[0].split(), ["Name", "Id", "Version", "Match"])
        self.assertIn("Tag: editor", lines[2])
        store = self.out(self.winget("search", "--query", "spot", "--source", "msstore", AGREE)).splitlines()
        self.assertEqual(store[0].split(), ["Name", "Id", "Version"])
        self.assertEqual(store[2].split(), ["Spotify", "-", "Music", "and", "Podcasts", "9NCBCSZSJRSB", "Unknown"])

    def test_store_apps_install_list_and_uninstall_through_winget(self):
        install = ["install", "--id", "9NKSQGP7F2NH", "-e", "--source", "msstore", "--accept-package-agreements", AGREE]
        self.assertEqual(self.winget(*install).returncode, 0)
        self.seed("control.json", {"winget": {"list": {"spinner": False}}})
        row = self.out(self.winget("list", AGREE)).splitlines()[2]
        self.assertEqual(row.split(), ["WhatsApp", "9NKSQGP7F2NH", "1.0.0.0", "msstore"])
        self.assertEqual(self.winget("uninstall", "--id", "9NKSQGP7F2NH", "-e", AGREE).returncode, 0)
        self.assertEqual(self.state()["msstore"], {})

    def test_maintenance_and_detection(self):
        self.assertEqual(self.out(self.winget("--version")), "v1.8.1911\n")
        result = self.winget("source", "update")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(self.out(result).startswith("Updating all sources...\n"))
        self.seed("state.json", {"present": {"winget": False}})
        self.assertEqual(self.winget("--version").returncode, 127)


class PowerShellModuleTest(SimTestCase):
    def test_setting_up_the_module_makes_the_probe_answer_yes(self):
        self.assertEqual(self.out(self.ps(MODULE_PROBE)), "")
        missing = self.ps(MODULE_INSTALLED)
        self.assertEqual(missing.returncode, 1)
        self.assertTrue(missing.stderr.startswith(b"Get-WinGetPackage : The term 'Get-WinGetPackage' is not recognized"))
        self.assertEqual(self.ps(SETUP_WINGET).returncode, 0)
        self.assertEqual(self.out(self.ps(MODULE_PROBE)), "yes\n")

    def test_convert_to_json_writes_the_bare_object_for_one_result_and_an_array_for_more(self):
        self.seed("state.json", {"present": {"wingetModule": True}, "winget": {"7zip.7zip": {"version": "23.01"}}})
        self.assertEqual(self.out(self.ps(MODULE_UPDATES)), (
            "{\n"
            '    "Name":  "7-Zip",\n'
            '    "Id":  "7zip.7zip",\n'
            '    "Version":  "23.01",\n'
            '    "Available":  "24.08"\n'
            "}\n"))
        self.seed("state.json", {"present": {"wingetModule": True}, "winget": {
            "7zip.7zip": {"version": "24.08"}, "Git.Git": {"version": "2.45.2"}}})
        self.seed("control.json", {"powershell": {"module-installed": {"bom": True, "crlf": True}}})
        self.assertEqual(self.ps(MODULE_INSTALLED).stdout.decode("utf-8"), (
            "\ufeff[\r\n"
            "    {\r\n"
            '        "Name":  "7-Zip",\r\n'
            '        "Id":  "7zip.7zip",\r\n'
            '        "Version":  "24.08",\r\n'
            '        "Source":  "winget"\r\n'
            "    },\r\n"
            "    {\r\n"
            '        "Name":  "Git",\r\n'
            '        "Id":  "Git.Git",\r\n'
            '        "Version":  "2.45.2",\r\n'
            '        "Source":  "winget"\r\n'
            "    }\r\n"
            "]\r\n"))

    def test_search_reads_the_query_as_a_single_quoted_literal(self):
        self.seed("state.json", {"present": {"wingetModule": True}})
        self.seed("catalog.json", {"winget": [
            {"id": "Quote.Tool", "name": "It's <Quote> & \u2019Co", "version": "1.0"},
            {"id": "Other.Tool", "name": "Other", "version": "2.0"}]})
        search = ("Find-WinGetPackage -Query {} -Source winget | ForEach-Object { [pscustomobject]@{ Name=$_.Name; "
                  "Id=$_.Id; Version=$_.Version } } | ConvertTo-Json -Depth 3")
        cases = [("'it''s'", "Quote.Tool"), ("'\u2019\u2019co'", "Quote.Tool"), ("'$(rm)'", None), ("''", "both")]
        for literal, expected in cases:
            with self.subTest(literal=literal):
                text = self.out(self.ps(search.replace("{}", literal)))
                if expected is None:
                    self.assertEqual(text, "")
                elif expected == "both":
                    self.assertEqual(json.loads(text)[1]["Id"], "Other.Tool")
                else:
                    self.assertEqual(json.loads(text)["Id"], expected)
        self.assertIn('"Name":  "It\\u0027s \\u003cQuote\\u003e \\u0026 \u2019Co"',
                      self.out(self.ps(search.replace("{}", "'quote'"))))


class ScoopTest(SimTestCase):
    def scoop(self, script):
        result = self.ps(script)
        return result.returncode, self.out(result)

    def test_buckets_gate_installs_and_are_mirrored_as_folders(self):
        self.assertEqual(self.scoop("if (Get-Command scoop -ErrorAction SilentlyContinue) { 'yes' }"), (0, "yes\n"))
        code, _ = self.scoop("scoop install 'extras/vscode'")
        self.assertEqual(code, 1)
        self.assertEqual(self.scoop("scoop bucket add extras")[0], 0)
        manifest = os.path.join(self.dir, "scoop", "buckets", "extras", "bucket", "vscode.json")
        self.assertTrue(os.path.isfile(manifest))
        self.assertEqual(self.scoop("scoop install 'extras/vscode'")[0], 0)
        lines = self.scoop("scoop bucket list")[1].splitlines()
        self.assertEqual([line.split()[0] for line in lines[3:5]], ["main", "extras"])
        self.assertTrue(lines[2].startswith("----"))
        self.assertEqual(self.scoop("scoop bucket rm extras")[0], 0)
        self.assertFalse(os.path.exists(os.path.dirname(os.path.dirname(manifest))))
        self.assertEqual(self.scoop("scoop bucket known")[1].splitlines()[:3], ["main", "extras", "versions"])

    def test_export_and_status_read_the_installed_apps(self):
        self.assertIn('"apps":  [\n\n             ]\n}', self.scoop("scoop export")[1])
        self.seed("state.json", {"scoop": {"apps": {
            "ripgrep": {"version": "14.0.3", "bucket": "main"},
            "jq": {"version": "1.7.1", "bucket": "main"},
            "gone": {"version": "1.0", "bucket": "main"}}}})
        export = json.loads(self.scoop("scoop export")[1])
        self.assertEqual([(a["Name"], a["Version"], a["Source"]) for a in export["apps"]],
                         [("gone", "1.0", "main"), ("jq", "1.7.1", "main"), ("ripgrep", "14.0.3", "main")])
        status = self.scoop("scoop status")[1].splitlines()
        rows = status[status.index(next(l for l in status if l.startswith("----"))) + 1:]
        self.assertEqual([r.split() for r in rows if r], [["gone", "1.0", "Manifest", "removed"],
                                                         ["ripgrep", "14.0.3", "14.1.0"]])

    def test_update_cleanup_and_info(self):
        self.seed("state.json", {"scoop": {"apps": {"ripgrep": {"version": "14.0.3", "bucket": "main"}}}})
        self.assertEqual(self.scoop("scoop update 'ripgrep'")[0], 0)
        self.assertEqual(self.state()["scoop"]["apps"]["ripgrep"]["old"], ["14.0.3"])
        self.assertEqual(self.scoop("scoop cleanup *"), (0, "Removing ripgrep: 14.0.3\nEverything is shiny now!\n"))
        info = self.scoop("scoop info 'main/ripgrep'")[1].splitlines()
        self.assertIn("Version     : 14.1.0", info)
        self.assertIn("Website     : https://github.com/BurntSushi/ripgrep", info)
        self.assertIn("Installed   : 14.1.0", info)
        self.assertEqual(self.scoop("scoop uninstall 'ripgrep'")[0], 0)
        self.assertEqual(self.scoop("scoop uninstall 'ripgrep'")[0], 1)
        search = self.scoop("scoop search 'rg'")[1].splitlines()
        self.assertEqual(search[-3].split(), ["ripgrep", "14.1.0", "main", "rg.exe"])
        self.assertEqual(search[-2:], ["", ""], "Format-Table ends with two blank lines")
        self.assertEqual(self.scoop("scoop update")[0], 0)
        self.assertTrue(self.scoop("scoop status")[1].startswith("Scoop is up to date.\nEverything is ok!"))

    def test_set_up_makes_scoop_appear(self):
        self.seed("state.json", {"present": {"scoop": False}, "scoop": {"buckets": []}})
        result = self.ps("scoop status")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"scoop : The term 'scoop' is not recognized", result.stderr)
        self.assertEqual(self.scoop("if (Get-Command scoop -ErrorAction SilentlyContinue) { 'yes' }"), (0, ""))
        self.assertEqual(self.scoop(setup_script("scoop", "http://127.0.0.1:8123/install.ps1"))[0], 0)
        self.assertEqual(self.scoop("if (Get-Command scoop -ErrorAction SilentlyContinue) { 'yes' }"), (0, "yes\n"))
        self.assertEqual(self.state()["scoop"]["buckets"], ["main"])


class ChocoTest(SimTestCase):
    def choco(self, *args):
        result = self.run_tool("choco", *args)
        return result.returncode, self.out(result)

    def test_queries_print_pipe_records(self):
        self.seed("state.json", {"choco": {"chocolatey": {"version": "2.2.2"}, "git": {"version": "2.44.0"},
                                           "python": {"version": "3.12.3", "pinned": True}}})
        self.assertEqual(self.choco("list", "-r"), (0, "chocolatey|2.2.2\ngit|2.44.0\npython|3.12.3\n"))
        self.assertEqual(self.choco("outdated", "-r"), (0, "git|2.44.0|2.45.2|false\npython|3.12.3|3.12.4|true\n"))
        self.assertEqual(self.choco("search", "GIT", "--exact", "-r"), (0, "git|2.45.2\n"))
        self.assertEqual(self.choco("search", "nosuch", "--exact", "-r"), (0, ""))
        self.assertIn("vscode|1.90.2\n", self.choco("search", "editor", "-r")[1])

    def test_operations_change_the_installed_list(self):
        self.assertEqual(self.choco("install", "vlc", "-y", "--no-progress")[0], 0)
        self.assertIn("vlc|3.0.21\n", self.choco("list", "-r")[1])
        self.assertEqual(self.choco("uninstall", "vlc", "-y", "--no-progress")[0], 0)
        self.assertEqual(self.choco("uninstall", "vlc", "-y", "--no-progress")[0], 1)
        code, text = self.choco("install", "nosuch", "-y", "--no-progress")
        self.assertEqual(code, 1)
        self.assertIn("Chocolatey installed 0/1 packages. 1 packages failed.", text)
        self.assertEqual(self.choco("upgrade", "git", "-y", "--no-progress")[0], 0)
        self.assertIn("git|2.45.2\n", self.choco("list", "-r")[1])

    def test_set_up_makes_choco_appear(self):
        self.seed("state.json", {"present": {"choco": False}})
        self.assertEqual(self.choco("--version")[0], 127)
        setup = ("Set-ExecutionPolicy Bypass -Scope Process -Force; [System.Net.ServicePointManager]::SecurityProtocol "
                 "= 3072; Invoke-Expression ((New-Object System.Net.WebClient).DownloadString("
                 "'https://community.chocolatey.org/install.ps1'))")
        self.assertEqual(self.ps(setup).returncode, 0)
        self.assertEqual(self.choco("--version"), (0, "2.2.2\n"))


class InstallerTest(SimTestCase):
    def make(self, name, *flags):
        path = os.path.join(self.dir, "downloads", name)
        subprocess.run([os.path.join(SIM, "make-installer"), path, *flags], check=True)
        return path

    def test_msiexec_installs_and_removes_the_product_of_a_package(self):
        msi = self.make("Tool.MSI", "--name", "Example Tool", "--version", "2.1.0", "--product-code", "{0000-TOOL}")
        self.assertEqual(self.run_tool("msiexec", "/i", msi).returncode, 0)
        registry = self.registry()
        self.assertIn(f"[{UNINSTALL_KEY}{{0000-TOOL}}]\r\n\"DisplayName\"=\"Example Tool\"", registry)
        self.assertIn('"UninstallString"="MsiExec.exe /X{0000-TOOL}"', registry)
        self.assertEqual(self.run_tool("msiexec", "/x", msi).returncode, 0)
        self.assertNotIn("0000-TOOL", self.registry())
        self.assertEqual(self.run_tool("msiexec", "/x", msi).returncode, 1605 & 0xFF)
        self.assertEqual(self.run_tool("msiexec", "/i", msi + ".missing").returncode, 1619 & 0xFF)

    def test_a_setup_program_installs_when_started_without_arguments(self):
        exe = self.make("setup.exe", "--name", "Example App", "--version", "5.0", "--scope", "user")
        result = self.run_tool(exe)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Example App]",
                      self.registry())
        self.assertEqual(self.calls(), [[exe]])
        self.assertEqual(self.run_tool(exe, "/S").returncode, 99)


class ControlTest(SimTestCase):
    def test_control_settings_change_exit_output_and_fate(self):
        cases = [
            ({"exit": 7, "stderr": "careful"}, 7, b"v1.8.1911\n", b"careful\n"),
            ({"fail": True, "stderr": "broken", "exit": 3}, 3, b"", b"broken\n"),
            ({"stdout": "odd\n", "bom": True}, 0, b"\xef\xbb\xbfodd\n", b""),
            ({"stdout_hex": "fffe"}, 0, b"\xff\xfe", b""),
            ({"append": "tail\n"}, 0, b"v1.8.1911\ntail\n", b""),
            ({"signal": "TERM"}, -signal.SIGTERM, b"v1.8.1911\n", b""),
        ]
        for settings, code, stdout, stderr in cases:
            with self.subTest(settings=settings):
                self.seed("control.json", {"winget": {"version": settings, "list": {"exit": 9}}})
                result = self.winget("--version")
                self.assertEqual((result.returncode, result.stdout, result.stderr), (code, stdout, stderr))

    def test_a_tool_wide_setting_applies_to_every_operation_and_each_call_is_logged(self):
        self.seed("control.json", {"choco": {"*": {"exit": 4}, "list": {"exit": 5}}})
        self.assertEqual(self.run_tool("choco", "--version").returncode, 4)
        self.assertEqual(self.run_tool("choco", "list", "-r").returncode, 5)
        self.assertEqual(self.calls(), [["choco", "--version"], ["choco", "list", "-r"]])

    def test_the_registry_can_be_written_as_utf8(self):
        self.seed("control.json", {"registry": {"*": {"encoding": "utf-8"}}})
        self.winget(*with_id(WINGET_INSTALL, "7zip.7zip"))
        with open(os.path.join(self.dir, "registry.reg"), "rb") as handle:
            self.assertTrue(handle.read().startswith(b"Windows Registry Editor Version 5.00\r\n"))


class SeedDemoTest(SimTestCase):
    def test_the_demo_has_updates_in_every_manager(self):
        result = subprocess.run([sys.executable, os.path.join(SIM, "seed-demo"), self.dir], capture_output=True,
                                check=True, env=dict(os.environ, MARL_SIM_DIR=""))
        self.assertIn(f"export MARL_REGISTRY={self.dir}/registry.reg", result.stdout.decode())
        self.assertIn("upgrades available.", self.out(self.winget("upgrade", AGREE)))
        self.assertIn("git|2.44.0|2.45.2|false", self.out(self.run_tool("choco", "outdated", "-r")))
        self.assertIn("ripgrep", self.out(self.ps("scoop status")))
        listing = self.out(self.winget("list", AGREE))
        self.assertIn("ARP\\Machine\\X86\\Steam", listing)
        self.assertNotIn("KB5002345", listing)
        self.assertEqual(self.run_tool("msiexec", "/i", os.path.join(self.dir, "installers", "ExampleTool-2.1.0.msi"))
                         .returncode, 0)


if __name__ == "__main__":
    unittest.main()
