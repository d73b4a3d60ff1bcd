// The settings page and the pages it opens: Scoop buckets, the changelog, the first-run setup,
// the custom catalog and the SteamGridDB key, against `marl --serve` over the simulated machine.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { openEntry, seedSettings, settles, startBrowser, startMarl } from './harness.mjs';
import { CATALOG, SETTINGS } from './home-fixtures.mjs';

let browser;
const cleanups = [];

before(async () => {
	browser = await startBrowser();
});
after(async () => {
	await browser?.stop();
});
afterEach(async () => {
	while (cleanups.length > 0) await cleanups.pop()();
});

async function marlFor(options = {}) {
	const marl = await startMarl(options);
	cleanups.push(() => marl.stop());
	return marl;
}

async function open(marl, path, settings = SETTINGS) {
	const page = await browser.newPage();
	cleanups.push(() => page.context().close());
	if (settings) await seedSettings(page, settings);
	await openEntry(page, marl);
	if (path !== '/') await page.goto(marl.origin + path);
	return page;
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('marl-settings') ?? 'null'));

describe('Scoop buckets', () => {
	it('adds and removes a bucket through the queue', async () => {
		const marl = await marlFor({ simState: { scoop: { buckets: ['main'], apps: {} } } });
		const page = await open(marl, '/scoop-buckets');
		const row = (name) => page.getByRole('listitem').filter({ has: page.getByText(name, { exact: true }) });

		await row('extras').getByRole('button', { name: 'Add' }).waitFor();
		await settles(() => row('main').getByText('Added', { exact: true }).count(), 1);
		await settles(() => page.getByRole('button', { name: /^Added/ }).innerText(), /1/);

		await row('extras').getByRole('button', { name: 'Add' }).click();
		await row('extras').getByRole('button', { name: 'Remove' }).waitFor();
		assert.ok(marl.calls().some((call) => JSON.stringify(call).includes('bucket add extras')));
		await settles(() => row('extras').getByText('GUI apps - Firefox, VLC, Discord, VS Code…').count(), 1);
		await page.getByText('Add Scoop bucket: extras').first().waitFor();

		await row('extras').getByRole('button', { name: 'Remove' }).click();
		const dialog = page.getByRole('dialog', { name: 'Remove the "extras" bucket?' });
		await dialog.getByRole('button', { name: 'Remove bucket' }).click();
		await row('extras').getByRole('button', { name: 'Add' }).waitFor();
		assert.ok(marl.calls().some((call) => JSON.stringify(call).includes('bucket rm extras')));

		await page.getByRole('button', { name: /^Available/ }).click();
		await settles(() => page.getByRole('heading', { name: 'Available' }).count(), 1);
		await settles(() => row('main').count(), 0);
		assert.deepEqual(page.errors, []);
	});

	it('says so when Scoop is missing, and never asks it for buckets', async () => {
		const marl = await marlFor({ simState: { present: { scoop: false } } });
		const page = await open(marl, '/scoop-buckets');
		await page.getByText("Scoop isn't installed, so it has no buckets to manage.").waitFor();
		assert.ok(!marl.calls().some((call) => JSON.stringify(call).includes('bucket list')));
	});
});

describe('Changelog', () => {
	it('shows every release and each release line with its counts', async () => {
		const marl = await marlFor();
		const page = await open(marl, '/changelog');
		const all = page.getByRole('button', { name: 'All releases 25' });
		await all.waitFor();
		const versions = () => page.locator('article h3').allInnerTexts();
		// How many, the newest and the oldest.
		await settles(async () => {
			const shown = await versions();
			return [shown.length, shown[0], shown.at(-1)];
		}, [25, 'v0.9.1', 'v0.1.0']);
		await page.getByRole('button', { name: '0.6.x 7' }).click();
		await page.getByRole('heading', { name: '0.6.x' }).waitFor();
		await settles(versions, ['v0.6.6', 'v0.6.5', 'v0.6.4', 'v0.6.3', 'v0.6.2', 'v0.6.1', 'v0.6.0']);
		await settles(() => page.locator('time[datetime="2026-07-01"]').count(), 5);
		await page.getByRole('link', { name: 'Back' }).click();
		await page.waitForURL(/\/settings$/);
	});
});

