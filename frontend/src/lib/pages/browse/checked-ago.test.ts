import { describe, expect, it } from 'vitest';
import { checkedAgo } from './checked-ago';

describe('"Checked" time', () => {
	const now = 1_000_000_000_000;
	it.each([
		[0, 'just now'],
		[-30, 'just now'],
		[59.9, 'just now'],
		[89, '1 min ago'],
		[90, '2 min ago'],
		[3569, '59 min ago'],
		[3570, '1 hr ago'],
		[5400, '2 hr ago'],
		[86_399, '1 d ago'],
		[84_600, '1 d ago'],
		[82_800, '23 hr ago'],
		[3 * 86_400, '3 d ago']
	])('%d s ago reads %s', (seconds, text) => {
		expect(checkedAgo(now - seconds * 1000, now)).toBe(text);
	});
});
