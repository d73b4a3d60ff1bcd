"""What the built marl.exe holds, read from its PE image: it is a program of the graphical
subsystem; it carries its manifest, icon and version; no path of the source tree is baked into
what it runs with; and it imports at load time only DLLs that Windows takes from its own folder
whatever the program's folder holds (its known DLLs), every other system DLL being delay-loaded:
the DLLs it delay-loads are exactly DELAY_LOADED, the build's list (names without ".dll", joined
by commas).

    program_image_test.py MARL_EXE SOURCE_ROOT VERSION DELAY_LOADED
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

# The known DLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\
# KnownDLLs), and ntdll, which every process has before its imports are read.
KNOWN_DLLS = {
    'advapi32.dll', 'clbcatq.dll', 'combase.dll', 'comdlg32.dll', 'coml2.dll', 'difxapi.dll',
    'gdi32.dll', 'gdiplus.dll', 'imagehlp.dll', 'imm32.dll', 'kernel32.dll', 'msctf.dll',
    'msvcrt.dll', 'normaliz.dll', 'nsi.dll', 'ole32.dll', 'oleaut32.dll', 'psapi.dll',
    'rpcrt4.dll', 'sechost.dll', 'setupapi.dll', 'shcore.dll', 'shell32.dll', 'shlwapi.dll',
    'user32.dll', 'wldap32.dll', 'ws2_32.dll', 'ntdll.dll',
}
GRAPHICAL_SUBSYSTEM = 2
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_AND_11 = '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError('no PE signature')
        sections, = struct.unpack_from('<H', data, pe + 6)
        symbols, symbol_count = struct.unpack_from('<II', data, pe + 12)
        optional_size, = struct.unpack_from('<H', data, pe + 20)
        optional = pe + 24
        if struct.unpack_from('<H', data, optional)[0] != 0x20B:
            raise ValueError('not a PE32+ image')
        self.image_base, = struct.unpack_from('<Q', data, optional + 24)
        self.subsystem, = struct.unpack_from('<H', data, optional + 68)
        directory_count, = struct.unpack_from('<I', data, optional + 108)
        self.directories = [struct.unpack_from('<II', data, optional + 112 + 8 * i)
                            for i in range(directory_count)]
        strings = symbols + 18 * symbol_count
        self.sections = []
        for i in range(sections):
            header = optional + optional_size + 40 * i
            name = data[header:header + 8].rstrip(b'\0').decode()
            if name.startswith('/'):
                # A long name, kept in the string table after the symbols.
                start = strings + int(name[1:])
                name = data[start:data.index(b'\0', start)].decode()
            virtual_size, address, raw_size, raw = struct.unpack_from('<IIII', data, header + 8)
            self.sections.append((name, address, max(virtual_size, raw_size), raw, raw_size))

    def offset(self, rva):
        for _, address, size, raw, _ in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f'RVA {rva:#x} is in no section')

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b'\0', start)].decode()

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imports(self):
        rva, _ = self.directory(1)
        names = []
        while rva:
            descriptor = struct.unpack_from('<5I', self.data, self.offset(rva))
            if not any(descriptor):
                break
            names.append(self.text(descriptor[3]).lower())
            rva += 20
        return names

    def mapped(self, rva):
        return any(address <= rva < address + size for _, address, size, _, _ in self.sections)

    def delay_imports(self):
        """The DLLs of the image's delay-import descriptors. GNU ld leaves the data directory that
        would list them empty, so they are found where the linker put them: 32 bytes each, RVA-based
        (attribute 1), naming a DLL, with its handle, address table and name table in the image."""
        names = set()
        for section, _, _, raw, raw_size in self.sections:
            if section.startswith('.debug'):
                continue
            at = raw
            while (at := self.data.find(b'\x01\0\0\0', at, raw + raw_size - 32)) >= 0:
                fields = struct.unpack_from('<8I', self.data, at)
                at += 4
                if (at - 4 - raw) % 4 or fields[5] or fields[6] or fields[7]:
                    continue
                if not all(self.mapped(rva) for rva in fields[1:5]):
                    continue
                try:
                    name = self.text(fields[1])
                except (ValueError, UnicodeDecodeError):
                    continue
                if name.lower().endswith('.dll') and name.isprintable():
                    names.add(name.lower())
        return sorted(names)

    def resources(self):
        """{(type, id): bytes} of the resource tree's leaves (the first language of each)."""
        rva, _ = self.directory(2)
        if not rva:
            return {}
        root = self.offset(rva)

        def entries(directory):
            named, numbered = struct.unpack_from('<HH', self.data, directory + 12)
            for i in range(named + numbered):
                key, target = struct.unpack_from('<II', self.data, directory + 16 + 8 * i)
                yield key, target

        found = {}
        for kind, kind_target in entries(root):
            for key, key_target in entries(root + (kind_target & 0x7FFFFFFF)):
                leaf = key_target
                while leaf & 0x80000000:
                    leaf = next(entries(root + (leaf & 0x7FFFFFFF)))[1]
                data_rva, size = struct.unpack_from('<II', self.data, root + leaf)
                start = self.offset(data_rva)
                found[(kind, key)] = self.data[start:start + size]
        return found

    def loaded_bytes(self):
        """The sections the program runs with: all but the debugger's."""
        return [(name, self.data[raw:raw + size]) for name, _, _, raw, size in self.sections
                if not name.startswith('.debug')]


