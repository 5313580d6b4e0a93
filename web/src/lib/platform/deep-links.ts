// Deep links from the shell: the links the program was started with, then every new one.
import { getCurrentDeepLinks, isNative, onOpenUrl } from './native';

export type DeepLinkHandler = (urls: string[]) => Promise<void>;

/**
 * Hands the start-up links to the handler (awaited) before subscribing to later ones, which
 * are handed over without waiting. Failures leave the interface without deep links. The
 * answer releases the subscription, also one still being made.
 */
export function connectDeepLinks(handler: DeepLinkHandler): () => void {
	if (!isNative()) return () => {};
	let released = false;
	let release: (() => Promise<void>) | null = null;

	void (async () => {
		try {
			const current = await getCurrentDeepLinks();
			if (current.length > 0) await handler(current);
			if (released) return;
			const unlisten = await onOpenUrl((urls) => void handler(urls).catch(() => {}));
			if (released) void unlisten().catch(() => {});
			else release = unlisten;
		} catch {
			// No deep-link binding in this shell.
		}
	})();

	return () => {
		released = true;
		void release?.().catch(() => {});
		release = null;
	};
}
