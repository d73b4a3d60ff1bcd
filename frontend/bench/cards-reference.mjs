// Writes the reference page of scripts/bench-keys (not a test): the program's Library of 2,000
// installed packages as headless Chromium draws it at the native window's size, saved as one
// static page (its markup and its style sheets, without the program's scripts), with a small
// hand-written script in their place: on each input in the filter it hands 24 cards, cloned once
// from the page's first card, the first 24 packages (by name, as the program sorts them) whose
// name or id holds the filter's text: each card's name, description, letter tile and link change
// in place, and cards without a package leave the list. The page's fonts are read from the built
// front-end (build/).
//   node bench/cards-reference.mjs OUT.html      (MARL_BIN picks the program; default out/marl)
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { BUILD_DIR, openEntry, startBrowser, startMarl } from '../e2e/harness.mjs';
import { SETTINGS } from '../e2e/home-fixtures.mjs';
import { WORDS, seedLibrary } from './fixtures.mjs';

// The letter tiles' colours (src/lib/model/tile.ts).
const PALETTE = ['#6750a4', '#7d5260', '#1e88e5', '#43a047', '#fb8c00', '#8e24aa', '#00897b', '#5e35b1'];

const out = process.argv[2];
if (!out) throw new Error('usage: node bench/cards-reference.mjs OUT.html');

const browser = await startBrowser();
const marl = await startMarl();
seedLibrary(marl.sim, 2000);
const page = await browser.newPage();
await page.setViewportSize({ width: 1120, height: 760 });
await page.addInitScript((settings) => localStorage.setItem('marl-settings', JSON.stringify(settings)), SETTINGS);
await openEntry(page, marl);
await page.goto(marl.origin + '/?view=library');
await page.waitForFunction(() => document.querySelectorAll('.app-card').length >= 24, null, { timeout: 60_000 });
await page.waitForTimeout(3000);

const html = await page.evaluate(() => {
	const cards = [...document.querySelectorAll('.app-card')];
	const list = cards[0].parentElement;
	list.setAttribute('data-bench-list', '');
	const names = cards.map((card) => card.querySelector('.name')?.textContent ?? '');
	const css = [...document.styleSheets]
		.map((sheet) => {
			try {
				return [...sheet.cssRules].map((rule) => rule.cssText).join('\n');
			} catch {
				return '';
			}
		})
		.join('\n');
	const copy = document.documentElement.cloneNode(true);
	for (const node of copy.querySelectorAll('script, link, style')) node.remove();
	const input = copy.querySelector('input[aria-label="Filter apps"]');
	input?.setAttribute('autofocus', '');
	const style = document.createElement('style');
	style.textContent = css;
	copy.querySelector('head').append(style);
	return { page: copy.outerHTML, names, shown: cards.length };
});
// The style sheets name their fonts by address, absolute or relative to the sheet.
const assets = pathToFileURL(join(BUILD_DIR, '_app/immutable/assets')).href;
html.page = html.page
	.replaceAll(`${marl.origin}/_app/immutable/assets`, assets)
	.replaceAll('url(./', `url(${assets}/`)
	.replaceAll('url("./', `url("${assets}/`);
await page.context().close();
await marl.stop();
await browser.stop();

// The same names as the program's Library (bench/fixtures.mjs's seedLibrary).
const script = `
const words = ${JSON.stringify(WORDS)};
const packages = [];
for (let i = 0; i < 2000; i += 1) {
	const name = words[i % words.length] + ' ' + words[(i * 7 + 3) % words.length] + ' ' + i;
	const id = 'Bench.' + words[i % words.length] + i;
	packages.push({ name, id, version: i % 10 === 0 ? '1.0' : '2.0' });
}
const collator = new Intl.Collator();
packages.sort((a, b) => collator.compare(a.name, b.name));
for (const pkg of packages) {
	pkg.lowerName = pkg.name.toLowerCase();
	pkg.lowerId = pkg.id.toLowerCase();
}
const palette = ${JSON.stringify(PALETTE)};
const colour = (name) => {
	let hash = 0;
	for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) >>> 0;
	return palette[hash % palette.length];
};
const list = document.querySelector('[data-bench-list]');
const template = list.querySelector('.app-card').cloneNode(true);
// The 24 cards are made once and handed their packages in place, as a careful hand would.
const cards = Array.from({ length: 24 }, () => template.cloneNode(true));
const parts = cards.map((card) => ({
	link: card.querySelector('.name'),
	description: card.querySelector('.desc'),
	tile: card.querySelector('.tile')
}));
const field = document.querySelector('input[aria-label="Filter apps"]');
function show() {
	const text = field.value.trim().toLowerCase();
	let shown = 0;
	for (const pkg of packages) {
		if (shown === 24) break;
		if (text && !pkg.lowerName.includes(text) && !pkg.lowerId.includes(text)) continue;
		const card = cards[shown];
		const { link, description, tile } = parts[shown];
		card.setAttribute('aria-label', pkg.name);
		link.textContent = pkg.name;
		link.setAttribute('href', '/app/winget/' + encodeURIComponent(pkg.id));
		if (description) description.textContent = pkg.id + ' · ' + pkg.version;
		if (tile) {
			tile.textContent = pkg.name[0].toUpperCase();
			tile.style.background = colour(pkg.name);
		}
		if (card.parentNode !== list) list.append(card);
		shown += 1;
	}
	for (const card of cards.slice(shown)) card.remove();
}
// The program's own cards make way for the script's before the first key.
list.replaceChildren();
show();
field.addEventListener('input', show);
`;
const text = `<!doctype html>\n${html.page.replace('</body>', `<script>${script}</script></body>`)}`;
writeFileSync(out, text);
console.log(`cards-reference: ${out} (${html.shown} cards drawn by the program; first ${html.names[0]})`);
