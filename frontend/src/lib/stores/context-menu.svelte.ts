// The one context menu for app actions: where it opens and what it offers.

export interface ContextMenuItem {
	/** Distinct within one menu. */
	label: string;
	onSelect: () => void;
	danger?: boolean;
	disabled?: boolean;
}

export interface ContextMenu {
	/** The menu's top-left corner in window pixels. */
	x: number;
	y: number;
	items: ContextMenuItem[];
	/** Where the pointer was: the menu is placed again from here once its real size is known. */
	anchorX: number;
	anchorY: number;
}

const EDGE = 8;
/** Sizes to place by until the menu has been drawn and measured. */
const ITEM_HEIGHT = 36;
const MENU_WIDTH = 190;

/** Keeps a box of the given size inside the window, 8 px from its edges where it fits. */
export function placeMenu(
	pointer: { x: number; y: number },
	size: { width: number; height: number },
	view: { width: number; height: number }
): { x: number; y: number } {
	return {
		x: Math.max(EDGE, Math.min(pointer.x, view.width - size.width - EDGE)),
		y: Math.max(EDGE, Math.min(pointer.y, view.height - size.height - EDGE))
	};
}

function viewSize() {
	return { width: window.innerWidth, height: window.innerHeight };
}

class ContextMenuStore {
	#menu = $state<ContextMenu | null>(null);

	/** The open menu, or null. */
	get current(): ContextMenu | null {
		return this.#menu;
	}

	open(event: MouseEvent, items: ContextMenuItem[]) {
		event.preventDefault();
		event.stopPropagation();
		const anchor = { x: event.clientX, y: event.clientY };
		const at = placeMenu(anchor, { width: MENU_WIDTH, height: EDGE + ITEM_HEIGHT * items.length }, viewSize());
		this.#menu = { ...at, items, anchorX: anchor.x, anchorY: anchor.y };
	}

	/** Places the open menu again from its measured size (the host calls it once drawn). */
	fit(size: { width: number; height: number }) {
		const menu = this.#menu;
		if (!menu) return;
		const at = placeMenu({ x: menu.anchorX, y: menu.anchorY }, size, viewSize());
		if (at.x !== menu.x) menu.x = at.x;
		if (at.y !== menu.y) menu.y = at.y;
	}

	close() {
		this.#menu = null;
	}
}

export const contextMenu = new ContextMenuStore();