def manifest_faults(text):
    namespaces = {
        'v1': 'urn:schemas-microsoft-com:asm.v1',
        'v3': 'urn:schemas-microsoft-com:asm.v3',
        'compatibility': 'urn:schemas-microsoft-com:compatibility.v1',
        'ws2005': 'http://schemas.microsoft.com/SMI/2005/WindowsSettings',
        'ws2016': 'http://schemas.microsoft.com/SMI/2016/WindowsSettings',
    }
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return [f'the manifest is not well-formed XML: {error}']

    def values(path, attribute=None):
        return [element.get(attribute) if attribute else (element.text or '').strip()
                for element in root.findall(path, namespaces)]

    checks = [
        ('the execution level', values('.//v3:requestedExecutionLevel', 'level'), ['asInvoker']),
        ('the supported systems', values('.//compatibility:supportedOS', 'Id'), [WINDOWS_10_AND_11]),
        ('long paths', values('.//ws2016:longPathAware'), ['true']),
        ('the DPI awareness', [v.split(',')[0].strip() for v in values('.//ws2016:dpiAwareness')],
         ['PerMonitorV2']),
        ('the common controls', [
            (element.get('name'), element.get('version'))
            for element in root.findall('.//v1:dependentAssembly/v1:assemblyIdentity', namespaces)],
         [('Microsoft.Windows.Common-Controls', '6.0.0.0')]),
    ]
    return [f'{what} in the manifest: {found}, not {wanted}' for what, found, wanted in checks
            if found != wanted]


def version_faults(block, version):
    faults = []
    # VS_FIXEDFILEINFO follows its signature; its file version is two DWORDs, high part first.
    signature = block.find(struct.pack('<I', 0xFEEF04BD))
    if signature < 0:
        return ['the version resource has no fixed part']
    high, low = struct.unpack_from('<II', block, signature + 8)
    numbers = [high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF]
    wanted = [int(part) for part in version.split('.')] + [0]
    if numbers != wanted:
        faults.append(f'the file version is {numbers}, not {wanted}')
    # The strings, UTF-16 each, a key then its value.
    for key in ('ProductVersion', 'FileVersion'):
        if key.encode('utf-16-le') not in block or version.encode('utf-16-le') not in block:
            faults.append(f'the version resource has no {key} {version}')
    return faults


def main():
    program, source_root, version, delay_loaded = sys.argv[1:5]
    image = Image(open(program, 'rb').read())
    faults = []

    if image.subsystem != GRAPHICAL_SUBSYSTEM:
        faults.append(f'the subsystem is {image.subsystem}, not the graphical one ({GRAPHICAL_SUBSYSTEM})')

    imports = image.imports()
    planted = sorted(set(imports) - KNOWN_DLLS)
    if planted:
        faults.append(f'imports at load time, from the program\'s folder first: {", ".join(planted)}')
    delayed = image.delay_imports()
    wanted = sorted(f'{name.lower()}.dll' for name in delay_loaded.split(',') if name)
    if delayed != wanted:
        faults.append(f'delay-loads {", ".join(delayed) or "nothing"}, not {", ".join(wanted)}')

    resources = image.resources()
    kinds = {kind for kind, _ in resources}
    for kind, what in ((RT_ICON, 'an icon'), (RT_GROUP_ICON, 'an icon group'), (RT_VERSION, 'a version'),
                       (RT_MANIFEST, 'a manifest')):
        if kind not in kinds:
            faults.append(f'no resource of {what}')
    if (RT_MANIFEST, 1) in resources:
        faults += manifest_faults(resources[(RT_MANIFEST, 1)].decode('utf-8'))
    elif RT_MANIFEST in kinds:
        faults.append('the manifest is not the one the loader reads (id 1)')
    versions = [data for (kind, _), data in resources.items() if kind == RT_VERSION]
    if versions:
        faults += version_faults(versions[0], version)

    root = source_root.rstrip('/')
    for name, data in image.loaded_bytes():
        for form in (root.encode(), root.encode('utf-16-le')):
            if form in data:
                faults.append(f'the source tree\'s path {root} is in the section {name}')
                break

    for fault in faults:
        print(f'{program}: {fault}')
    if faults:
        return 1
    print(f'{program}: graphical; its manifest, icon and version are in; no source path; '
          f'imports {", ".join(sorted(set(imports)))}; delay-loads {", ".join(delayed)}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
