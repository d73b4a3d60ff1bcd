import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { contrastRatio, DARK_TEXT, LIGHT_TEXT, luminance, mix, TEXT_BACKGROUNDS, textOn, textShade } from './contrast';
import { themeAttributes } from '$lib/model/theme';

describe('relative luminance and contrast', () => {
	it.each([
		['#000000', '#ffffff', 0, 21],
		['#ffffff', '#ffffff', 1, 1],
		['#777777', '#ffffff', 0.1845, 4.48],
		['#059669', '#ffffff', 0.2286, 3.77]
	])('%s on %s', (colour, other, lum, ratio) => {
		expect(luminance(colour)).toBeCloseTo(lum, 3);
		expect(contrastRatio(colour, other)).toBeCloseTo(ratio, 1);
		expect(contrastRatio(other, colour)).toBeCloseTo(ratio, 1);
	});

	it('reads only "#rrggbb"', () => {
		for (const text of ['', 'red', '#fff', '#12345g', 'url(x)']) {
			expect(luminance(text)).toBeNull();
			expect(textOn(text)).toBeNull();
			expect(mix(text, '#000000', 0.5)).toBeNull();
		}
	});
});

// The accent tokens of the style sheet as the cascade gives them on the root element: the root
// rule, the dark theme's, the accent's and the dark accent's, in that order.
const sheet = readFileSync(new URL('../../app.css', import.meta.url), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
const rules = [...sheet.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map(([, selector, body]) => ({
	selector: selector.trim(),
	values: Object.fromEntries(
		[...body.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map(([, name, value]) => [name, value.trim()])
	)
}));

function tokens(theme: 'light' | 'dark', accent: string): Record<string, string> {
	const selectors = [':root', ...(theme === 'dark' ? ["[data-theme='dark']"] : []), `[data-accent='${accent}']`];
	if (theme === 'dark') selectors.push(`[data-theme='dark'][data-accent='${accent}']`);
	return Object.assign(
		{},
		...selectors.flatMap((selector) => rules.filter((rule) => rule.selector === selector).map((rule) => rule.values))
	);
}

const AA_TEXT = 4.5;

describe('text on the accents', () => {
	const cases = ['purple', 'blue', 'green', 'pink', 'orange', 'teal'].flatMap((accent) =>
		(['light', 'dark'] as const).map((theme) => ({ accent, theme }))
	);
	it.each(cases)(
		'$accent, $theme: the better of white and near-black, 4.5:1 or more, also hovered',
		({ accent, theme }) => {
			const t = tokens(theme, accent);
			expect(t['--accent']).toMatch(/^#[0-9a-f]{6}$/);
			expect(t['--accent-hover']).toMatch(/^#[0-9a-f]{6}$/);
			expect(t['--accent-contrast']).toBe(textOn(t['--accent']));
			expect(t['--accent-hover-contrast']).toBe(textOn(t['--accent-hover']));
			expect(contrastRatio(t['--accent-contrast'], t['--accent'])).toBeGreaterThanOrEqual(AA_TEXT);
			expect(contrastRatio(t['--accent-hover-contrast'], t['--accent-hover'])).toBeGreaterThanOrEqual(AA_TEXT);
		}
	);

	it.each([
		['#ff0000', DARK_TEXT],
		['#1e3a8a', LIGHT_TEXT],
		['#fde047', DARK_TEXT],
		['#4b5563', LIGHT_TEXT]
	])('custom %s takes %s', (colour, text) => {
		expect(textOn(colour)).toBe(text);
		expect(contrastRatio(textOn(colour)!, colour)).toBeGreaterThanOrEqual(AA_TEXT);
	});

	it('mixes as the style sheet does for a custom accent hovered', () => {
		expect(mix('#ff0000', '#000000', 0.82)).toBe('#d10000');
		expect(mix('#ff0000', '#ffffff', 0.84)).toBe('#ff2929');
	});
});

describe('coloured text on the page', () => {
	const THEMES = ['light', 'dark'] as const;
	const ACCENTS = ['purple', 'blue', 'green', 'pink', 'orange', 'teal', 'aurora'];
	const meets = (text: string, theme: 'light' | 'dark') =>
		TEXT_BACKGROUNDS[theme].map((background) => contrastRatio(text, background) ?? 0);

	it.each(THEMES)("%s: the backgrounds a shade is chosen against are the sheet's", (theme) => {
		const t = tokens(theme, 'purple');
		expect(new Set(TEXT_BACKGROUNDS[theme])).toEqual(
			new Set(['--bg', '--surface', '--surface-2', '--surface-hover'].map((name) => t[name]))
		);
	});

	it.each(ACCENTS.flatMap((accent) => THEMES.map((theme) => ({ accent, theme }))))(
		"$accent, $theme: the text shade is the accent's own, 4.5:1 on every background",
		({ accent, theme }) => {
			const t = tokens(theme, accent);
			expect(t['--accent-text']).toBe(textShade(t['--accent'], theme));
			for (const ratio of meets(t['--accent-text'], theme)) expect(ratio).toBeGreaterThanOrEqual(AA_TEXT);
		}
	);

	it.each(['--success', '--danger', '--warning'].flatMap((token) => THEMES.map((theme) => ({ token, theme }))))(
		'$token, $theme: its text shade keeps the hue and reads 4.5:1 on every background',
		({ token, theme }) => {
			const t = tokens(theme, 'purple');
			expect(t[`${token}-text`]).toBe(textShade(t[token], theme));
			for (const ratio of meets(t[`${token}-text`], theme)) expect(ratio).toBeGreaterThanOrEqual(AA_TEXT);
		}
	);

	it.each(THEMES)('%s: text and muted text read 4.5:1 on every background', (theme) => {
		const t = tokens(theme, 'purple');
		for (const token of ['--text', '--text-muted']) {
			for (const ratio of meets(t[token], theme)) expect(ratio, token).toBeGreaterThanOrEqual(AA_TEXT);
		}
	});

	it.each(THEMES)('%s: white on the danger fill reads 4.5:1', (theme) => {
		expect(contrastRatio(LIGHT_TEXT, tokens(theme, 'purple')['--danger-fill'])).toBeGreaterThanOrEqual(AA_TEXT);
	});

	it.each(
		['#ff0000', '#ffff00', '#000000', '#ffffff', '#1e3a8a', '#22c55e', '#808080'].flatMap((colour) =>
			THEMES.map((theme) => ({ colour, theme }))
		)
	)('custom $colour, $theme: the frame sets a text shade that reads 4.5:1', ({ colour, theme }) => {
		const { customProperties } = themeAttributes({ themeMode: theme, accent: 'custom', customAccent: colour }, false);
		const shade = customProperties['--accent-text']!;
		expect(shade).toMatch(/^#[0-9a-f]{6}$/);
		for (const ratio of meets(shade, theme)) expect(ratio).toBeGreaterThanOrEqual(AA_TEXT);
	});

	it('darkens or lightens only as far as it must', () => {
		expect(textShade('#7c3aed', 'light')).toBe('#7c3aed');
		// One percent less of black or white and the shade would fall short on some background.
		for (const [colour, theme, shade, short] of [
			['#059669', 'light', '#047d57', mix('#059669', '#000000', 0.84)!],
			['#8b5cf6', 'dark', '#a580f8', mix('#8b5cf6', '#ffffff', 0.79)!]
		] as const) {
			expect(textShade(colour, theme)).toBe(shade);
			expect(Math.min(...TEXT_BACKGROUNDS[theme].map((b) => contrastRatio(short, b)!))).toBeLessThan(AA_TEXT);
		}
		expect(textShade('blue', 'light')).toBeNull();
	});
});
