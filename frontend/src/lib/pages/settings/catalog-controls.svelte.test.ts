import { describe, expect, it, vi } from 'vitest';
import type { CatalogInfo } from '$lib/bridge';
import { CatalogControls, type CatalogDeps } from './catalog-controls.svelte';

const info = (source: string, version = 3): CatalogInfo => ({ source, isUrl: true, version, appCount: 12 });

function controls(over: Partial<CatalogDeps> = {}) {
	const deps: CatalogDeps = {
		info: vi.fn(async () => null),
		set: vi.fn(async (source: string) => info(source)),
		clear: vi.fn(async () => null),
		pick: vi.fn(async () => null),
		update: vi.fn(async () => ({ updated: false, available: true, version: 9, appCount: 40, message: '' })),
		reload: vi.fn(async () => undefined),
		...over
	};
	return { page: new CatalogControls(deps), deps };
}

describe('CatalogControls', () => {
	it('starts one load at a time: Enter during a load does nothing', async () => {
		let finish!: (value: CatalogInfo) => void;
		const { page, deps } = controls({ set: vi.fn(() => new Promise<CatalogInfo>((done) => (finish = done))) });
		page.catalogUrlText = '  https://example.org/a.json ';
		const first = page.useUrl();
		page.catalogUrlText = 'https://example.org/b.json';
		await page.useUrl();
		expect(deps.set).toHaveBeenCalledTimes(1);
		expect(deps.set).toHaveBeenCalledWith('https://example.org/a.json', true);
		finish(info('https://example.org/a.json'));
		await first;
		expect(page.customCatalog?.source).toBe('https://example.org/a.json');
		expect(page.catalogUrlText).toBe('');
		expect(page.customCatalogMessage).toBe('Loaded 12 apps (catalog v3).');
		expect(deps.reload).toHaveBeenCalledTimes(1);
	});

	it('ignores a blank address and a cancelled pick', async () => {
		const { page, deps } = controls();
		page.catalogUrlText = '   ';
		await page.useUrl();
		await page.chooseFile();
		expect(deps.set).not.toHaveBeenCalled();
		expect(page.customCatalogMessage).toBe('');
	});

	it('drops the official catalog offer once a custom catalog is in use', async () => {
		const { page } = controls();
		await page.check();
		expect(page.catalogCheckState).toBe('available');
		expect(page.offeredCatalogVersion).toBe(9);
		page.catalogUrlText = 'https://example.org/c.json';
		await page.useUrl();
		expect(page.catalogCheckState).toBe('idle');
	});

	it.each([
		['a text failure', 'Bad catalog', 'Bad catalog'],
		['a failure without text', new Error('x'), 'Could not load that catalog.']
	])('shows %s and keeps the catalog in use', async (_name, failure, message) => {
		const { page } = controls({ set: vi.fn(async () => Promise.reject(failure)) });
		page.customCatalog = info('file.json');
		await page.refresh();
		expect(page.customCatalogMessage).toBe(message);
		expect(page.customCatalog?.source).toBe('file.json');
		expect(page.customCatalogBusy).toBe(false);
	});

	it('applies the offered update and reports the check and update failures', async () => {
		const update = vi
			.fn()
			.mockResolvedValueOnce({ updated: false, available: true, version: 9, appCount: 40, message: '' })
			.mockResolvedValueOnce({ updated: true, available: false, version: 9, appCount: 40, message: 'Updated to v9.' })
			.mockRejectedValueOnce(undefined);
		const { page, deps } = controls({ update });
		await page.check();
		await page.apply();
		expect(deps.reload).toHaveBeenCalledTimes(1);
		expect(page.catalogCheckMessage).toBe('Updated to v9.');
		expect(page.catalogCheckState).toBe('idle');
		await page.check();
		expect(page.catalogCheckMessage).toBe('Catalog check failed.');
	});
});
