// End to end: data the program does not own (a catalog, browser storage, the address) holding
// repeats or broken text never takes the window down, and a page that still fails shows a way out
// while the frame around it keeps working.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openEntry, settles } from './harness.mjs';
import { SETTINGS, endRun, openHome, sharedBrowser, startHome } from './home-fixtures.mjs';

// Generous: the machine running the suite may be busy.
const TEST = { timeout: 180_000 };
const FAULT = "This page couldn't be shown";

const app = (id, name, tags) => ({ id, source: 'winget', name, description: `${name}.`, homepage: null, tags });

// One app repeats a tag, two categories share an id, and two categories share a title, so the
// "Move to" entries of an app in "uncategorized" repeat a label.
const DAMAGED_CATALOG = {
	version: 1,
	categories: [
		{ id: 'tools', title: 'Tools', apps: [app('Git.Git', 'Git', ['free', 'free', 'cli'])] },
		{ id: 'tools', title: 'More tools', apps: [app('7zip.7zip', '7-Zip', ['free'])] },
		{ id: 'other', title: 'Tools', apps: [app('VideoLAN.VLC', 'VLC', ['free'])] },
		{
			id: 'uncategorized',
			title: 'Uncategorized',
			apps: [{ ...app('Notepad++.Notepad++', 'Notepad++', []), custom: true }]
		}
	]
};

// Seeds once, so a reload keeps what the page stored since.
function seedStorage(pairs) {
	for (const [key, value] of pairs) if (localStorage.getItem(key) === null) localStorage.setItem(key, value);
}

/** A page whose browser storage holds `items` (texts by key) besides the settings, before any script runs. */
async function openSeeded(browser, marl, path, items) {
	const page = await browser.newPage();
	const pairs = Object.entries({ 'marl-settings': JSON.stringify({ ...SETTINGS, refreshOnStartup: false }), ...items });
	await page.addInitScript(seedStorage, pairs);
	await openEntry(page, marl);
	if (path !== '/') await page.goto(marl.origin + path);
	return page;
}

async function assertNoFault(page) {
	assert.equal(await page.getByText(FAULT).count(), 0, 'the page is drawn, not the fault message');
}

