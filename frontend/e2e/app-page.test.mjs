// End to end: the app page and its edit pane, and the catalog editor, against `marl --serve` and
// the simulated package managers, with the small catalog of the home fixtures.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { settles } from './harness.mjs';
import { endRun, openHome, scanEnded, sharedBrowser, startHome } from './home-fixtures.mjs';

// Generous: the machine running the suite may be busy.
const TEST = { timeout: 180_000 };

const pathOf = (page) => {
	const url = new URL(page.url());
	return url.pathname + url.search;
};

async function waitForPath(page, path) {
	await page.waitForURL((url) => url.pathname + url.search === path);
}

describe('the app page', () => {
	let marl;
	let page;
	const browser = sharedBrowser(() => endRun(page, marl).finally(() => (page = marl = undefined)));

	it('opens from a Library row, leaves Escape to open overlays, and goes back with it', TEST, async () => {
		marl = await startHome({ demo: true });
		page = await openHome(browser, marl, { path: '/?view=library' });
		await page.getByRole('group', { name: '7-Zip', exact: true }).getByRole('link', { name: '7-Zip' }).click();
		await waitForPath(page, '/app/winget/7zip.7zip?back=%2F%3Fview%3Dlibrary');
		await page.getByRole('heading', { name: '7-Zip', level: 1 }).waitFor();
		await page.getByText('Installed', { exact: true }).waitFor();
		await page.getByRole('button', { name: 'Update', exact: true }).waitFor();

		// An Escape the uninstall pop-over takes closes only the pop-over.
		await page.getByRole('button', { name: 'Uninstall', exact: true }).click();
		const question = page.getByRole('dialog', { name: 'Remove 7-Zip?' });
		await question.waitFor();
		await page.keyboard.press('Escape');
		await question.waitFor({ state: 'detached' });
		assert.equal(pathOf(page), '/app/winget/7zip.7zip?back=%2F%3Fview%3Dlibrary');

		// So does one the context menu takes.
		await page.getByRole('group', { name: '7-Zip', exact: true }).click({ button: 'right' });
		const menu = page.getByRole('menu', { name: 'App actions' });
		await menu.getByRole('menuitem', { name: 'Copy command' }).waitFor();
		await page.keyboard.press('Escape');
		await menu.waitFor({ state: 'detached' });
		assert.equal(pathOf(page), '/app/winget/7zip.7zip?back=%2F%3Fview%3Dlibrary');

		await page.keyboard.press('Escape');
		await waitForPath(page, '/?view=library');
	});

	it('opens from a search hit and a catalog card, and goes back to where it came from', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		const field = page.getByRole('textbox', { name: 'Search apps' });
		await page.getByRole('group', { name: '7-Zip', exact: true }).getByRole('link').click();
		await waitForPath(page, '/app/winget/7zip.7zip');
		await page.getByRole('heading', { name: '7-Zip', level: 1 }).waitFor();
		await settles(() => page.getByRole('link', { name: 'Back' }).getAttribute('href'), '/');
		await page.getByRole('link', { name: 'Back' }).click();
		await waitForPath(page, '/');

		// A package-manager hit: its page shows what the source says of it.
		await field.fill('ripgrep');
		await field.press('Enter');
		const hits = page.locator('section', { has: page.getByRole('heading', { name: 'From package managers' }) });
		await hits.getByRole('group', { name: 'ripgrep', exact: true }).getByRole('link').click();
		await waitForPath(page, '/app/scoop/ripgrep?back=%2F%3Fq%3Dripgrep');
		await page.getByRole('heading', { name: 'ripgrep', level: 1 }).waitFor();
		await page.getByRole('term').getByText('Latest version', { exact: true }).waitFor();
		await page.getByRole('button', { name: 'Add to my list' }).click();
		await page.getByText('Added ripgrep to your list.').waitFor();

		// Escape returns to the search, which runs again and now finds the hit in the list.
		await page.keyboard.press('Escape');
		await waitForPath(page, '/?q=ripgrep');
		await settles(() => field.inputValue(), 'ripgrep');
		const list = page.locator('section', { has: page.getByRole('heading', { name: 'From your list' }) });
		await list.getByRole('group', { name: 'ripgrep', exact: true }).waitFor();
		// The managers' hit is that card now: nothing of theirs is left to show, and nothing said of it.
		await settles(() => page.getByText('Searching package managers…').count(), 0);
		assert.equal(await page.getByRole('heading', { name: 'From package managers' }).count(), 0);
		assert.equal(await page.getByText('No package-manager results for “ripgrep”.').count(), 0);
	});

	it('opens a registry entry from the Library with its id intact and no command to copy', TEST, async () => {
		marl = await startHome({ demo: true });
		page = await openHome(browser, marl, { path: '/?view=library' });
		// The registry's rows come first; the managers' lists then insert rows above this one.
		await page.getByRole('group', { name: 'Discord', exact: true }).waitFor();
		await scanEnded(page);
		await page.getByRole('group', { name: 'Discord', exact: true }).getByRole('link').click();
		await waitForPath(page, '/app/winget/ARP%5CUser%5CX64%5CDiscord?back=%2F%3Fview%3Dlibrary');
		await page.getByRole('heading', { name: 'Discord', level: 1 }).waitFor();
		await settles(() => page.locator('code').getByText('ARP\\User\\X64\\Discord', { exact: true }).count(), 1);
		await page.getByText('Installed', { exact: true }).waitFor();
		await page.getByRole('group', { name: 'Discord', exact: true }).click({ button: 'right' });
		const menu = page.getByRole('menu', { name: 'App actions' });
		await menu.getByRole('menuitem', { name: 'Copy id' }).waitFor();
		assert.equal(await menu.getByRole('menuitem', { name: 'Copy command' }).count(), 0);
	});

	it('never lets "back" leave the app', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		for (const back of [
			'//evil.example',
			'/%5Cevil.example',
			'/%09/evil.example',
			'https://evil.example/',
			'/..//evil.example'
		]) {
			await page.goto(`${marl.origin}/app/winget/Mozilla.Firefox?back=${back}`);
			await page.getByRole('heading', { name: 'Firefox', level: 1 }).waitFor();
			await settles(() => page.getByRole('link', { name: 'Back' }).getAttribute('href'), '/', back);
			await page.keyboard.press('Escape');
			await waitForPath(page, '/');
			assert.equal(new URL(page.url()).origin, marl.origin, back);
		}
		// The legacy query still leads to the Library, and a good path is followed.
		await page.goto(`${marl.origin}/app/winget/Mozilla.Firefox?back=//evil.example&from=installed`);
		await page.getByRole('link', { name: 'Back' }).click();
		await waitForPath(page, '/?view=library');
		await page.goto(`${marl.origin}/app/winget/Mozilla.Firefox?back=%2Fsettings`);
		await page.getByRole('link', { name: 'Back' }).click();
		await waitForPath(page, '/settings');
	});

	it('shows a Scoop package without a catalog entry and adds it to the list', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl, { path: '/app/scoop/extras%2Ffoo' });
		await page.getByRole('heading', { name: 'extras/foo', level: 1 }).waitFor();
		await page.getByText('No description available.').waitFor();
		assert.equal(await page.getByRole('button', { name: 'Edit this app' }).count(), 0);
		// The source was asked for the id decoded once.
		const asked = marl.calls().filter((call) => call[0] === 'powershell' && /scoop (info|cat)/.test(call.at(-1)));
		assert.ok(
			asked.some((call) => call.at(-1).includes('extras/foo')),
			JSON.stringify(asked)
		);
		assert.ok(!asked.some((call) => call.at(-1).includes('%2F')));

		await page.getByRole('button', { name: 'Add to my list' }).click();
		await page.getByText('Added extras/foo to your list.').waitFor();
		await page.getByRole('button', { name: 'Edit this app' }).waitFor();
		await settles(() => page.getByRole('button', { name: 'Add to my list' }).count(), 0);
		const file = await marl.invoke('get_curated');
		const added = file.categories.find((category) => category.id === 'uncategorized');
		assert.deepEqual(
			added.apps.map((app) => [app.source, app.id]),
			[['scoop', 'extras/foo']]
		);

		// The user's own app can be removed again from its edit pane.
		await page.getByRole('button', { name: 'Edit this app' }).click();
		await page.getByRole('button', { name: 'Remove' }).click();
		const confirm = page.getByRole('dialog', { name: 'Remove from your list?' });
		await confirm.getByText('"extras/foo" will be removed from your Discover list.').waitFor();
		await confirm.getByRole('button', { name: 'Remove' }).click();
		await page.getByRole('button', { name: 'Add to my list' }).waitFor();
	});

	it('edits a built-in app: validation texts, unsaved changes and a save', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl, { path: '/app/winget/VideoLAN.VLC' });
		await page.getByRole('button', { name: 'Edit this app' }).click();
		await page
			.getByText('Built-in app - your changes are kept as a personal override on top of the catalog.')
			.waitFor();
		const name = page.getByLabel('Name', { exact: true });
		await name.waitFor();
		await settles(() => name.evaluate((input) => input === document.activeElement), true, 'the focus is on Name');
		await settles(() => page.getByLabel('Category').getAttribute('title'), 'Built-in apps stay in their category');

		await page.getByRole('button', { name: 'More options' }).click();
		const ids = page.getByLabel('Package id');
		await settles(() => ids.evaluateAll((inputs) => inputs.map((input) => input.value)), ['VideoLAN.VLC', 'vlc']);
		await ids.nth(0).fill(' ');
		await ids.nth(1).fill('');
		await page.getByRole('button', { name: 'Save', exact: true }).click();
		await page.getByText('The app needs at least one source with a package id.').waitFor();

		// Escape with unsaved changes asks; the Escape that answers the question leaves the pane open.
		await page.keyboard.press('Escape');
		const discard = page.getByRole('dialog', { name: 'Discard your changes to this app?' });
		await discard.waitFor();
		await page.keyboard.press('Escape');
		await discard.waitFor({ state: 'detached' });
		await name.waitFor();

		await ids.nth(0).fill('VideoLAN.VLC');
		await ids.nth(1).fill('vlc');
		await name.fill('  VLC media player ');
		await page.getByLabel('Tags (comma-separated)').fill('free, , video ');
		await page.getByRole('button', { name: 'Save', exact: true }).click();
		await page.getByRole('heading', { name: 'VLC media player', level: 1 }).waitFor();
		await settles(() => page.getByRole('button', { name: 'Close edit' }).count(), 0, 'the pane closed');
		const chip = page.getByRole('button', { name: 'video', exact: true });
		await settles(() => chip.getAttribute('title'), 'Filter Discover by "video"');

		const file = await marl.invoke('get_curated');
		const media = file.categories.find((category) => category.id === 'media');
		const vlc = media.apps.find((app) => app.id === 'VideoLAN.VLC');
		assert.equal(vlc.name, 'VLC media player');
		assert.deepEqual(vlc.tags, ['free', 'video']);
		assert.equal(vlc.custom, true);
		assert.equal(media.apps[0], vlc, 'a changed built-in app stays in its place');
	});
});

