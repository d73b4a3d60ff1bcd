// Copying to the clipboard, with the page's older copy command where the clipboard interface is
// missing or refused.

/** Copies a text to the clipboard; answers whether that worked. */
export async function copyText(text: string): Promise<boolean> {
	try {
		if (navigator.clipboard?.writeText) {
			await navigator.clipboard.writeText(text);
			return true;
		}
	} catch {
		// Fall back to the copy command below.
	}
	try {
		const area = document.createElement('textarea');
		area.value = text;
		area.setAttribute('readonly', '');
		area.style.cssText = 'position:fixed;top:0;left:0;opacity:0;pointer-events:none';
		document.body.appendChild(area);
		try {
			area.select();
			return document.execCommand('copy');
		} finally {
			area.remove();
		}
	} catch {
		return false;
	}
}
