declare global {
	/** The running version, fixed when the front-end is built. */
	const __MARL_VERSION__: string;

	namespace App {}
}

export {};
