// The dashboard platform as the settings tests fake it: every call recorded, answers set per test.
import { vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';

type AuthAnswer = { data: unknown; error: { message?: string } | null };

export function fakeSettingsPlatform(address = 'http://app.test/app/settings', routes: Record<string, () => Response | Promise<Response>> = {}) {
	const url = new URL(address);
	return {
		variant: 'native' as const,
		url,
		pathname: url.pathname,
		googleEnabled: true,
		get connectionFailed() {
			return url.searchParams.get('connection') === 'failed';
		},
		routes,
		request: vi.fn(async (target: string | URL, _init?: RequestInit): Promise<Response> => {
			const route = routes[`${_init?.method ?? 'GET'} ${target}`];
			return route ? route() : Response.json({ message: 'Not found.' }, { status: 404 });
		}),
		updateUser: vi.fn(async (_body: { name: string }): Promise<AuthAnswer> => ({ data: {}, error: null })),
		changePassword: vi.fn(async (_body: unknown): Promise<AuthAnswer> => ({ data: {}, error: null })),
		linkSocial: vi.fn(async (_body: unknown): Promise<{ error?: { message: string } }> => ({})),
		isNative: vi.fn(() => true),
		invalidate: vi.fn(async () => {}),
		navigate: vi.fn(async (_path: string) => {}),
		accountDeleted: vi.fn(async () => {}),
		publicUrl: (path: string) => `https://website.test${path}`,
		openExternal: vi.fn(async (_target: string) => {})
	};
}

export type FakeSettingsPlatform = ReturnType<typeof fakeSettingsPlatform>;

export function platformContext(platform: FakeSettingsPlatform): Map<unknown, unknown> {
	return new Map<unknown, unknown>([[DASHBOARD_PLATFORM_KEY, platform]]);
}

/**
 * jsdom has the dialog element without its methods: a modal dialog opens and closes by its
 * `open` attribute, and close() fires the close event as browsers do.
 */
export function installDialogMethods(): void {
	const prototype = HTMLDialogElement.prototype as HTMLDialogElement & { __fake?: boolean };
	if (prototype.__fake) return;
	Object.defineProperty(prototype, '__fake', { value: true });
	prototype.showModal = function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
	prototype.close = function (this: HTMLDialogElement) {
		if (!this.hasAttribute('open')) return;
		this.removeAttribute('open');
		this.dispatchEvent(new Event('close'));
	};
	if (!Object.getOwnPropertyDescriptor(prototype, 'open')?.get) {
		Object.defineProperty(prototype, 'open', {
			configurable: true,
			get(this: HTMLDialogElement) {
				return this.hasAttribute('open');
			}
		});
	}
}

/**
 * jsdom has no Web Animations: an `animate` that records its calls and finishes each
 * animation at once, as transitions and view changes expect. Answers the recording stub.
 */
export function installAnimate() {
	const animate = vi.fn(function (this: Element) {
		let finished: (() => void) | null = null;
		return {
			cancel() {},
			play() {},
			pause() {},
			currentTime: 0,
			finished: Promise.resolve(),
			set onfinish(callback: (() => void) | null) {
				finished = callback;
				queueMicrotask(() => finished?.());
			},
			get onfinish() {
				return finished;
			}
		};
	});
	Element.prototype.animate = animate as unknown as Element['animate'];
	return animate;
}
