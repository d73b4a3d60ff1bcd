import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { contextMenu, placeMenu } from './context-menu.svelte';

const view = { width: 800, height: 600 };

describe('placeMenu', () => {
	it.each([
		{ name: 'room everywhere', pointer: { x: 100, y: 100 }, size: { width: 190, height: 188 }, at: { x: 100, y: 100 } },
		{
			name: 'five items 20 px above the bottom',
			pointer: { x: 100, y: 580 },
			size: { width: 190, height: 188 },
			at: { x: 100, y: 404 }
		},
		{
			name: 'a wide menu at the right edge',
			pointer: { x: 700, y: 50 },
			size: { width: 260, height: 80 },
			at: { x: 532, y: 50 }
		},
		{
			name: 'never past the top-left margin',
			pointer: { x: 2, y: 3 },
			size: { width: 190, height: 80 },
			at: { x: 8, y: 8 }
		},
		{
			name: 'taller than the window',
			pointer: { x: 10, y: 300 },
			size: { width: 190, height: 700 },
			at: { x: 10, y: 8 }
		}
	])('$name', ({ pointer, size, at }) => {
		expect(placeMenu(pointer, size, view)).toEqual(at);
	});
});

describe('opening and fitting the context menu', () => {
	beforeEach(() => {
		vi.stubGlobal('window', { innerWidth: view.width, innerHeight: view.height });
	});
	afterEach(() => {
		contextMenu.close();
		vi.unstubAllGlobals();
	});

	const items = ['Open', 'Install', 'Copy command', 'Hide', 'Uninstall'].map((label) => ({ label, onSelect() {} }));
	const rightClick = (x: number, y: number) => ({
		clientX: x,
		clientY: y,
		preventDefault: vi.fn(),
		stopPropagation: vi.fn()
	});

	it('keeps the event from the page and places the menu from an estimate first', () => {
		const event = rightClick(100, 580);
		contextMenu.open(event as unknown as MouseEvent, items);
		expect(event.preventDefault).toHaveBeenCalled();
		expect(event.stopPropagation).toHaveBeenCalled();
		expect(contextMenu.current).toMatchObject({ x: 100, y: 404 });
		expect(contextMenu.current?.items.map((i) => i.label)).toEqual(items.map((i) => i.label));
	});

	it('places the menu again from its measured size', () => {
		contextMenu.open(rightClick(700, 580) as unknown as MouseEvent, items);
		expect(contextMenu.current).toMatchObject({ x: 602, y: 404 });
		contextMenu.fit({ width: 240, height: 150 });
		expect(contextMenu.current).toMatchObject({ x: 552, y: 442 });
		contextMenu.fit({ width: 120, height: 150 });
		expect(contextMenu.current).toMatchObject({ x: 672, y: 442 });
	});

	it('does nothing once closed', () => {
		contextMenu.open(rightClick(10, 10) as unknown as MouseEvent, items);
		contextMenu.close();
		contextMenu.fit({ width: 200, height: 200 });
		expect(contextMenu.current).toBeNull();
	});
});
