import { describe, expect, it } from 'vitest';
import { themeAttributes } from './theme';

describe('theme attributes', () => {
	it.each([
		{
			mode: 'system',
			dark: true,
			accent: 'blue',
			custom: '#123456',
			out: { theme: 'dark', accent: 'blue', customProperties: {} }
		},
		{
			mode: 'system',
			dark: false,
			accent: 'aurora',
			custom: '#123456',
			out: { theme: 'light', accent: 'aurora', customProperties: {} }
		},
		{
			mode: 'light',
			dark: true,
			accent: 'custom',
			custom: '#ff0000',
			out: {
				theme: 'light',
				accent: 'custom',
				customProperties: {
					'--accent': '#ff0000',
					'--accent-hover': '#d10000',
					'--accent-contrast': '#09090b',
					'--accent-hover-contrast': '#ffffff',
					'--accent-text': '#db0000'
				}
			}
		},
		{
			mode: 'dark',
			dark: false,
			accent: 'custom',
			custom: '#ff0000',
			out: {
				theme: 'dark',
				accent: 'custom',
				customProperties: {
					'--accent': '#ff0000',
					'--accent-hover': '#ff2929',
					'--accent-contrast': '#09090b',
					'--accent-hover-contrast': '#09090b',
					'--accent-text': '#ff5e5e'
				}
			}
		},
		{
			mode: 'dark',
			dark: false,
			accent: '',
			custom: '',
			out: { theme: 'dark', accent: 'purple', customProperties: {} }
		}
	] as const)('$mode, $accent', ({ mode, dark, accent, custom, out }) => {
		expect(themeAttributes({ themeMode: mode, accent: accent as 'blue', customAccent: custom }, dark)).toEqual(out);
	});
});
