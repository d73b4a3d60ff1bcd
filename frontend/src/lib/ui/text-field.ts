// Whether a key press lands where it types text, so a typed character is not a shortcut there.

// Input types that take no typed text: a key pressed on one of them is the page's to answer.
const NOT_TEXT = new Set([
	'button',
	'checkbox',
	'radio',
	'range',
	'color',
	'file',
	'submit',
	'reset',
	'image',
	'hidden'
]);

/** A text input, a text area or an editable element; switches, checkboxes and buttons are not. */
export function isTextField(target: EventTarget | null): target is HTMLElement {
	if (target === null || typeof target !== 'object') return false;
	const element = target as Partial<HTMLInputElement>;
	if (element.isContentEditable === true || element.tagName === 'TEXTAREA') return true;
	return element.tagName === 'INPUT' && !NOT_TEXT.has((element.type || 'text').toLowerCase());
}
