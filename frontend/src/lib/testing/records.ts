// Records for the tests: a whole record from the fields a case cares about.
import type { CuratedApp, Package } from '$lib/bridge';

/** An installed winget package named after its id, with every other field empty. */
export function makePackage(fields: Partial<Package> = {}): Package {
	const id = fields.id ?? 'Vendor.App';
	return {
		id,
		name: id,
		source: 'winget',
		version: null,
		availableVersion: null,
		publisher: null,
		installLocation: null,
		homepage: null,
		description: null,
		installed: true,
		...fields
	};
}

/** A winget catalog app with only its id. */
export function makeCuratedApp(fields: Partial<CuratedApp> = {}): CuratedApp {
	return { id: 'Vendor.App', source: 'winget', ...fields };
}
