import { describe, expect, it } from 'vitest';
import type { Source } from '$lib/bridge';
import { installCommandText } from './install-command';
import { highlightParts } from './highlight';
import { installWithLabel } from './labels';
import { batchSummary } from './batch-summary';
import { tileColor, tileLetter, tilePalette } from './tile';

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

describe('tile letter and colour', () => {
	const letters: [string, string][] = [
		[' zed', 'Z'],
		['zed', 'Z'],
		['z', 'Z'],
		['7-Zip', '7'],
		['', '?'],
		['   ', '?'],
		['éclair', 'É'],
		['\u{1D4D0}lpha', '\u{1D4D0}'],
		['\u{1F600} Smile', '\u{1F600}'],
		['\u{1F469}\u200D\u{1F4BB} Dev', '\u{1F469}\u200D\u{1F4BB}'],
		['e\u0301cole', 'E\u0301'],
		['e\u0301', 'E\u0301'],
		['a\u{1F3FD}', 'A\u{1F3FD}'],
		['ßtraße', 'SS']
	];
	it.each(letters)('%j shows %j', (name, letter) => {
		expect(tileLetter(name)).toBe(letter);
	});

	it('hashes UTF-16 code units over the untrimmed name', () => {
		// "A" is 65 → 65 mod 8 = 1; "AB" is 65·31+66 = 2081 → 1; the trimmed name differs from " A".
		expect(tileColor('A')).toBe(tilePalette[1]);
		expect(tileColor('AB')).toBe(tilePalette[2081 % 8]);
		expect(tileColor(' A')).toBe(tilePalette[(32 * 31 + 65) % 8]);
		expect(tileColor('')).toBe(tilePalette[0]);
		expect(tileColor('Visual Studio Code')).toBe(tileColor('Visual Studio Code'));
	});

	it('reduces the hash to an unsigned 32-bit number at every step', () => {
		const name = 'A very long application name that overflows 32 bits many times over';
		let h = 0n;
		for (let i = 0; i < name.length; i++) h = (h * 31n + BigInt(name.charCodeAt(i))) % 2n ** 32n;
		expect(tileColor(name)).toBe(tilePalette[Number(h % 8n)]);
	});
});

describe('highlightParts', () => {
	const mark = (text: string) => ({ text, marked: true });
	const plain = (text: string) => ({ text, marked: false });
	const cases: [string, string, string, { text: string; marked: boolean }[]][] = [
		['no query leaves the name alone', 'Visual Studio Code', '  ', [plain('Visual Studio Code')]],
		[
			'a word and a part of a word',
			'Code - OSS Codec',
			'code',
			[mark('Code'), plain(' - OSS '), mark('Code'), plain('c')]
		],
		['the query is trimmed', 'Git', ' git ', [mark('Git')]],
		['matches never overlap', 'aaaa', 'aa', [mark('aa'), mark('aa')]],
		['no match', 'Firefox', 'chrome', [plain('Firefox')]],
		['regex characters are literal', 'C++ (x64)', '+ (', [plain('C+'), mark('+ ('), plain('x64)')]],
		[
			'markup in a name stays text',
			'<img src=x onerror=alert(1)>',
			'img',
			[plain('<'), mark('img'), plain(' src=x onerror=alert(1)>')]
		]
	];
	it.each(cases)('%s', (_, text, query, parts) => {
		expect(highlightParts(text, query)).toEqual(parts);
	});
});

describe('batchSummary', () => {
	const cases: [number, number, string, string, string][] = [
		[3, 3, 'installed', '3 apps installed.', 'ok'],
		[1, 1, 'removed', '1 app removed.', 'ok'],
		[3, 1, 'installed', '1 installed, 2 failed.', 'warn'],
		[2, 0, 'updated', '0 updated, 2 failed.', 'error']
	];
	it.each(cases)('%i tried, %i ended well', (tried, ok, verb, message, kind) => {
		expect(batchSummary(tried, ok, verb as 'installed')).toEqual({ message, kind });
	});
});

describe('install menu labels', () => {
	it('names each source, and the local source as a file', () => {
		expect(['winget', 'scoop', 'choco', 'msstore', 'local'].map((s) => installWithLabel(s as Source))).toEqual([
			'Install with winget',
			'Install with Scoop',
			'Install with Chocolatey',
			'Install with Microsoft Store',
			'Install from file…'
		]);
	});
});
