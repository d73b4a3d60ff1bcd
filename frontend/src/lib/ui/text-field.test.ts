import { describe, expect, it } from 'vitest';
import { isTextField } from './text-field';

describe('isTextField', () => {
	it.each([
		['a text input', { tagName: 'INPUT', type: 'text' }, true],
		['a search input', { tagName: 'INPUT', type: 'search' }, true],
		['an input of no stated type', { tagName: 'INPUT', type: '' }, true],
		['a text area', { tagName: 'TEXTAREA' }, true],
		['an editable element', { tagName: 'DIV', isContentEditable: true }, true],
		['a checkbox', { tagName: 'INPUT', type: 'checkbox' }, false],
		['a radio button', { tagName: 'INPUT', type: 'radio' }, false],
		['a range', { tagName: 'INPUT', type: 'range' }, false],
		['a button', { tagName: 'BUTTON' }, false],
		['a link', { tagName: 'A', isContentEditable: false }, false],
		['nothing', null, false]
	])('%s: %s', (_, target, text) => {
		expect(isTextField(target as EventTarget | null)).toBe(text);
	});
});
