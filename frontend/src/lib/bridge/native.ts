import type { Connect } from './core';
import { SHELL, type NativeHost, type PageBridge } from './protocol';

/** Calls go to the shell's `__marl_native__`; the shell delivers events through `__marl__`. */
export function nativeTransport(host: NativeHost, page: { __marl__?: PageBridge }): Connect {
	return (deliver) => {
		page.__marl__ = Object.freeze({ dispatch: deliver });
		return {
			kind: 'native',
			invoke: (name, args) => host.call(name, args),
			shell: (operation, args) => host.call(operation, args),
			listen: async (event) => {
				await host.call(SHELL.eventListen, { event });
			},
			unlisten: async (event) => {
				await host.call(SHELL.eventUnlisten, { event });
			}
		};
	};
}
