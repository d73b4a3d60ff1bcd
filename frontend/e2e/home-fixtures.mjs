// The home route's end-to-end fixtures: a small catalog stored as the user's custom catalog (so
// the user's own additions are laid over it), a simulated machine, and a page with its settings
// seeded as after the first-run setup.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, afterEach, before } from 'node:test';
import { ROOT, openEntry, startBrowser, startMarl } from './harness.mjs';

export const EVIL_NAME = '<img src=x onerror=window.__p=1>';

const app = (id, name, tags, extra = {}) => ({
	id,
	source: 'winget',
	name,
	description: `${name} for the tests.`,
	homepage: 'https://example.org/',
	tags,
	...extra
});

/** Ten apps in three categories; the sim's managers offer every main package. */
export const CATALOG = {
	version: 1,
	categories: [
		{
			id: 'browsers',
			title: 'Browsers',
			apps: [app('Mozilla.Firefox', 'Firefox', ['free', 'open source', 'privacy'])]
		},
		{
			id: 'dev',
			title: 'Developer Tools',
			apps: [
				app('Git.Git', 'Git', ['free', 'open source'], {
					alternates: [
						{ source: 'choco', id: 'git' },
						{ source: 'scoop', id: 'git' }
					]
				}),
				app('Microsoft.VisualStudioCode', 'Visual Studio Code', ['free']),
				app('Notepad++.Notepad++', 'Notepad++', ['free', 'open source'])
			]
		},
		{
			id: 'media',
			title: 'Media',
			apps: [
				app('VideoLAN.VLC', 'VLC', ['free', 'open source', 'privacy'], {
					alternates: [{ source: 'choco', id: 'vlc' }],
					releaseNotes: 'https://example.org/vlc/notes'
				}),
				app('NetEase.CloudMusic', 'Cloud Music', ['freemium'])
			]
		},
		{
			id: 'utilities',
			title: 'Utilities',
			apps: [
				app('7zip.7zip', '7-Zip', ['free', 'open source']),
				app('Microsoft.PowerToys', 'PowerToys', ['free', 'open source']),
				app('Evil.Name', EVIL_NAME, ['free'])
			]
		}
	]
};

/** The settings of a user who finished the first-run setup. */
export const SETTINGS = { setupComplete: true, warnChocoAdmin: false, askCloseToTray: false };

/**
 * Starts `marl --serve` with the catalog as the stored custom catalog.
 * @param {{ demo?: boolean, control?: object, catalog?: object | null }} [options] `demo` seeds the sim's
 *   demo machine; `catalog: null` leaves the built-in catalog in place.
 */
export async function startHome(options = {}) {
	const marl = await startMarl();
	const folder = dirname(marl.sim);
	if (options.catalog !== null) {
		const roaming = join(folder, 'config', 'marl');
		mkdirSync(roaming, { recursive: true });
		const custom = { source: '/tests/catalog.json', isUrl: false, catalog: options.catalog ?? CATALOG };
		writeFileSync(join(roaming, 'custom-catalog.json'), JSON.stringify(custom));
	}
	if (options.demo) {
		execFileSync(join(ROOT, 'sim/seed-demo'), [marl.sim], { env: { ...process.env, MARL_SIM_DIR: marl.sim } });
		// What the tests look for is what the page does, not the seeding's own calls.
		writeFileSync(join(marl.sim, 'calls.log'), '');
		await marl.syncRegistry();
	}
	if (options.control) writeFileSync(join(marl.sim, 'control.json'), JSON.stringify(options.control));
	return Object.assign(marl, {
		/** The command lines the simulated managers received, one array each. */
		calls() {
			const log = join(marl.sim, 'calls.log');
			if (!existsSync(log)) return [];
			return readFileSync(log, 'utf8')
				.split('\n')
				.filter(Boolean)
				.map((line) => JSON.parse(line));
		}
	});
}

/**
 * A page on `path` with the settings seeded once (a reload keeps what the page stored since).
 * @param {{ newPage(): Promise<import('playwright-core').Page> }} browser
 */
export async function openHome(browser, marl, { path = '/', settings = {} } = {}) {
	const page = await browser.newPage();
	await page.addInitScript(
		(seed) => {
			if (!localStorage.getItem('marl-settings')) localStorage.setItem('marl-settings', JSON.stringify(seed));
		},
		{ ...SETTINGS, ...settings }
	);
	await openEntry(page, marl);
	if (path !== '/') await page.goto(marl.origin + path);
	return page;
}

/** Waits until the home route's installed-apps scan has shown its end (or never needed one). */
export async function scanEnded(page) {
	await page
		.getByRole('status')
		.filter({ hasText: 'Scanning installed apps…' })
		.waitFor({ state: 'detached', timeout: 60_000 });
}

/**
 * Ends a test's run: its page, which must have raised no errors, is closed, then its program is
 * stopped (both even when the check fails).
 */
export async function endRun(page, marl) {
	try {
		if (page) assert.deepEqual(page.errors, [], 'the page raised no errors');
	} finally {
		await page?.context().close();
		await marl?.stop();
	}
}

/**
 * The hooks of a `describe` whose cases share one browser: it starts before the first case and
 * stops after the last, and `endCase` (which ends the case's page and program) runs after each
 * case. Returns the browser for `openHome`, usable once the cases run.
 * @param {() => Promise<void>} endCase
 */
export function sharedBrowser(endCase) {
	let browser;
	before(async () => {
		browser = await startBrowser();
	});
	after(async () => {
		await browser?.stop();
	});
	afterEach(endCase);
	return { newPage: () => browser.newPage() };
}