describe('damaged data', () => {
	let marl;
	let page;
	const browser = sharedBrowser(() => endRun(page, marl).finally(() => (page = marl = undefined)));

	it('draws a catalog with a repeated tag and categories that share an id or a title', TEST, async () => {
		marl = await startHome({ catalog: DAMAGED_CATALOG });
		page = await openHome(browser, marl);
		const rail = page.getByRole('navigation', { name: 'Categories' });
		await rail.getByRole('button', { name: /^More tools/ }).waitFor();
		await settles(() => rail.getByRole('button', { name: /^Tools/ }).count(), 2);

		const git = page.getByRole('group', { name: 'Git', exact: true });
		await settles(() => git.getByRole('button', { name: 'free', exact: true }).count(), 1, 'a repeated tag shows once');
		await rail.getByRole('button', { name: /^More tools/ }).click();
		await page.getByRole('group', { name: '7-Zip', exact: true }).waitFor();

		// Two "Move to Tools" entries, one per category.
		await rail.getByRole('button', { name: /^Uncategorized/ }).click();
		await page.getByRole('group', { name: 'Notepad++', exact: true }).click({ button: 'right' });
		const menu = page.getByRole('menu');
		await menu.waitFor();
		await settles(() => menu.getByRole('menuitem', { name: 'Move to Tools', exact: true }).count(), 2);
		await page.keyboard.press('Escape');

		await page.getByRole('button', { name: 'Filter by tags' }).click();
		const options = page.getByRole('dialog', { name: 'Filter apps by tag' });
		await options.getByRole('button', { name: /^free/ }).waitFor();
		await settles(
			() =>
				options
					.getByRole('button', { name: /^free/ })
					.textContent()
					.then((text) => text.replace(/\s+/g, '')),
			'free3'
		);
		await page.keyboard.press('Escape');

		await page.goto(`${marl.origin}/?view=library`);
		await page.getByRole('region', { name: 'Library' }).waitFor();
		await page.goto(`${marl.origin}/app/winget/Git.Git`);
		await page.getByRole('heading', { name: 'Git', level: 1 }).waitFor();
		assert.equal(await page.getByRole('button', { name: 'free', exact: true }).count(), 1);
		await page.goto(`${marl.origin}/curated`);
		await page.getByRole('button', { name: 'Git', exact: true }).waitFor();
		await assertNoFault(page);
	});

	it('saves a tag typed twice once, from the edit pane and from the catalog editor', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl, { path: '/app/winget/VideoLAN.VLC' });
		await page.getByRole('button', { name: 'Edit this app' }).click();
		await page.getByLabel('Tags (comma-separated)').fill('free, browser, free');
		await page.getByRole('button', { name: 'Save', exact: true }).click();
		await page.getByRole('button', { name: 'browser', exact: true }).waitFor();
		const tagsOf = async (id) =>
			(await marl.invoke('get_curated')).categories
				.flatMap((category) => category.apps)
				.find((entry) => entry.id === id).tags;
		assert.deepEqual(await tagsOf('VideoLAN.VLC'), ['free', 'browser']);

		await page.goto(`${marl.origin}/curated`);
		await page.getByRole('button', { name: 'Git', exact: true }).click();
		const tags = page.getByLabel('Tags (comma-separated)');
		await tags.fill('cli, free, cli');
		await tags.blur();
		await page.getByRole('button', { name: 'Save', exact: true }).click();
		await page.locator('.status').getByText('Saved. Changes appear on the Discover page.', { exact: true }).waitFor();
		assert.deepEqual(await tagsOf('Git.Git'), ['cli', 'free']);

		await page.goto(`${marl.origin}/`);
		await page.getByRole('group', { name: 'VLC', exact: true }).waitFor();
		await assertNoFault(page);
	});

	it('shows an activity log whose entries lack an id or share one, and clears it', TEST, async () => {
		const now = Date.now();
		const log = [
			{ action: 'install', name: 'First', source: 'winget', ok: true, at: now - 1000 },
			{ action: 'install', name: 'Second', source: 'winget', ok: true, at: now - 2000 },
			{ action: 'update', name: 'Third', source: 'scoop', ok: true, id: 'same', at: now - 3000 },
			{ action: 'uninstall', name: 'Fourth', source: 'choco', ok: false, id: 'same', at: now - 4000 },
			{ action: 'install', name: 'Fifth', ok: true, id: 7, at: now - 5000 }
		];
		marl = await startHome();
		page = await openSeeded(browser, marl, '/settings', { 'marl-activity': JSON.stringify(log) });
		await page.getByRole('button', { name: 'About', exact: true }).click();
		await page.getByText('Fifth').waitFor();
		const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('marl-activity')));
		const ids = stored.map((entry) => entry.id);
		assert.equal(ids.length, 5);
		assert.equal(new Set(ids).size, 5, 'every entry has its own id');
		assert.ok(ids.every((id) => typeof id === 'string'));
		assert.equal(ids[2], 'same', 'the first holder of an id keeps it');

		await page.goto(`${marl.origin}/activity`);
		const main = page.getByRole('region', { name: 'All activity' });
		await main.getByText('Fifth').waitFor();
		await settles(() => main.getByRole('listitem').count(), 5);
		await page.getByRole('button', { name: 'Clear activity' }).click();
		await page.getByText('No activity yet. Completed operations will appear here.').waitFor();
		await assertNoFault(page);
	});

	it('offers each stored recent search once', TEST, async () => {
		marl = await startHome();
		const recent = ['git', 'git', 'Git', 'vlc', 'git'];
		page = await openSeeded(browser, marl, '/', { 'marl-recent-searches': JSON.stringify(recent) });
		await page.getByRole('group', { name: 'Git', exact: true }).waitFor();
		await page.getByLabel('Search apps').focus();
		const row = page.locator('.recent');
		await row.getByRole('button', { name: 'vlc' }).waitFor();
		await settles(() => row.getByRole('button').allTextContents(), ['git', 'vlc']);
		await assertNoFault(page);
	});

	it('draws the Library and its updates from cached lists that hold one package twice', TEST, async () => {
		const pkg = {
			id: 'Acme.Twice',
			name: 'Twice',
			source: 'winget',
			version: '1.0',
			availableVersion: '1.1',
			publisher: null,
			installLocation: null,
			homepage: null,
			description: null,
			installed: true
		};
		const list = JSON.stringify([pkg, pkg]);
		// Without a refresh at start-up the Library draws the cached lists as they are.
		marl = await startHome();
		page = await openSeeded(browser, marl, '/?view=library', {
			'marl-installed-cache': list,
			'marl-updates-cache': list
		});
		await page.getByRole('region', { name: 'Library' }).waitFor();
		await page
			.getByRole('navigation', { name: 'Library groups' })
			.getByRole('button', { name: /^Updates/ })
			.click();
		await page.getByRole('button', { name: 'Ignore Twice version 1.1' }).first().waitFor();
		await assertNoFault(page);
	});

	for (const [path, id] of [
		['/app/winget/%E0%A4%A', '%E0%A4%A'],
		['/app/choco/bad%', 'bad%'],
		['/app/scoop/%ZZ%20x', '%ZZ%20x']
	]) {
		it(`opens ${path}, whose percent sequences do not decode, with the id as written`, TEST, async () => {
			marl = await startHome();
			page = await openHome(browser, marl, { path });
			await page.getByRole('heading', { name: id, level: 1 }).waitFor();
			await page.getByRole('button', { name: 'Add to my list' }).waitFor();
			await assertNoFault(page);
		});
	}
});

