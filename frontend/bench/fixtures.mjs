// Large inputs the benchmarks share.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** The built-in catalog's apps repeated under fresh ids until there are `count`. */
export function bigCatalog(count) {
	const base = JSON.parse(readFileSync(new URL('../../curated.json', import.meta.url), 'utf8'));
	const apps = base.categories.flatMap((category) => category.apps);
	const copies = Array.from({ length: count }, (_, i) => ({
		...apps[i % apps.length],
		id: `${apps[i % apps.length].id}.Bench${i}`,
		name: `${apps[i % apps.length].name} ${i}`
	}));
	return { version: base.version, categories: [{ id: 'bench', title: 'Bench', apps: copies }] };
}

/** A registry export with `count` uninstall entries, for the sim's registry. */
export function bigRegistry(count) {
	const keys = Array.from(
		{ length: count },
		(_, i) =>
			`[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bench${i}]\r\n` +
			`"DisplayName"="Bench app ${i}"\r\n"DisplayVersion"="1.${i}"\r\n"Publisher"="Bench"\r\n`
	);
	return 'Windows Registry Editor Version 5.00\r\n\r\n' + keys.join('\r\n');
}

export const WORDS = [
	'alpha',
	'bravo',
	'cedar',
	'delta',
	'ember',
	'fjord',
	'gamma',
	'harbor',
	'indigo',
	'juniper',
	'kepler',
	'lumen',
	'maple',
	'nova',
	'onyx',
	'pixel',
	'quartz',
	'raven',
	'sable',
	'tundra',
	'umber',
	'vortex',
	'willow',
	'xenon'
];

/** A sim machine with `count` winget packages, all installed. */
export function seedLibrary(sim, count) {
	const winget = [];
	const installed = {};
	for (let i = 0; i < count; i += 1) {
		const name = `${WORDS[i % WORDS.length]} ${WORDS[(i * 7 + 3) % WORDS.length]} ${i}`;
		const id = `Bench.${WORDS[i % WORDS.length]}${i}`;
		winget.push({ id, name, version: '2.0', publisher: 'Bench' });
		installed[id] = { version: i % 10 === 0 ? '1.0' : '2.0' };
	}
	writeFileSync(join(sim, 'catalog.json'), JSON.stringify({ winget, msstore: [], choco: [], scoop: [] }));
	writeFileSync(join(sim, 'state.json'), JSON.stringify({ winget: installed, scoop: { buckets: ['main'], apps: {} } }));
}
