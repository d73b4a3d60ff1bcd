import { describe, expect, it } from 'vitest';
import { tileColor, tileLetter, tilePalette } from './tile';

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
	});

	it('reduces the hash to an unsigned 32-bit number at every step', () => {
		const colours: [string, string][] = [
			['A very long application name that overflows 32 bits many times over', '#1e88e5'],
			['Sample Office Suite Portable', '#7d5260'],
			['Northwind Accounting Desktop Client', '#5e35b1'],
			['Contoso Remote Desktop Helper', '#8e24aa']
		];
		for (const [name, colour] of colours) expect(tileColor(name)).toBe(colour);
	});
});