describe('a page that fails to draw', () => {
	let marl;
	let page;
	const browser = sharedBrowser(() => endRun(page, marl).finally(() => (page = marl = undefined)));

	// A fault no data check foresaw: the activity page's time stamps cannot be written.
	const breakTimeStamps = () => {
		Date.prototype.toISOString = () => {
			throw new RangeError('Invalid time value');
		};
	};

	it('shows a way out under a working title bar, and "Clear activity" on /activity', TEST, async () => {
		marl = await startHome();
		const log = [{ action: 'install', name: 'Editor', source: 'winget', ok: true, id: 'a', at: Date.now() }];
		page = await openSeeded(browser, marl, '/', { 'marl-activity': JSON.stringify(log) });
		await page.getByRole('group', { name: 'Git', exact: true }).waitFor();
		await page.addInitScript(breakTimeStamps);
		await page.goto(`${marl.origin}/activity`);

		const fault = page.getByRole('alert');
		await fault.getByText(FAULT).waitFor();
		assert.equal(await page.getByText('Startup error').count(), 0, 'the start-up overlay stays away');
		await settles(() => fault.getByRole('link', { name: 'Discover' }).getAttribute('href'), '/');
		await settles(() => fault.getByRole('link', { name: 'Settings' }).getAttribute('href'), '/settings');

		await page.getByRole('button', { name: 'Minimize' }).click();
		await page.waitForFunction(
			async (token) =>
				(await (await fetch('/__marl/state', { headers: { 'X-Marl-Token': token } })).json()).window.minimized === true,
			marl.token,
			{ timeout: 30_000 }
		);

		await fault.getByRole('button', { name: 'Clear activity' }).click();
		await page.getByText('No activity yet. Completed operations will appear here.').waitFor();
		await settles(() => page.evaluate(() => localStorage.getItem('marl-activity')), '[]');
		await assertNoFault(page);
	});

	it('draws the next page after a link of the message', TEST, async () => {
		marl = await startHome();
		const log = [{ action: 'install', name: 'Editor', source: 'winget', ok: true, id: 'a', at: Date.now() }];
		page = await openSeeded(browser, marl, '/', { 'marl-activity': JSON.stringify(log) });
		await page.getByRole('group', { name: 'Git', exact: true }).waitFor();
		await page.addInitScript(breakTimeStamps);
		await page.goto(`${marl.origin}/activity`);
		await page.getByRole('alert').getByRole('link', { name: 'Discover' }).click();
		await page.getByRole('group', { name: 'Git', exact: true }).waitFor();
		await assertNoFault(page);
	});
});