describe('the catalog editor', () => {
	let marl;
	let page;
	const browser = sharedBrowser(() => endRun(page, marl).finally(() => (page = marl = undefined)));

	const railLink = (label) => page.locator('nav.rail button.rail-link').filter({ hasText: label });
	const save = () => page.getByRole('button', { name: 'Save', exact: true }).click();
	const status = (text) => page.locator('.status').getByText(text, { exact: true }).waitFor();

	it('checks the catalog before saving it, and saves it', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl, { path: '/curated' });
		await railLink('All apps').getByText('9').waitFor();

		// What a save cannot keep is not offered for built-in apps.
		const removeVlc = page.locator('li', { hasText: 'VLC' }).getByRole('button', { name: 'Remove app' });
		await settles(() => removeVlc.isDisabled(), true);
		await settles(() => removeVlc.getAttribute('title'), "Built-in apps can't be removed");

		// The built-in apps bring their category's title and id back on the next load.
		await railLink('Media').click();
		for (const label of ['Category title', 'id (slug)']) {
			const field = page.getByLabel(label);
			assert.equal(await field.isDisabled(), true, label);
			assert.equal(await field.getAttribute('title'), 'Categories with built-in apps keep their title and id', label);
		}

		await page.getByRole('button', { name: 'Add category' }).click();
		const title = page.getByLabel('Category title');
		assert.equal(await title.isDisabled(), false);
		await title.fill(' ');
		await save();
		await status('Every category needs an id and a title.');
		await title.fill('More tools');
		await page.getByLabel('id (slug)').fill(' media ');
		await save();
		await status('Two categories share the id "media".');
		await page.getByLabel('id (slug)').fill('more');

		await page.getByRole('button', { name: 'Add app' }).click();
		await save();
		await status('An app in "More tools" is missing its package id.');
		await page.getByLabel('Package id').fill(' Example.App ');
		await page.getByLabel('Name', { exact: true }).fill('Example');
		await page.getByRole('button', { name: 'Add source' }).click();
		await settles(() => page.getByLabel('Source', { exact: true }).nth(1).inputValue(), 'scoop');
		await page.getByLabel('Source', { exact: true }).nth(1).selectOption('local');
		// A cancelled pick changes nothing; a picked file fills the row.
		const answerDialog = (path) =>
			marl.request('/__marl/dialog', {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(path)
			});
		const localId = page.getByLabel('Package id').nth(1);
		await answerDialog(null);
		const picked = page.waitForResponse(
			(response) => new URL(response.url()).pathname === '/__marl/invoke/pick_installer'
		);
		await page.getByRole('button', { name: 'Browse…' }).click();
		assert.equal(await (await picked).json(), null);
		assert.equal(await localId.inputValue(), '');
		await answerDialog('/tmp/Example Setup.exe');
		await page.getByRole('button', { name: 'Browse…' }).click();
		await settles(() => localId.inputValue(), '/tmp/Example Setup.exe');
		await save();
		await status('Saved. Changes appear on the Discover page.');

		const file = await marl.invoke('get_curated');
		const more = file.categories.find((category) => category.id === 'more');
		assert.equal(more.title, 'More tools');
		assert.deepEqual(
			more.apps.map((app) => [app.source, app.id, app.name, app.alternates]),
			[['winget', 'Example.App', 'Example', [{ source: 'local', id: '/tmp/Example Setup.exe' }]]]
		);
		assert.equal(file.categories.find((category) => category.id === 'media').title, 'Media');
	});

	it('asks before leaving with unsaved changes', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl, { path: '/curated' });
		await page.getByRole('button', { name: 'Add category' }).click();
		await page.getByLabel('Category title').fill('Web browsers');

		const ask = page.getByRole('dialog', { name: 'Discard your changes to the catalog?' });
		await page.getByRole('link', { name: 'Home' }).click();
		await ask.getByRole('button', { name: 'Cancel' }).click();
		await ask.waitFor({ state: 'detached' });
		assert.equal(pathOf(page), '/curated');
		await page.keyboard.press('Control+1');
		await ask.waitFor();
		await page.keyboard.press('Escape');
		await ask.waitFor({ state: 'detached' });
		assert.equal(pathOf(page), '/curated');
		await settles(() => page.getByLabel('Category title').inputValue(), 'Web browsers');

		await page.keyboard.press('Control+2');
		await ask.getByRole('button', { name: 'Discard' }).click();
		await waitForPath(page, '/');
		// Ctrl+2 still opened the Library once the question was answered.
		await page.locator('nav.rail button.rail-entry .label').getByText('Updates', { exact: true }).waitFor();
		const file = await marl.invoke('get_curated');
		assert.equal(file.categories[0].title, 'Browsers', 'nothing was saved');
	});
});
