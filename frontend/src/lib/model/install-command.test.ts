import { describe, expect, it } from 'vitest';
import type { Source } from '$lib/bridge';
import { installCommandText } from './install-command';

describe('installCommandText', () => {
	const cases: [Source, string, string | null][] = [
		['winget', 'Mozilla.Firefox', 'winget install --id Mozilla.Firefox -e'],
		['winget', 'Notepad++.Notepad++', 'winget install --id Notepad++.Notepad++ -e'],
		['winget', '7zip.7zip', 'winget install --id 7zip.7zip -e'],
		['winget', 'Python.Python.3_13-rc', 'winget install --id Python.Python.3_13-rc -e'],
		['winget', 'ARP\\Machine\\X64\\Mozilla Firefox 120.0 (x64 en-US)', null],
		['winget', 'MSIX\\Microsoft.WindowsCalculator_11.2311.0.0_x64__8wekyb3d8bbwe', null],
		['winget', '.hidden', null],
		['winget', 'a;calc', null],
		['winget', 'a b', null],
		['winget', '', null],
		['winget', 'Foo.Bar\n', null],
		['choco', 'googlechrome', 'choco install googlechrome'],
		['choco', 'vscode.install', 'choco install vscode.install'],
		['choco', 'x & calc', null],
		['choco', '-force', null],
		['scoop', 'git', 'scoop install git'],
		['scoop', 'extras/vlc', 'scoop install extras/vlc'],
		['scoop', 'versions/python313', 'scoop install versions/python313'],
		['scoop', 'a/b/c', null],
		['scoop', '/git', null],
		['scoop', 'extras/', null],
		['scoop', 'extras/$(calc)', null],
		['msstore', '9NBLGGH4NNS1', 'winget install --id 9NBLGGH4NNS1 --source msstore'],
		['msstore', 'XPDM1ZW6815MQM', 'winget install --id XPDM1ZW6815MQM --source msstore'],
		['msstore', '9NBL.GGH', null],
		['local', 'C:\\setup.exe', null],
		['local', '', null]
	];
	it.each(cases)('%s %j', (source, id, expected) => {
		expect(installCommandText(source, id)).toBe(expected);
	});
});
