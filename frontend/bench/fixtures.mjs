// Large inputs the benchmarks share.
import { readFileSync } from 'node:fs';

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
