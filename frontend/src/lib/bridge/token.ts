// The loopback run's token. The entry address /?token=T is answered with a redirect to /#token=T:
// a fragment never leaves the browser, so no other server learns it (a cookie for 127.0.0.1
// would reach every port). The page keeps it for the tab in session storage, where reloads and
// the page's own addresses find it, and then takes it out of the address bar. Shown in a frame of
// another page (on another port of 127.0.0.1, which shares the tab's storage with this one), the
// page uses no token at all: a click there would be the other page's.

const KEY = 'marl-token';

/** What the token is taken from: the page's address, history and session storage. */
export interface TokenHost {
	location?: Pick<Location, 'hash' | 'pathname' | 'search'>;
	history?: Pick<History, 'state' | 'replaceState'>;
	sessionStorage?: Pick<Storage, 'getItem' | 'setItem'>;
	/** The page's own window and the tab's top-level one. */
	self?: unknown;
	top?: unknown;
}

/** Whether the page is the tab's top-level document, not one framed by another page. */
function isTopLevel(host: TokenHost): boolean {
	try {
		return host.top === undefined || host.top === host.self;
	} catch {
		return false;
	}
}

/**
 * The token from the address's fragment, else the one the tab kept; null when there is none, and
 * when the page is framed.
 */
export function takeToken(host: TokenHost): string | null {
	if (!isTopLevel(host)) return null;
	const { location } = host;
	const given = location ? new URLSearchParams(location.hash.replace(/^#/, '')).get('token') : null;
	// Storage can be switched off or full; the token then lasts as long as the page.
	const storage = (() => {
		try {
			return host.sessionStorage ?? null;
		} catch {
			return null;
		}
	})();
	if (given === null || given === '') {
		try {
			return storage?.getItem(KEY) ?? null;
		} catch {
			return null;
		}
	}
	try {
		storage?.setItem(KEY, given);
	} catch {
		// Kept in memory only.
	}
	return given;
}

/**
 * Takes the token's fragment out of the address bar, keeping the history entry's state. Called
 * once the router has written the first address (it would otherwise write the fragment back).
 */
export function dropTokenFromAddress(host: TokenHost): void {
	const { location, history } = host;
	if (!location || !history) return;
	if (!new URLSearchParams(location.hash.replace(/^#/, '')).has('token')) return;
	history.replaceState(history.state, '', location.pathname + location.search);
}
