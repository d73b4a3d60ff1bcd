// The root element's theme attributes, from the settings and the system's preference.
import { mix, textOn, textShade } from '$lib/model/contrast';
import type { UiSettings } from '$lib/stores/settings.svelte';

// The root element's inline colours of a custom accent: its hover colour is the theme's mix, the
// text on each is chosen for it, and so is its shade for text on the page.
export const CUSTOM_PROPERTIES = [
	'--accent',
	'--accent-hover',
	'--accent-contrast',
	'--accent-hover-contrast',
	'--accent-text'
] as const;
type CustomProperty = (typeof CUSTOM_PROPERTIES)[number];

function customAccentProperties(colour: string, theme: 'light' | 'dark'): Partial<Record<CustomProperty, string>> {
	const hover = theme === 'dark' ? mix(colour, '#ffffff', 0.84) : mix(colour, '#000000', 0.82);
	const text = textOn(colour);
	const hoverText = hover === null ? null : textOn(hover);
	const shade = textShade(colour, theme);
	if (hover === null || text === null || hoverText === null || shade === null) return { '--accent': colour };
	return {
		'--accent': colour,
		'--accent-hover': hover,
		'--accent-contrast': text,
		'--accent-hover-contrast': hoverText,
		'--accent-text': shade
	};
}

/** The root element's theme attributes for the settings and the system's preference. */
export function themeAttributes(
	choice: Pick<UiSettings, 'themeMode' | 'accent' | 'customAccent'>,
	systemDark: boolean
): {
	theme: 'light' | 'dark';
	accent: string;
	customProperties: Partial<Record<CustomProperty, string>>;
} {
	const theme = choice.themeMode === 'system' ? (systemDark ? 'dark' : 'light') : choice.themeMode;
	const accent = choice.accent || 'purple';
	const custom = accent === 'custom' && choice.customAccent !== '';
	return {
		theme,
		accent,
		customProperties: custom ? customAccentProperties(choice.customAccent, theme) : {}
	};
}
