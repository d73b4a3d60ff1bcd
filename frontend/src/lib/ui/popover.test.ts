import { describe, expect, it } from 'vitest';
import { tagPopoverPlace } from './popover';

describe('tag pop-over place', () => {
	it.each([
		[{ left: 100, bottom: 40 }, 1200, { width: 330, left: 100, top: 47 }],
		[{ left: 1000, bottom: 40 }, 1200, { width: 330, left: 858, top: 47 }],
		[{ left: 2, bottom: 40 }, 300, { width: 252, left: 12, top: 47 }]
	])('opens under %j in a window %d wide', (trigger, width, place) => {
		expect(tagPopoverPlace(trigger, width)).toEqual(place);
	});
});
