// Text colours on accent fills, chosen by the contrast ratio of the sRGB relative luminances.

/** The two text colours an accent fill may carry. */
export const LIGHT_TEXT = '#ffffff';
export const DARK_TEXT = '#09090b';

type Rgb = [number, number, number];

function channels(hex: string): Rgb | null {
	const match = /^#([0-9a-f]{6})$/i.exec(hex.trim());
	if (!match) return null;
	const value = parseInt(match[1], 16);
	return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

const toHex = (rgb: Rgb) => `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;

function luminanceOf([r, g, b]: Rgb): number {
	const linear = (c: number) => {
		const s = c / 255;
		return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
	};
	return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** The relative luminance of a "#rrggbb" colour, 0 for black to 1 for white; null for any other text. */
export function luminance(hex: string): number | null {
	const rgb = channels(hex);
	return rgb ? luminanceOf(rgb) : null;
}

/** The contrast ratio of two "#rrggbb" colours, 1 to 21; null when either is not one. */
export function contrastRatio(a: string, b: string): number | null {
	const la = luminance(a);
	const lb = luminance(b);
	if (la === null || lb === null) return null;
	return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** White or near-black, whichever stands out more on the fill; null when the fill is not "#rrggbb". */
export function textOn(fill: string): string | null {
	const light = contrastRatio(fill, LIGHT_TEXT);
	const dark = contrastRatio(fill, DARK_TEXT);
	if (light === null || dark === null) return null;
	return light >= dark ? LIGHT_TEXT : DARK_TEXT;
}

/** `colour` mixed with `other` in sRGB, `weight` (0 to 1) of the first, as CSS `color-mix` does. */
export function mix(colour: string, other: string, weight: number): string | null {
	const a = channels(colour);
	const b = channels(other);
	if (!a || !b) return null;
	return toHex([0, 1, 2].map((i) => a[i] * weight + b[i] * (1 - weight)) as Rgb);
}

/** The contrast that text of ordinary size needs against its background (WCAG AA). */
export const TEXT_CONTRAST = 4.5;

/**
 * The backgrounds that coloured text of each theme is drawn on: the page, the surfaces and the
 * hovered rows. A text shade is chosen against the one it stands out from least.
 */
export const TEXT_BACKGROUNDS = {
	light: ['#f4f4f5', '#ffffff', '#f7f7f8', '#f0f0f2'],
	dark: ['#161619', '#202024', '#27272c', '#2e2e34']
} as const;

/**
 * The shade of `colour` to draw text in: the colour itself when it stands out enough from every
 * background of the theme, else the colour mixed with black (light theme) or white (dark theme),
 * a percent at a time, until it does. The hue stays; null when the colour is not "#rrggbb".
 */
export function textShade(colour: string, theme: 'light' | 'dark'): string | null {
	if (channels(colour) === null) return null;
	const toward = theme === 'dark' ? '#ffffff' : '#000000';
	const passes = (shade: string) =>
		TEXT_BACKGROUNDS[theme].every((background) => (contrastRatio(shade, background) ?? 0) >= TEXT_CONTRAST);
	for (let percent = 100; percent > 0; percent -= 1) {
		const shade = mix(colour, toward, percent / 100)!;
		if (passes(shade)) return shade;
	}
	return toward;
}
