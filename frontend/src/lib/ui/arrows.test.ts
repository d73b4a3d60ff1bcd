import { describe, expect, it } from 'vitest';
import { arrowTarget, columnCount } from './arrows';

describe('arrow keys over result cards', () => {
	it('counts the columns of the first row', () => {
		expect(columnCount([10, 10, 10, 200, 200])).toBe(3);
		expect(columnCount([10, 10])).toBe(2);
		expect(columnCount([])).toBe(1);
	});

	it.each([
		['ArrowDown', 1, 4],
		['ArrowUp', 4, 1],
		['ArrowRight', 6, null],
		['ArrowLeft', 0, null],
		['ArrowDown', 5, 6],
		['ArrowUp', 1, 0],
		['ArrowRight', 2, 3],
		['Enter', 2, null]
	])('%s from %d in three columns of seven goes to %s', (key, from, to) => {
		expect(arrowTarget(key, from, 7, 3)).toBe(to);
	});
});
