// The catalog as the pages read it, and the user's two edits of it made outside the editor.
import { getCurated, saveCurated } from '$lib/bridge';
import type { CuratedApp, CuratedCategory, CuratedFile, CuratedVariant, SearchGroup, Source } from '$lib/bridge';
import { catalogKey } from '$lib/model/keys';
import { toasts } from '$lib/stores/toasts.svelte';
import { settings } from './settings.svelte';

/** The category that receives apps added to the user's list. */
const UNCATEGORIZED = 'uncategorized';

/** The catalog keys of every app of the categories and of each app's alternates. */
export function catalogKeys(categories: readonly CuratedCategory[]): Set<string> {
	const keys = new Set<string>();
	for (const category of categories) {
		for (const app of category.apps) {
			keys.add(catalogKey(app.source, app.id));
			for (const alt of app.alternates ?? []) keys.add(catalogKey(alt.source, alt.id));
		}
	}
	return keys;
}

/** What a new catalog app is made from. */
export interface NewCatalogApp {
	source: Source;
	id: string;
	name?: string | null;
	description?: string | null;
	homepage?: string | null;
	alternates?: CuratedVariant[];
}

/** A search hit as a new catalog app: its first variant, the rest as alternates. */
export function groupToCuratedApp(group: SearchGroup): NewCatalogApp {
	const [first, ...rest] = group.variants;
	return {
		source: first.source,
		id: first.id,
		name: group.name,
		description: group.description ?? first.description ?? null,
		homepage: first.homepage ?? null,
		alternates: rest.map((variant) => ({ source: variant.source, id: variant.id }))
	};
}

export type AddResult = 'added' | 'exists' | 'error';

interface AddOutcome {
	result: AddResult;
	/** Every catalog entry that already holds the app is a built-in one (not the user's own). */
	builtIn: boolean;
}

/** The catalog entry of the user's own that `app` becomes. */
function customEntry(app: NewCatalogApp): CuratedApp {
	return {
		id: app.id,
		source: app.source,
		name: app.name ?? null,
		description: app.description ?? null,
		homepage: app.homepage ?? null,
		icon: null,
		alternates: (app.alternates ?? []).map((v) => ({ source: v.source, id: v.id })),
		tags: [],
		donate: null,
		releaseNotes: null,
		custom: true
	};
}

class Catalog {
	// Replaced whole by each load, never changed in place, so it is not made deeply reactive.
	#file = $state.raw<CuratedFile | null>(null);
	// A load was started and has not failed.
	#loadStarted = false;
	// Every fetch for the store is numbered; an answer older than the one shown is dropped.
	#fetchesIssued = 0;
	#fetchShown = 0;
	// Every read-change-save of the catalog waits for the one before it to have saved and reloaded,
	// so two quick edits never save over each other.
	#editChain: Promise<unknown> = Promise.resolve();

	/** The catalog with the user's own apps laid over it; null until the first load answers. */
	get file(): CuratedFile | null {
		return this.#file;
	}

	/** Loads the catalog once while the program runs; a failed load lets a later call try again. */
	async load(): Promise<void> {
		if (this.#loadStarted) return;
		this.#loadStarted = true;
		try {
			await this.#fetch();
		} catch (error) {
			this.#loadStarted = false;
			console.error('curated load failed', error);
		}
	}

	/** Fetches the catalog again; a failure changes nothing. */
	async reload(): Promise<void> {
		try {
			await this.#fetch();
			this.#loadStarted = true;
		} catch (error) {
			console.error('curated reload failed', error);
		}
	}

	/** A fresh copy of the catalog for an editor to change; the store keeps what it shows. */
	copy(): Promise<CuratedFile> {
		return getCurated();
	}

	/**
	 * Runs one edit of the user's catalog after every earlier one has finished: fetches the catalog
	 * afresh, hands it to `change`, and when that answers a file, saves it and reloads the store.
	 * Answers whether a file was saved; rejects with the failure of any step.
	 */
	edit(change: (file: CuratedFile) => CuratedFile | null | Promise<CuratedFile | null>): Promise<boolean> {
		const run = this.#editChain.then(async () => {
			const next = await change(await getCurated());
			if (!next) return false;
			await saveCurated(next);
			await this.reload();
			return true;
		});
		this.#editChain = run.catch(() => undefined);
		return run;
	}

	/**
	 * "Add to my list": adds the app to the category "uncategorized", and says what happened in a
	 * toast; `name` is the app's display name. While built-in apps are hidden, an app found only
	 * among them is named as such, since the user cannot see it.
	 */
	async addToMyList(app: NewCatalogApp, name: string): Promise<AddResult> {
		const { result, builtIn } = await this.#add(app);
		if (result === 'added') toasts.show(`Added ${name} to your list.`, 'ok');
		else if (result === 'error') toasts.show(`Couldn't add ${name} to your list.`, 'error');
		else if (builtIn && !settings.showCuratedApps) {
			toasts.show(`${name} is in the built-in catalog; turn on Show curated apps to see it.`, 'ok');
		} else toasts.show(`${name} is already in your list.`, 'ok');
		return result;
	}

	/** Moves the app to the end of the target category; answers whether it was moved and saved. */
	async move(source: Source, id: string, categoryId: string): Promise<boolean> {
		const wanted = catalogKey(source, id);
		try {
			return await this.edit((file) => {
				let moved: CuratedApp | undefined;
				for (const category of file.categories) {
					const index = category.apps.findIndex((app) => catalogKey(app.source, app.id) === wanted);
					if (index >= 0) {
						[moved] = category.apps.splice(index, 1);
						break;
					}
				}
				const target = file.categories.find((category) => category.id === categoryId);
				if (!moved || !target) return null;
				target.apps.push(moved);
				return file;
			});
		} catch (error) {
			console.error('move curated app failed', error);
			return false;
		}
	}

	async #fetch(): Promise<void> {
		const ticket = ++this.#fetchesIssued;
		const file = await getCurated();
		if (ticket > this.#fetchShown) {
			this.#fetchShown = ticket;
			this.#file = file;
		}
	}

	async #add(app: NewCatalogApp): Promise<AddOutcome> {
		const outcome: AddOutcome = { result: 'added', builtIn: false };
		try {
			await this.edit((file) => {
				const wanted = new Set(
					[app, ...(app.alternates ?? [])].map((variant) => catalogKey(variant.source, variant.id))
				);
				const holders = file.categories
					.flatMap((category) => category.apps)
					.filter((entry) => [entry, ...(entry.alternates ?? [])].some((v) => wanted.has(catalogKey(v.source, v.id))));
				if (holders.length > 0) {
					outcome.result = 'exists';
					outcome.builtIn = holders.every((entry) => entry.custom !== true);
					return null;
				}
				let target = file.categories.find((category) => category.id === UNCATEGORIZED);
				if (!target) {
					target = { id: UNCATEGORIZED, title: 'Uncategorized', apps: [] };
					file.categories.push(target);
				}
				target.apps.push(customEntry(app));
				return file;
			});
		} catch (error) {
			console.error('add to curated failed', error);
			return { result: 'error', builtIn: false };
		}
		return outcome;
	}
}

export const catalog = new Catalog();
