import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { contrastRatio, DARK_TEXT, LIGHT_TEXT, luminance, mix, textOn } from './contrast';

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
