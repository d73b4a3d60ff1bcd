// Writes the theme attributes onto the root element.
import { CUSTOM_PROPERTIES, type themeAttributes } from '$lib/model/theme';

export function applyTheme(root: HTMLElement, attributes: ReturnType<typeof themeAttributes>) {
	root.dataset.theme = attributes.theme;
	root.dataset.accent = attributes.accent;
	for (const property of CUSTOM_PROPERTIES) {
		const value = attributes.customProperties[property];
		if (value) root.style.setProperty(property, value);
		else root.style.removeProperty(property);
	}
}
