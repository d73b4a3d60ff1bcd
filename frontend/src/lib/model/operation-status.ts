// What an operation's card says of it: the status row, the shown part of an output line, and
// whether the output asks for administrator rights.
import type { Operation } from '$lib/stores/queue.svelte';

const ADMIN_HINTS = ['access is denied', 'administrator', 'requires elevation', 'elevat', 'run as admin', '0x80070005'];

/** Whether the output suggests the operation needs administrator rights. */
export function needsAdmin(lines: readonly string[]): boolean {
	return lines.some((line) => {
		const lower = line.toLowerCase();
		return ADMIN_HINTS.some((hint) => lower.includes(hint));
	});
}

/**
 * What a console shows of an output line: a tool that redraws a progress bar sends its frames
 * as one line, each after a carriage return, so only the text after the last one stays.
 */
export function shownLine(line: string): string {
	const text = line.replace(/\r+$/, '');
	return text.slice(text.lastIndexOf('\r') + 1);
}

/** The status row's text for a card with `ahead` operations before it. */
export function statusText(op: Pick<Operation, 'state' | 'lines' | 'frame'>, ahead: number): string {
	switch (op.state) {
		case 'queued':
			return ahead > 0 ? `Waiting · ${ahead} ahead` : 'Waiting…';
		case 'running':
			if (op.frame !== undefined && op.frame.trim() !== '') return op.frame;
			for (let at = op.lines.length - 1; at >= 0; at -= 1) {
				const text = shownLine(op.lines[at]);
				if (text.trim() !== '') return text;
			}
			return 'Working…';
		case 'done':
			return 'Completed successfully';
		case 'error':
			return 'Something went wrong';
	}
}