describe('First run', () => {
	it('walks a fresh profile to "Get started"', async () => {
		const marl = await marlFor({
			simState: { present: { winget: true, wingetModule: false, choco: false, scoop: true } }
		});
		const page = await open(marl, '/', null);
		await page.getByText('A quick setup before you start.').waitFor();
		const row = (name) => page.getByRole('region', { name: 'Setup' }).getByRole('group', { name, exact: true });
		await row('Chocolatey').getByRole('button', { name: 'Install' }).waitFor();
		await settles(() => row('Scoop').getByText('available', { exact: true }).count(), 1);

		await page.getByRole('button', { name: 'Dark' }).click();
		await settles(() => page.evaluate(() => document.documentElement.dataset.theme), 'dark');
		await page.getByRole('switch', { name: 'Enable Scoop' }).click();

		await row('Chocolatey').getByRole('button', { name: 'Install' }).click();
		await row('Chocolatey').getByText('available', { exact: true }).waitFor();
		assert.ok(
			marl
				.calls()
				.some(
					(call) => JSON.stringify(call).includes('chocolatey.org') || JSON.stringify(call).includes('DownloadString')
				)
		);

		await page.getByRole('button', { name: 'Get started' }).click();
		await page.getByText('A quick setup before you start.').waitFor({ state: 'detached' });
		await settles(
			async () => {
				const record = await stored(page);
				return { setupComplete: record.setupComplete, themeMode: record.themeMode, scoop: record.managers?.scoop };
			},
			{ setupComplete: true, themeMode: 'dark', scoop: false }
		);
		assert.deepEqual(page.errors, []);
	});
});

