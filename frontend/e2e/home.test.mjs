// End to end: the home route (Discover, Library, Updates) against `marl --serve` and the
// simulated package managers, with a small catalog of its own.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { settles } from './harness.mjs';
import { EVIL_NAME, endRun, openHome, scanEnded, sharedBrowser, startHome } from './home-fixtures.mjs';

// Generous: the machine running the suite may be busy building, and an operation runs several tools.
const TEST = { timeout: 180_000 };
const OPERATION = { timeout: 90_000 };
const FIRST = { timeout: 60_000 };
const WINGET_INSTALL_7ZIP = [
	'winget',
	'install',
	'--id',
	'7zip.7zip',
	'-e',
	'--silent',
	'--accept-package-agreements',
	'--accept-source-agreements'
];

/** A rail entry's button, found by its label (its count is part of the accessible name). */
const railEntry = (page, label) =>
	page
		.locator('nav.rail button.rail-entry:not([title^="Set up"])')
		.filter({ has: page.locator('.label').getByText(label, { exact: true }) });
const card = (page, name) => page.getByRole('group', { name, exact: true });
const railCount = (page, label) => railEntry(page, label).locator('.count').textContent();
const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent);
const focusedLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));

describe('the home route', () => {
	let marl;
	let page;
	const browser = sharedBrowser(() => endRun(page, marl).finally(() => (page = marl = undefined)));

	it('shows the catalog by category and tag, and keeps the list view across a reload', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		await railEntry(page, 'All apps').getByText('9').waitFor(FIRST);
		for (const [label, count] of [
			['Browsers', '1'],
			['Developer Tools', '3'],
			['Media', '2'],
			['Utilities', '3']
		]) {
			await settles(() => railCount(page, label), count, label);
		}
		await card(page, 'Visual Studio Code').waitFor();
		await railEntry(page, 'Media').click();
		await card(page, 'VLC').waitFor();
		await settles(() => card(page, 'Git').count(), 0, 'one category at a time');
		await railEntry(page, 'All apps').click();

		await page.getByRole('button', { name: 'List view' }).click();
		await page.reload();
		await card(page, 'Git').waitFor();
		await settles(() => page.locator('.cards.list').isVisible(), true, 'the list layout survives the reload');

		await page.getByRole('button', { name: 'Filter by tags' }).click();
		const filter = page.getByRole('dialog', { name: 'Filter apps by tag' });
		await filter.getByRole('button', { name: /privacy/ }).click();
		await filter.getByRole('button', { name: /open source/ }).click();
		await settles(() => railCount(page, 'All apps'), '2');
		await filter.getByRole('button', { name: 'Match any' }).click();
		await settles(() => railCount(page, 'All apps'), '6');
		await page.keyboard.press('Escape');
		await filter.waitFor({ state: 'detached' });
		await settles(() => focusedLabel(page), 'Filter by tags', 'the focus goes back to the trigger');
		await page.getByTitle('Remove open source filter').click();
		await settles(() => railCount(page, 'All apps'), '2');
	});

	it('draws the built-in catalog a page at a time as it scrolls', TEST, async () => {
		marl = await startHome({ catalog: null });
		page = await openHome(browser, marl);
		await railEntry(page, 'All apps').getByText('204').waitFor(FIRST);
		const cards = page.locator('.app-card');
		assert.ok((await cards.count()) < 204, 'not every card is drawn at once');
		// Scrolled to the end again and again until the last page is drawn.
		await settles(async () => {
			await page.locator('.pane-body').evaluate((body) => body.scrollTo(0, body.scrollHeight));
			return cards.count();
		}, 204);

		// A card's tag filters Discover by it alone, and the filtered list starts at its top.
		const tagged = cards.filter({ has: page.getByRole('button', { name: 'free', exact: true }) }).last();
		await tagged.getByRole('button', { name: 'free', exact: true }).click();
		await page.getByTitle('Remove free filter').waitFor();
		await page.waitForFunction(() => document.querySelector('.pane-body')?.scrollTop === 0);
	});

	it('draws a name that looks like markup as text', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		await page.getByText(EVIL_NAME, { exact: true }).first().waitFor(FIRST);
		await page.getByRole('textbox', { name: 'Search apps' }).fill('onerror');
		await page.getByRole('heading', { name: 'From your list' }).waitFor();
		assert.equal(await page.locator('img[src="x"]').count(), 0);
		assert.equal(await page.evaluate(() => window.__p), undefined);
	});

	it('searches the catalog at once and the managers on Enter, then adds and moves a hit', TEST, async () => {
		// The search runs long enough for its progress to be seen on a busy machine.
		marl = await startHome({ control: { winget: { search: { delay: 5 } } } });
		page = await openHome(browser, marl);
		const field = page.getByRole('textbox', { name: 'Search apps' });
		await card(page, 'Firefox').waitFor(FIRST);
		await field.fill('ripgrep');
		await page.getByText('No curated apps match “ripgrep”.').waitFor();
		await field.fill('firefox');
		await page.getByRole('heading', { name: 'From your list' }).waitFor();
		await settles(() => page.locator('nav.rail').count(), 0, 'the rail gives way to the results');
		await field.press('Enter');
		await page.getByRole('button', { name: 'Searching…' }).waitFor();
		await page.getByText('Searching package managers…').waitFor();
		await page.getByRole('heading', { name: 'From package managers' }).waitFor();
		// The winget hit is the catalog's own Firefox; the other managers' group stays.
		const hit = card(page, 'firefox');
		await hit.waitFor();
		assert.equal(await card(page, 'Mozilla Firefox (x64 en-US)').count(), 0);
		await field.press('ArrowDown');
		await settles(() => focusedText(page), 'Firefox', 'ArrowDown moves to the first result');
		await page.keyboard.press('ArrowRight');
		await settles(() => focusedText(page), 'firefox');
		await page.keyboard.press('ArrowRight');
		await settles(() => focusedText(page), 'firefox', 'the last result stays');
		await page.keyboard.press('Control+k');
		await settles(() => focusedLabel(page), 'Search apps');

		await hit.getByRole('button', { name: 'Add to my list' }).click();
		await page.getByText('Added firefox to your list.').waitFor();
		await page.getByRole('button', { name: 'Clear search' }).click();
		await railEntry(page, 'Uncategorized').click();
		await card(page, 'firefox').click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Move to Browsers' }).click();
		await page.getByText('Moved firefox to Browsers.').waitFor();
		await settles(() => railCount(page, 'Browsers'), '2');
		await settles(() => railEntry(page, 'Uncategorized').count(), 0, 'an emptied category is not visible');

		await settles(
			async () => JSON.parse(await page.evaluate(() => localStorage.getItem('marl-recent-searches'))),
			['firefox']
		);
	});

	it('says the managers found nothing only when nothing of theirs is left unshown', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		const field = page.getByRole('textbox', { name: 'Search apps' });
		await card(page, 'Git').waitFor(FIRST);
		// Every manager's Git is the catalog's own card; a tag only the catalog knows finds nothing more.
		for (const [query, note] of [
			['git', 0],
			['open source', 1]
		]) {
			await field.fill(query);
			await field.press('Enter');
			await page.getByRole('heading', { name: 'From your list' }).waitFor();
			// A search's text joins the recent ones once its answer is in.
			await settles(
				async () =>
					JSON.parse((await page.evaluate(() => localStorage.getItem('marl-recent-searches'))) ?? '[]').includes(query),
				true,
				query
			);
			await settles(() => page.getByText('Searching package managers…').count(), 0, query);
			assert.equal(await page.getByRole('heading', { name: 'From package managers' }).count(), 0, query);
			assert.equal(await page.getByText(`No package-manager results for “${query}”.`).count(), note, query);
		}
	});

	it('marks a search hit "In your list" only by the apps Discover shows', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl, { settings: { showCuratedApps: false } });
		const field = page.getByRole('textbox', { name: 'Search apps' });
		await field.waitFor(FIRST);
		await field.fill('firefox');
		await field.press('Enter');
		// The catalog's Firefox is built in and hidden, so the winget hit is not taken for it.
		const hit = card(page, 'Mozilla Firefox (x64 en-US)');
		await hit.waitFor();
		assert.equal(await hit.getByRole('img', { name: 'In your list' }).count(), 0);
		await hit.getByRole('button', { name: 'Add to my list' }).click();
		await page.getByText('is in the built-in catalog; turn on Show curated apps to see it.').waitFor();
	});

	it('lays the search hits in columns of at least 240 px that fill a wide window', TEST, async () => {
		marl = await startHome();
		// Eight winget packages that one search finds, none of them in the catalog.
		const offered = Array.from({ length: 8 }, (_, index) => ({
			id: `Lattice.Tool${index}`,
			name: `Lattice Tool ${index}`,
			version: '1.0.0',
			description: 'A tool for the grid test.'
		}));
		writeFileSync(join(marl.sim, 'catalog.json'), JSON.stringify({ winget: offered }));
		page = await openHome(browser, marl);
		await page.setViewportSize({ width: 1440, height: 900 });
		const field = page.getByRole('textbox', { name: 'Search apps' });
		await field.waitFor(FIRST);
		await field.fill('lattice');
		await field.press('Enter');
		await page.getByRole('heading', { name: 'From package managers' }).waitFor(OPERATION);
		await card(page, 'Lattice Tool 7').waitFor();
		const { width, lefts, widths } = await page.locator('[data-results] .cards').evaluate((list) => {
			const cards = [...list.querySelectorAll(':scope > .app-card')].map((c) => c.getBoundingClientRect());
			return {
				width: list.getBoundingClientRect().width,
				lefts: [...new Set(cards.map((box) => Math.round(box.left)))],
				widths: cards.map((box) => box.width)
			};
		});
		const columns = Math.floor(width / 240);
		assert.ok(width > 1200, `the results take the window's width (${width} px)`);
		assert.equal(lefts.length, columns, `${columns} columns across ${width} px (lefts ${lefts.join(', ')})`);
		assert.ok(
			widths.every((w) => w >= 240 && w * columns >= width - columns * 2),
			`the columns fill the width (${widths.join(', ')} px)`
		);
	});

	it('installs from a card and ends "Installed"', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		const sevenZip = card(page, '7-Zip');
		await sevenZip.waitFor(FIRST);
		await sevenZip.getByRole('button', { name: 'Install', exact: true }).click();
		await sevenZip.getByText('Installed', { exact: true }).waitFor(OPERATION);
		assert.ok(
			marl.calls().some((call) => JSON.stringify(call) === JSON.stringify(WINGET_INSTALL_7ZIP)),
			'the exact install command line reached winget'
		);
	});

	it("says a card's install is queued until its operation starts", TEST, async () => {
		marl = await startHome({ control: { winget: { install: { delay: 4 } } } });
		page = await openHome(browser, marl);
		const [git, vlc] = [card(page, 'Git'), card(page, 'VLC')];
		await git.waitFor(FIRST);
		await git.getByRole('button', { name: 'Install', exact: true }).click();
		await git.getByRole('button', { name: 'Working…' }).waitFor();
		await vlc.getByRole('button', { name: 'Install', exact: true }).click();
		await vlc.getByRole('button', { name: 'Queued' }).waitFor();
		assert.equal(await git.getByRole('button', { name: 'Working…' }).count(), 1, 'the first still runs');
		await vlc.getByRole('button', { name: 'Working…' }).waitFor(OPERATION);
		await vlc.getByText('Installed', { exact: true }).waitFor(OPERATION);
	});

	it('offers neither Install nor Installed until the first full scan can tell', TEST, async () => {
		marl = await startHome({ demo: true, control: { winget: { list: { delay: 4 } } } });
		page = await openHome(browser, marl);
		const sevenZip = card(page, '7-Zip');
		await sevenZip.waitFor(FIRST);
		// The registry's list is in by now (the Library counts it), and the managers' scan still runs.
		await page.getByRole('status').filter({ hasText: 'Scanning installed apps…' }).waitFor();
		await sevenZip.getByText('Checking…').waitFor();
		assert.equal(await sevenZip.getByRole('button', { name: 'Install', exact: true }).count(), 0);
		assert.equal(await sevenZip.getByText('Installed', { exact: true }).count(), 0);
		await sevenZip.getByText('Installed', { exact: true }).waitFor(OPERATION);
		assert.equal(await sevenZip.getByText('Checking…').count(), 0);
	});

	it('answers Escape and "/" on a focused selection checkbox, which is no text field', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		await card(page, 'Git').waitFor(FIRST);
		const selectGit = page.getByRole('checkbox', { name: 'Select Git' });
		const focusedIsCheckbox = () => page.evaluate(() => document.activeElement?.getAttribute('type'));
		await page.getByRole('button', { name: 'Select apps' }).click();
		await selectGit.check();
		await settles(focusedIsCheckbox, 'checkbox');
		await page.keyboard.press('/');
		await settles(() => focusedLabel(page), 'Search apps', '"/" reaches the search');
		assert.equal(await page.getByRole('textbox', { name: 'Search apps' }).inputValue(), '');

		await selectGit.focus();
		await settles(focusedIsCheckbox, 'checkbox');
		await page.getByText('1 selected').waitFor();
		await page.keyboard.press('Escape');
		await page.getByRole('button', { name: 'Select apps' }).waitFor();
		assert.equal(await page.getByText('1 selected').count(), 0, 'Escape ends the selection');
	});

	it('keeps what the cards or the selection bar would cover in reach at the smallest window', TEST, async () => {
		marl = await startHome({ control: { winget: { install: { fail: true } } } });
		page = await openHome(browser, marl);
		await page.setViewportSize({ width: 880, height: 600 });
		await card(page, 'Git').waitFor(FIRST);
		await scanEnded(page);
		const top = (name) => card(page, name).evaluate((element) => element.getBoundingClientRect().top);

		// The selection bar comes without moving the cards.
		await page.getByRole('button', { name: 'Select apps' }).click();
		const before = await top('VLC');
		await page.getByRole('checkbox', { name: 'Select Git' }).check();
		await page.getByText('1 selected').waitFor();
		assert.equal(await top('VLC'), before, 'the card under the pointer stays put');
		for (const name of ['VLC', '7-Zip']) await page.getByRole('checkbox', { name: `Select ${name}` }).check();
		await page.getByRole('button', { name: 'Install 3' }).click();
		await settles(() => page.locator('.op').filter({ hasText: 'Failed' }).count(), 3, 'three failed cards', {
			timeout: OPERATION.timeout
		});

		// Three failed cards, their output open, take about a third of the window.
		const stack = page.locator('.stack');
		const box = await stack.boundingBox();
		assert.ok(box.height <= 600 * 0.34 + 1, `the stack is ${box.height} px tall`);
		// Every row of the pane scrolls clear of it: the last card's Install button among them.
		const pane = page.locator('.pane-body');
		await pane.evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
		const last = page.locator('.pane-body .app-card').last();
		const button = await last.locator('.action-area').boundingBox();
		assert.ok(
			button.y + button.height <= box.y || button.x + button.width <= box.x,
			`the last card's action (${JSON.stringify(button)}) is clear of the stack (${JSON.stringify(box)})`
		);
	});

	it('keeps the rail\'s "Updates" in view at the smallest window', TEST, async () => {
		// The built-in catalog's categories fill more than the rail's height.
		marl = await startHome({ demo: true, catalog: null });
		page = await openHome(browser, marl);
		await page.setViewportSize({ width: 880, height: 600 });
		await railEntry(page, 'Utilities').waitFor(FIRST);
		await scanEnded(page);
		const rail = page.locator('nav.rail');
		assert.ok(await rail.evaluate((element) => element.scrollHeight > element.clientHeight), 'the rail scrolls');
		// With a card selected, the selection bar takes its room too.
		await page.getByRole('button', { name: 'Select apps' }).click();
		await page.locator('.pane-body').getByRole('checkbox').first().check();
		await page.getByText('1 selected').waitFor();
		const updates = page.locator('nav.rail button.rail-entry').filter({ hasText: 'Updates' });
		await updates.waitFor();
		const shown = await updates.evaluate((element) => {
			const rect = element.getBoundingClientRect();
			const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
			return rect.bottom <= window.innerHeight && element.contains(hit);
		});
		assert.ok(shown, 'the Updates entry is in view and uncovered');
	});

	it('installs a selection as one batch with a summary', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		await card(page, 'Git').waitFor(FIRST);
		await page.getByRole('button', { name: 'Select apps' }).click();
		await page.getByRole('checkbox', { name: 'Select Git' }).check();
		await page.getByRole('checkbox', { name: 'Select VLC' }).check();
		await page.getByText('2 selected').waitFor();
		await page.getByRole('button', { name: 'Install 2' }).click();
		await page.getByText('2 apps installed.').waitFor(OPERATION);
		const installs = marl
			.calls()
			.filter((call) => call[0] === 'winget' && call[1] === 'install')
			.map((call) => call[3]);
		assert.deepEqual(installs, ['Git.Git', 'VideoLAN.VLC']);
		await settles(() => page.getByRole('button', { name: 'Select apps' }).count(), 1, 'the batch ends selection mode');
	});

	it('groups the Library, hides apps and uninstalls a batch after one question', TEST, async () => {
		marl = await startHome({ demo: true });
		page = await openHome(browser, marl, { path: '/?view=library' });
		for (const label of ['winget', 'Scoop', 'Chocolatey', 'Games', 'Windows components', 'Other apps']) {
			await railEntry(page, label).waitFor(FIRST);
		}
		await railEntry(page, 'Games').click();
		await card(page, 'Steam').waitFor();
		await railEntry(page, 'Other apps').click();
		const discord = card(page, 'Discord');
		await discord.click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Hide from list' }).click();
		await page.getByRole('button', { name: 'Show hidden (1)' }).waitFor();
		await settles(() => railEntry(page, 'Other apps').count(), 0, 'the emptied group leaves the rail');
		await settles(
			async () => Boolean(await railEntry(page, 'All apps').getAttribute('aria-current')),
			true,
			'"All apps" is selected again'
		);
		await page.getByRole('button', { name: 'Show hidden (1)' }).click();
		await discord.click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Unhide from list' }).waitFor();
		await page.keyboard.press('Escape');

		await railEntry(page, 'Scoop').click();
		await page.getByRole('button', { name: 'Select apps' }).click();
		await page.getByRole('checkbox', { name: 'Select fd' }).check();
		await page.getByRole('checkbox', { name: 'Select jq' }).check();
		await page.getByRole('button', { name: 'Uninstall 2' }).click();
		const question = page.getByRole('dialog', { name: 'Uninstall 2 apps?' });
		await question.getByText('fd').waitFor();
		await question.getByRole('button', { name: 'Uninstall' }).click();
		await page.getByText('2 apps removed.').waitFor(OPERATION);
		const removed = marl.calls().filter((call) => call[0] === 'powershell' && /scoop uninstall/.test(call.at(-1)));
		assert.equal(removed.length, 2);
	});

	it(
		'keeps a running uninstall and an open question with their app when a filter hands its card another',
		TEST,
		async () => {
			// The uninstall stays running, so its button stays busy.
			marl = await startHome({ demo: true, control: { winget: { uninstall: { delay: 120 } } } });
			page = await openHome(browser, marl, { path: '/?view=library' });
			const filter = page.getByRole('textbox', { name: 'Filter apps' });
			const zip = card(page, '7-Zip');
			const vlc = card(page, 'VLC media player');
			await filter.fill('7-Zip');
			await zip.getByRole('button', { name: 'Uninstall' }).click(FIRST);
			await page.getByRole('dialog', { name: 'Remove 7-Zip?' }).getByRole('button', { name: 'Uninstall' }).click();
			await zip.getByRole('button', { name: 'Working…' }).waitFor();
			// The one card drawn now shows VLC: the running uninstall stays with 7-Zip.
			await filter.fill('VLC');
			await vlc.getByRole('button', { name: 'Uninstall' }).waitFor();
			assert.equal(await vlc.getByRole('button', { name: 'Working…' }).count(), 0);
			// A question open on VLC closes when the card is handed back to 7-Zip, which is still busy.
			await vlc.getByRole('button', { name: 'Uninstall' }).click();
			await page.getByRole('dialog', { name: 'Remove VLC media player?' }).waitFor();
			await filter.fill('7-Zip');
			await zip.getByRole('button', { name: 'Working…' }).waitFor();
			assert.equal(await page.getByRole('dialog').count(), 0);
			await filter.fill('VLC');
			await vlc.getByRole('button', { name: 'Uninstall' }).waitFor();
			assert.equal(await page.getByRole('dialog').count(), 0);
		}
	);

	it('ignores and restores an update, and updates everything source by source', { timeout: 300_000 }, async () => {
		// Chocolatey's turn comes last and is slow, with a single update left: the list then counts one.
		marl = await startHome({ demo: true, control: { choco: { upgrade: { delay: 5 } } } });
		page = await openHome(browser, marl, { path: '/?view=library' });
		await railEntry(page, 'Updates').click();
		const ignore = page.getByRole('button', { name: 'Ignore 7-Zip version 24.08' });
		await ignore.waitFor(FIRST);
		await ignore.click();
		await page.getByRole('button', { name: /Ignored updates/ }).click();
		await page.getByRole('button', { name: 'Restore' }).click();
		await ignore.waitFor();

		const everything = page.getByRole('button', { name: /^Update everything · \d+$/ });
		await everything.click();
		const updating = page.getByRole('button', { name: 'Updating…' });
		await updating.waitFor();
		await page.getByRole('status').filter({ hasText: 'Updating git' }).waitFor({ timeout: 240_000 });
		assert.equal(await updating.count(), 1, 'the button says "Updating…" until the last source is done');
		await updating.waitFor({ state: 'detached', timeout: 240_000 });
		const upgrades = marl.calls().flatMap((call) => {
			if (call[0] === 'winget' && call[1] === 'upgrade' && call.includes('--id')) return ['winget'];
			if (call[0] === 'choco' && call[1] === 'upgrade') return ['choco'];
			if (call[0] === 'powershell' && /scoop update '/.test(call.at(-1))) return ['scoop'];
			return [];
		});
		// gitui's manifest left its bucket: Scoop offers no version of it, so there is nothing to run;
		// python is pinned in Chocolatey, which leaves it alone.
		assert.deepEqual(upgrades, ['winget', 'winget', 'winget', 'scoop', 'scoop', 'choco']);
		assert.ok(!marl.calls().some((call) => call[0] === 'powershell' && /scoop update 'gitui'/.test(call.at(-1))));
		assert.ok(!marl.calls().some((call) => call[0] === 'choco' && call[1] === 'upgrade' && call.includes('python')));
	});
});
