// The settings page's catalog controls: the custom catalog and the signed catalog update. The
// state belongs to one visit of the page. One custom-catalog change runs at a time, so the page
// never shows a catalog other than the stored one; taking a custom catalog into use drops an
// offer of the official catalog's update, which no longer applies.
import {
	clearCustomCatalog,
	customCatalogInfo,
	pickCatalogFile,
	setCustomCatalog,
	updateCuratedCatalog
} from '$lib/bridge';
import type { CatalogInfo, CatalogUpdate } from '$lib/bridge';
import { catalog } from '$lib/stores/catalog.svelte';

export type CatalogCheckState = 'idle' | 'checking' | 'available' | 'applying';

export interface CatalogDeps {
	info: () => Promise<CatalogInfo | null>;
	set: (source: string, isUrl: boolean) => Promise<CatalogInfo>;
	clear: () => Promise<unknown>;
	pick: () => Promise<string | null>;
	update: (apply: boolean) => Promise<CatalogUpdate>;
	reload: () => Promise<void>;
}

const bridgeDeps: CatalogDeps = {
	info: customCatalogInfo,
	set: setCustomCatalog,
	clear: clearCustomCatalog,
	pick: pickCatalogFile,
	update: updateCuratedCatalog,
	reload: () => catalog.reload()
};

const textOf = (failure: unknown, fallback: string) =>
	typeof failure === 'string' && failure !== '' ? failure : fallback;

export class CatalogControls {
	customCatalog = $state<CatalogInfo | null>(null);
	customCatalogBusy = $state(false);
	customCatalogMessage = $state('');
	catalogUrlText = $state('');
	catalogCheckState = $state<CatalogCheckState>('idle');
	catalogCheckMessage = $state('');
	offeredCatalogVersion = $state(0);
	/** False once the page is left: late answers are dropped. */
	alive = true;

	#deps: CatalogDeps;

	constructor(deps: CatalogDeps = bridgeDeps) {
		this.#deps = deps;
	}

	async loadInfo() {
		try {
			const info = await this.#deps.info();
			if (this.alive) this.customCatalog = info;
		} catch (error) {
			console.warn('custom catalog info failed', error);
		}
	}

	async #reloadStore() {
		try {
			await this.#deps.reload();
		} catch (error) {
			console.warn('catalog reload failed', error);
		}
	}

	async load(source: string, isUrl: boolean) {
		if (this.customCatalogBusy) return;
		this.customCatalogBusy = true;
		this.customCatalogMessage = '';
		try {
			const info = await this.#deps.set(source, isUrl);
			if (!this.alive) return;
			this.customCatalog = info;
			this.catalogUrlText = '';
			if (this.catalogCheckState === 'available') this.catalogCheckState = 'idle';
			await this.#reloadStore();
			this.customCatalogMessage = `Loaded ${info.appCount} apps (catalog v${info.version}).`;
		} catch (failure) {
			this.customCatalogMessage = textOf(failure, 'Could not load that catalog.');
		} finally {
			this.customCatalogBusy = false;
		}
	}

	async chooseFile() {
		if (this.customCatalogBusy) return;
		let path: string | null;
		try {
			path = await this.#deps.pick();
		} catch (failure) {
			this.customCatalogMessage = textOf(failure, 'Could not load that catalog.');
			return;
		}
		if (path) await this.load(path, false);
	}

	/** "Use URL" and Enter in the field: nothing while a load runs or the field is blank. */
	async useUrl() {
		const url = this.catalogUrlText.trim();
		if (url === '' || this.customCatalogBusy) return;
		await this.load(url, true);
	}

	async refresh() {
		const current = this.customCatalog;
		if (current) await this.load(current.source, current.isUrl);
	}

	async remove() {
		if (this.customCatalogBusy) return;
		this.customCatalogBusy = true;
		this.customCatalogMessage = '';
		try {
			await this.#deps.clear();
			if (!this.alive) return;
			this.customCatalog = null;
			await this.#reloadStore();
			this.customCatalogMessage = 'Reverted to the official catalog.';
		} catch (failure) {
			this.customCatalogMessage = textOf(failure, 'Could not remove the custom catalog.');
		} finally {
			this.customCatalogBusy = false;
		}
	}

	async check() {
		if (this.catalogCheckState === 'checking' || this.catalogCheckState === 'applying') return;
		this.catalogCheckState = 'checking';
		this.catalogCheckMessage = '';
		try {
			const answer = await this.#deps.update(false);
			if (answer.available && this.customCatalog === null) {
				this.offeredCatalogVersion = answer.version;
				this.catalogCheckState = 'available';
			} else {
				this.catalogCheckMessage = answer.message;
				this.catalogCheckState = 'idle';
			}
		} catch (failure) {
			this.catalogCheckMessage = textOf(failure, 'Catalog check failed.');
			this.catalogCheckState = 'idle';
		}
	}

	async apply() {
		if (this.catalogCheckState !== 'available') return;
		this.catalogCheckState = 'applying';
		try {
			const answer = await this.#deps.update(true);
			if (answer.updated) await this.#reloadStore();
			this.catalogCheckMessage = answer.message;
		} catch (failure) {
			this.catalogCheckMessage = textOf(failure, 'Catalog update failed.');
		} finally {
			this.catalogCheckState = 'idle';
		}
	}
}
