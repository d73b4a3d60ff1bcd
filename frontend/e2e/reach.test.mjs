// End to end: what the home route draws over or next to its cards stays where a mouse can reach
// it (the install menu, the uninstall question, the rows under the operation cards and the busy
// pill) and the cards keep their shape (a busy split button, the search results' columns).
// Clicks here go to the control's point on the page, as a user's would, so anything drawn over
// it, or a pane that clips it, takes the click instead.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { endRun, openHome, scanEnded, sharedBrowser, startHome } from './home-fixtures.mjs';

const TEST = { timeout: 90_000 };
const FIRST = { timeout: 60_000 };
const card = (page, name) => page.getByRole('group', { name, exact: true });

/**
 * The middle of the control, scrolled into view, once the page stopped moving it (two painted
 * frames alike), and what the page shows there when that is not the control itself.
 */
async function coveredBy(locator) {
	await locator.scrollIntoViewIfNeeded();
	return locator.evaluate(async (element) => {
		const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
		const key = (rect) => [rect.x, rect.y, rect.width, rect.height].join();
		let rect = element.getBoundingClientRect();
		for (;;) {
			await frame();
			const next = element.getBoundingClientRect();
			if (key(next) === key(rect)) break;
			rect = next;
		}
		const point = { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
		const top = document.elementFromPoint(point.x, point.y);
		return {
			point,
			other: element.contains(top) ? null : (top?.outerHTML.slice(0, 120) ?? 'nothing (outside the window)')
		};
	});
}

/** A mouse click at the control's middle, after checking that nothing else is drawn there. */
async function mouseClick(page, locator, what) {
	const { point, other } = await coveredBy(locator);
	assert.equal(other, null, `${what} can be clicked at its point`);
	await page.mouse.click(point.x, point.y);
}

/**
 * The home route once its start-up stopped moving things: the managers' set-up banner (the
 * simulated winget lacks its optional module) shown and dismissed, and, unless `scanning` is expected to
 * go on, the installed-apps scan ended.
 */
async function openSettled(browser, marl, options = {}, { scanning = false } = {}) {
	const page = await openHome(browser, marl, options);
	const banner = page.getByRole('status').filter({ has: page.getByRole('button', { name: 'Open Sources' }) });
	await banner.waitFor(FIRST);
	await banner.getByRole('button', { name: 'Dismiss' }).click();
	await banner.waitFor({ state: 'detached' });
	if (!scanning) await scanEnded(page);
	return page;
}

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe('controls a mouse can reach', () => {
	let marl;
	let page;
	const browser = sharedBrowser(() => endRun(page, marl).finally(() => (page = marl = undefined)));

	it('installs the source picked from the split menu with the mouse, in the grid and in the list', TEST, async () => {
		marl = await startHome();
		page = await openSettled(browser, marl);
		const cases = [
			{
				layout: 'Grid view',
				app: 'Git',
				item: 'Install with Scoop',
				call: (c) => c[0] === 'powershell' && /scoop install 'git'/.test(c.at(-1))
			},
			{
				layout: 'List view',
				app: 'VLC',
				item: 'Install with Chocolatey',
				call: (c) => c[0] === 'choco' && c[1] === 'install' && c[2] === 'vlc'
			}
		];
		for (const { layout, app, item, call } of cases) {
			await page.getByRole('button', { name: layout }).click();
			const row = card(page, app);
			await row.waitFor(FIRST);
			await mouseClick(page, row.getByRole('button', { name: 'Choose source' }), `${app}'s caret`);
			await mouseClick(page, page.getByRole('menuitem', { name: item }), `"${item}" (${layout})`);
			await row.getByText('Installed', { exact: true }).waitFor({ timeout: 30_000 });
			assert.ok(marl.calls().some(call), `${item} ran`);
			// Its operation card goes, so the next menu is not drawn under it.
			await page
				.getByRole('region', { name: `Install ${app}` })
				.getByRole('button', { name: 'Dismiss' })
				.click();
		}
	});

	it('opens the split menu of a row at the bottom of the pane above its button', TEST, async () => {
		marl = await startHome();
		page = await openSettled(browser, marl, { settings: { discoverView: 'list' } });
		await page.setViewportSize({ width: 1000, height: 600 });
		const row = card(page, 'VLC');
		await row.waitFor(FIRST);
		await row.evaluate((element) => element.scrollIntoView({ block: 'end' }));
		await mouseClick(page, row.getByRole('button', { name: 'Choose source' }), "VLC's caret");
		const menu = page.getByRole('menu', { name: 'Choose source' });
		await menu.getByRole('menuitem').nth(1).waitFor();
		// Read where the menu is without scrolling anything: a user sees it there.
		const { menuBox, paneBottom } = await menu.evaluate((element) => ({
			menuBox: element.getBoundingClientRect().toJSON(),
			paneBottom: element.closest('.pane-body').getBoundingClientRect().bottom
		}));
		assert.ok(
			menuBox.y >= 0 && menuBox.y + menuBox.height <= paneBottom,
			`the menu fits the pane: ${JSON.stringify(menuBox)}, pane ends at ${paneBottom}`
		);
		await mouseClick(page, menu.getByRole('menuitem').last(), 'the last menu item');
		await row.getByText('Installed', { exact: true }).waitFor({ timeout: 30_000 });
	});

	it("confirms the first Library row's uninstall with the mouse", TEST, async () => {
		marl = await startHome({ demo: true });
		page = await openSettled(browser, marl, { path: '/?view=library', settings: { discoverView: 'list' } });
		const first = page.locator('.pane-body .app-card').first();
		const trigger = first.getByRole('button', { name: 'Uninstall', exact: true });
		await trigger.waitFor(FIRST);
		const name = await first.getAttribute('aria-label');
		await mouseClick(page, trigger, "the first row's Uninstall");
		const question = page.getByRole('dialog', { name: `Remove ${name}?` });
		await mouseClick(page, question.getByRole('button', { name: 'Uninstall' }), 'the question\'s "Uninstall"');
		await card(page, name).waitFor({ state: 'detached', timeout: 30_000 });
	});

	it('lets the last rows scroll clear of the operation cards', TEST, async () => {
		marl = await startHome();
		page = await openSettled(browser, marl, { settings: { discoverView: 'list' } });
		await page.setViewportSize({ width: 1000, height: 560 });
		const rows = page.locator('.pane-body .app-card');
		const sevenZip = card(page, '7-Zip');
		await sevenZip.waitFor(FIRST);
		await sevenZip.getByRole('button', { name: 'Install', exact: true }).click();
		await sevenZip.getByText('Installed', { exact: true }).waitFor({ timeout: 30_000 });
		await page.getByRole('region', { name: 'Install 7-Zip' }).waitFor();
		await page.locator('.pane-body').evaluate((pane) => (pane.scrollTop = pane.scrollHeight));
		const last = rows.last();
		const name = await last.getAttribute('aria-label');
		await mouseClick(page, last.getByRole('button', { name: 'Install', exact: true }), "the last row's Install");
		await page.getByRole('region', { name: `Install ${name}` }).waitFor();
	});

	it("keeps the rail's Updates entry clear of the busy pill", TEST, async () => {
		// The installed-apps scan stays running, so the pill stays up.
		marl = await startHome({ demo: true, control: { winget: { list: { delay: 120 } } } });
		page = await openSettled(browser, marl, { path: '/?view=library' }, { scanning: true });
		await page.setViewportSize({ width: 1000, height: 560 });
		await page.getByRole('status').filter({ hasText: 'Scanning installed apps…' }).waitFor(FIRST);
		const updates = page.locator('nav.rail button.rail-entry').filter({ hasText: 'Updates' });
		await page.locator('nav.rail').evaluate((rail) => (rail.scrollTop = rail.scrollHeight));
		await mouseClick(page, updates, 'the Updates entry');
		await page.locator('nav.rail button.rail-entry[aria-current="true"]').filter({ hasText: 'Updates' }).waitFor();
	});

	it('keeps a busy split button off the source badges of a narrow card', TEST, async () => {
		// The install stays running, so the button stays busy.
		marl = await startHome({ control: { winget: { install: { delay: 120 } } } });
		page = await openSettled(browser, marl);
		// Three columns of the narrowest width the grid allows.
		await page.setViewportSize({ width: 190 + 3 * 240 + 12, height: 760 });
		const git = card(page, 'Git');
		await git.waitFor(FIRST);
		await git.getByRole('button', { name: 'Install', exact: true }).click();
		const working = git.getByRole('button', { name: 'Working…' });
		await working.waitFor();
		// One reading of the card, so nothing moves between the measurements.
		const {
			card: box,
			split,
			badges
		} = await git.evaluate((element) => {
			const rect = (node) => node.getBoundingClientRect().toJSON();
			return {
				card: rect(element),
				split: rect(element.querySelector('.split')),
				badges: [...element.querySelectorAll('.badge')].map(rect)
			};
		});
		assert.ok(split.x >= box.x && split.right <= box.right, 'the button stays inside its card');
		for (const badge of badges) {
			assert.ok(
				!overlaps(split, badge),
				`"Working…" (${JSON.stringify(split)}) keeps off the badge ${JSON.stringify(badge)}`
			);
		}
	});

	it('lays the search results out in columns that fill a wide window', TEST, async () => {
		marl = await startHome();
		page = await openSettled(browser, marl);
		await page.setViewportSize({ width: 1440, height: 900 });
		await card(page, 'Git').waitFor(FIRST);
		await page.getByRole('textbox', { name: 'Search apps' }).fill('a');
		await page.keyboard.press('Enter');
		await page.getByRole('heading', { name: 'From package managers' }).waitFor({ timeout: 30_000 });
		for (const list of await page.locator('[data-results] .cards').all()) {
			const widths = await list
				.locator(':scope > .app-card')
				.evaluateAll((cards) => cards.map((c) => c.getBoundingClientRect().width));
			const box = await list.boundingBox();
			const columns = Math.floor((box.width + 1) / 240);
			assert.ok(widths.length >= columns, 'enough results to fill a row');
			for (const width of widths) {
				assert.ok(
					width >= 240 && width < 240 * (1 + 1 / columns) + 1,
					`a card ${width} px wide in a ${box.width} px list`
				);
			}
		}
	});
});
