import { createBridge, type Bridge } from './core';
import { loopbackTransport } from './loopback';
import { nativeTransport } from './native';
import type { NativeHost, PageBridge } from './protocol';
import { dropTokenFromAddress, takeToken } from './token';

type Host = typeof globalThis & { __marl_native__?: NativeHost; __marl__?: PageBridge };

/** Picks the transport once: the native window's host when the shell installed one. */
export function connectBridge(host: Host): Bridge {
	const native = host.__marl_native__;
	if (native) return createBridge(nativeTransport(native, host));
	return createBridge(
		loopbackTransport({
			fetch: (...args) => host.fetch(...args),
			token: takeToken(host)
		})
	);
}

export const bridge = connectBridge(globalThis as Host);

/** Takes the loopback token out of the page's address, once the page has started. */
export function dropLoopbackTokenFromAddress(): void {
	dropTokenFromAddress(globalThis);
}