describe('Settings', () => {
	it('tells a working winget without its module apart from a missing manager', async () => {
		const MODULE = 'Optional: install the WinGet PowerShell module for faster results';
		const marl = await marlFor({
			simState: { present: { winget: true, wingetModule: false, choco: false, scoop: true } }
		});
		const page = await open(marl, '/');
		const banner = page.getByRole('status').filter({ has: page.getByRole('button', { name: 'Open Sources' }) });
		await banner
			.getByText(`Chocolatey needs setup before you can search or install from it. ${MODULE}`, { exact: true })
			.waitFor();
		assert.equal(await page.getByText('winget needs setup', { exact: false }).count(), 0);

		await banner.getByRole('button', { name: 'Open Sources' }).click();
		const winget = page.getByRole('group', { name: 'winget', exact: true });
		await winget.getByText('available', { exact: true }).waitFor();
		assert.equal(await winget.getByRole('button', { name: 'Install' }).getAttribute('title'), MODULE);
		const choco = page.getByRole('group', { name: 'Chocolatey', exact: true });
		assert.equal(await choco.getByText('available', { exact: true }).count(), 0);
		assert.equal(await choco.getByRole('button', { name: 'Install' }).count(), 1);
		assert.deepEqual(page.errors, []);
	});

	it('raises the attention marks only for a manager that cannot be used', async () => {
		const MODULE = 'Optional: install the WinGet PowerShell module for faster results';
		const setUpEntries = (page) =>
			page.locator('nav.rail button[title^="Set up"]').evaluateAll((entries) => entries.map((e) => e.title));
		const libraryDot = (page) =>
			page.getByRole('button', { name: 'Library' }).locator('[title="A source needs attention"]').count();
		for (const { present, entries, dots } of [
			{ present: { winget: true, wingetModule: false, choco: true, scoop: true }, entries: [], dots: 0 },
			{
				present: { winget: true, wingetModule: false, choco: false, scoop: true },
				entries: ['Set up Chocolatey in Settings'],
				dots: 1
			}
		]) {
			const marl = await marlFor({ simState: { present } });
			const page = await open(marl, '/?view=library');
			const banner = page.getByRole('status').filter({ has: page.getByRole('button', { name: 'Open Sources' }) });
			await banner.getByText(MODULE, { exact: false }).waitFor();
			await banner.getByRole('button', { name: 'Dismiss' }).click();
			await page.locator('nav.rail').getByText('All apps').waitFor();
			assert.deepEqual(await setUpEntries(page), entries, JSON.stringify(present));
			assert.equal(await libraryDot(page), dots, JSON.stringify(present));
			await page.getByRole('button', { name: 'Discover' }).click();
			assert.equal(await libraryDot(page), dots, JSON.stringify(present));
			assert.deepEqual(page.errors, []);
			// One instance runs per user on Windows: the next machine's run may start only once
			// this one has ended.
			await marl.stop();
		}
	});

	it('resets every setting after asking', async () => {
		const marl = await marlFor();
		const page = await open(marl, '/settings', {
			...SETTINGS,
			settingsTab: 'general',
			showOutput: true,
			closeToTray: true,
			themeMode: 'dark'
		});
		await page.getByRole('button', { name: 'Reset all settings' }).click();
		const dialog = page.getByRole('dialog', { name: 'Reset all settings?' });
		await dialog.getByRole('button', { name: 'Cancel' }).click();
		assert.equal((await stored(page)).themeMode, 'dark');
		await page.getByRole('button', { name: 'Reset all settings' }).click();
		await dialog.getByRole('button', { name: 'Reset settings' }).click();
		await page.waitForFunction(() => JSON.parse(localStorage.getItem('marl-settings')).themeMode === 'system');
		const record = await stored(page);
		assert.equal(record.showOutput, false);
		assert.equal(record.closeToTray, false);
		assert.equal(record.setupComplete, true);
		await settles(() => page.getByRole('switch', { name: 'Close to tray instead of quitting' }).isChecked(), false);
	});

	it('takes a custom catalog from a file and from an address, one load at a time', async () => {
		const marl = await marlFor();
		const file = join(marl.folder, 'my-catalog.json');
		writeFileSync(file, JSON.stringify(CATALOG));
		// The catalog's address answers only when the test lets it, so a second load asked for
		// meanwhile would be seen as a second request.
		let requests = 0;
		const held = [];
		const answer = (response) => {
			response.writeHead(200, { 'Content-Type': 'application/json' });
			response.end(JSON.stringify({ ...CATALOG, version: 7 }));
		};
		const server = createServer((request, response) => {
			requests += 1;
			held.push(response);
		});
		const release = () => held.splice(0).forEach(answer);
		cleanups.push(release);
		await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
		cleanups.push(() => new Promise((closed) => server.close(closed)));
		const address = `http://127.0.0.1:${server.address().port}/curated.json`;

		const page = await open(marl, '/settings', { ...SETTINGS, settingsTab: 'sources' });
		const answerDialog = (path) =>
			marl.request('/__marl/dialog', {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(path)
			});
		const apps = CATALOG.categories.reduce((n, c) => n + c.apps.length, 0);

		await answerDialog(null);
		const picked = page.waitForResponse(
			(response) => new URL(response.url()).pathname === '/__marl/invoke/pick_catalog_file'
		);
		await page.getByRole('button', { name: 'Choose file…' }).click();
		assert.equal(await (await picked).json(), null);
		// A cancelled pick says nothing; the frame's busy pill may be showing a scan meanwhile.
		const catalogMessages = page
			.getByRole('status')
			.filter({ hasNotText: /Scanning installed apps…|Checking for updates…/ });
		assert.equal(await catalogMessages.count(), 0);

		await answerDialog(file);
		await page.getByRole('button', { name: 'Choose file…' }).click();
		await page.getByText(`Loaded ${apps} apps (catalog v1).`).waitFor();
		await page.getByText(`v1 · ${apps} apps`).waitFor();
		await settles(() => page.getByRole('button', { name: 'Check for catalog updates' }).count(), 0);
		await page.getByRole('button', { name: 'Remove' }).click();
		await page.getByText('Reverted to the official catalog.').waitFor();

		const field = page.getByRole('textbox', { name: 'Custom catalog address' });
		await field.fill('   ');
		await settles(() => page.getByRole('button', { name: 'Use URL' }).isDisabled(), true);
		await field.press('Enter');
		await field.fill(address);
		await field.press('Enter');
		await field.press('Enter');
		await settles(() => requests, 1, 'the address was asked');
		release();
		await page.getByText(`Loaded ${apps} apps (catalog v7).`).waitFor();
		assert.equal(requests, 1);
		await page.getByText(address).waitFor();
		assert.equal((await marl.invoke('custom_catalog_info')).source, address);
		assert.deepEqual(page.errors, []);
	});

	it('keeps the SteamGridDB key masked, out of marl-settings, across a restart', async () => {
		const key = 'sgdb-test-key-1234567890';
		const first = await startMarl({ keep: true });
		let second;
		cleanups.push(async () => {
			await first.stop();
			if (!second) await startMarl({ folder: first.folder }).then((m) => m.stop());
		});
		let page = await open(first, '/settings', { ...SETTINGS, settingsTab: 'appearance' });
		const field = () => page.getByLabel('SteamGridDB API key');
		await field().fill(`  ${key}  `);
		await field().press('Enter');
		await settles(() => field().getAttribute('type'), 'password');
		await settles(() => first.invoke('get_steamgrid_key'), key);
		assert.ok(!(await page.evaluate(() => localStorage.getItem('marl-settings'))).includes(key));
		await first.stop();

		second = await startMarl({ folder: first.folder });
		cleanups.push(() => second.stop());
		page = await open(second, '/settings', { ...SETTINGS, settingsTab: 'appearance' });
		await page.waitForFunction((text) => document.querySelector('#steamgrid-key')?.value === text, key);
		assert.equal(await field().getAttribute('type'), 'password');
		assert.ok(!(await page.evaluate(() => localStorage.getItem('marl-settings'))).includes(key));
		const text = await page.locator('body').innerText();
		assert.ok(!text.includes(key));
	});
});
