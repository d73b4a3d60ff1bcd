import { describe, expect, it } from 'vitest';
import { catalogKey, keyed, packageKey, selectionKey } from './keys';

describe('catalog and selection keys', () => {
	const cases: [string, () => string, string][] = [
		['catalog key trims and lower-cases', () => catalogKey('winget', '  Mozilla.Firefox\t'), 'winget:mozilla.firefox'],
		[
			'catalog key trims Unicode white space',
			() => catalogKey('scoop', '\u3000Extras/VLC\u00a0\u0085'),
			'scoop:extras/vlc'
		],
		[
			'catalog key keeps a byte-order mark, which is no white space',
			() => catalogKey('winget', '\ufeffA'),
			'winget:\ufeffa'
		],
		['catalog key lower-cases by the full rules', () => catalogKey('winget', 'İX'), 'winget:i\u0307x'],
		['catalog key of a local path', () => catalogKey('local', 'C:\\Tools\\Setup.EXE'), 'local:c:\\tools\\setup.exe'],
		[
			'selection key lower-cases like the package key',
			() => selectionKey('winget', 'Git.Git'),
			packageKey('winget', 'git.git')
		],
		['selection key does not trim', () => selectionKey('choco', ' Git '), 'choco: git ']
	];
	it.each(cases)('%s', (_, key, expected) => {
		expect(key()).toBe(expected);
	});

	it('gives one selection key for ids that differ only in letter case', () => {
		expect(new Set([selectionKey('winget', 'Git.Git'), selectionKey('winget', 'git.git')]).size).toBe(1);
	});
});

describe('keys of a drawn list', () => {
	it.each([
		['unique keys stay as they are', ['a', 'b'], ['a', 'b']],
		['a repeat gets a number', ['a', 'a', 'a'], ['a', 'a#1', 'a#2']],
		['a numbered key already taken moves on', ['a#1', 'a', 'a'], ['a#1', 'a', 'a#2']],
		['a key that looks numbered after a repeat still gets its own', ['a', 'a', 'a#1'], ['a', 'a#1', 'a#1#1']]
	])('%s', (_, own, keys) => {
		const drawn = keyed(own, (text) => text);
		expect(drawn.map(({ key }) => key)).toEqual(keys);
		expect(drawn.map(({ item }) => item)).toEqual(own);
	});
});
