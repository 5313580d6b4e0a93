// The one object through which pages and components reach the backend, the auth library,
// navigation and the shell. Components take it from the component context.
import { getContext, hasContext, setContext } from 'svelte';
import { goto, invalidateAll } from '$app/navigation';
import { base } from '$app/paths';
import { page } from '$app/state';
import * as auth from '$lib/auth';
import type {
	AuthResult,
	ChangePasswordRequest,
	EmailSignInRequest,
	EmailSignUpRequest,
	GoogleSignInResult,
	LinkSocialRequest,
	PasswordResetRequest,
	ResetPasswordRequest,
	UpdateUserRequest
} from '$lib/auth';
import { openExternal, request, saveBytesToFile, websiteOrigin } from './api';
import { isNative } from './native';
import { clearToken } from './tokens';

export interface NavigateOptions {
	replaceState?: boolean;
	noScroll?: boolean;
	keepFocus?: boolean;
	invalidateAll?: boolean;
	state?: App.PageState;
}

export interface DashboardPlatform {
	readonly variant: 'native' | 'web';
	readonly url: URL;
	readonly googleEnabled: boolean;
	readonly auth: {
		signInEmail(body: EmailSignInRequest): Promise<AuthResult>;
		signUpEmail(body: EmailSignUpRequest): Promise<AuthResult>;
		requestPasswordReset(body: PasswordResetRequest): Promise<AuthResult>;
		resetPassword(body: ResetPasswordRequest): Promise<AuthResult>;
		signInGoogle(): Promise<GoogleSignInResult>;
		consumeResetToken(): string;
	};
	readonly pathname: string;
	signOut(): Promise<AuthResult>;
	sessionEnded(): Promise<void>;
	readonly connectionFailed: boolean;
	updateUser(body: UpdateUserRequest): Promise<AuthResult>;
	changePassword(body: ChangePasswordRequest): Promise<AuthResult>;
	linkSocial(body: LinkSocialRequest): Promise<{ error?: { message: string } }>;
	navigate(path: string, options?: NavigateOptions): Promise<void>;
	invalidate(): Promise<void>;
	request(target: string | URL, options?: RequestInit): Promise<Response>;
	isNative(): boolean;
	accountDeleted(): Promise<void>;
	publicUrl(path: string): string;
	openExternal(target: string): Promise<void>;
	syncContacts(): Promise<string>;
	saveBytesToFile(fileName: string, bytes: Uint8Array, mimeType?: string): Promise<boolean>;
}

/** What the platform reads of the router; the real router in the app, a fake in tests. */
export interface PlatformRouter {
	readonly url: URL;
	readonly data: Record<string, unknown>;
	goto(path: string, options?: NavigateOptions): Promise<void>;
	invalidateAll(): Promise<void>;
}

export const SYNC_CONTACTS_TEXT = 'Device contact sync will be available in an upcoming update.';

export function createDashboardPlatform(router: PlatformRouter): DashboardPlatform {
	async function navigate(path: string, options?: NavigateOptions): Promise<void> {
		if (path === '/download') return openExternal(path);
		if (!path.startsWith('/')) throw new Error(`Cannot navigate to "${path}": interface paths start with "/".`);
		await router.goto(base + path, options);
	}

	async function endSession(): Promise<void> {
		await clearToken();
		await navigate('/login', { invalidateAll: true });
	}

	return {
		variant: 'native',
		get url() {
			return router.url;
		},
		get googleEnabled() {
			return router.data?.googleEnabled !== false;
		},
		auth: {
			signInEmail: (body) => auth.signInEmail(body),
			signUpEmail: (body) => auth.signUpEmail(body),
			requestPasswordReset: (body) => auth.requestPasswordReset(body),
			resetPassword: (body) => auth.resetPassword(body),
			signInGoogle: () => auth.signInGoogle(),
			consumeResetToken: () => auth.consumeResetToken()
		},
		get pathname() {
			return router.url.pathname;
		},
		signOut: () => auth.signOut(),
		sessionEnded: endSession,
		get connectionFailed() {
			return router.url.searchParams.get('connection') === 'failed';
		},
		updateUser: (body) => auth.updateUser(body),
		changePassword: (body) => auth.changePassword(body),
		linkSocial: (body) => auth.linkSocial(body),
		navigate,
		invalidate: () => router.invalidateAll(),
		request,
		isNative,
		accountDeleted: endSession,
		publicUrl: (path) => websiteOrigin + path,
		openExternal,
		syncContacts: async () => SYNC_CONTACTS_TEXT,
		saveBytesToFile
	};
}

export const DASHBOARD_PLATFORM_KEY = Symbol('dashboard-platform');

export function setDashboardPlatform(platform: DashboardPlatform): void {
	setContext(DASHBOARD_PLATFORM_KEY, platform);
}

export function getDashboardPlatform(): DashboardPlatform {
	if (!hasContext(DASHBOARD_PLATFORM_KEY)) {
		throw new Error('Dashboard platform must be provided by the application layout');
	}
	return getContext<DashboardPlatform>(DASHBOARD_PLATFORM_KEY);
}

const appRouter: PlatformRouter = {
	get url() {
		return page.url;
	},
	get data() {
		return page.data;
	},
	goto: (path, options) => goto(path, options),
	invalidateAll: () => invalidateAll()
};

/** Builds the platform over the app's router and provides it to every component below. */
export function installDashboardPlatform(): DashboardPlatform {
	const platform = createDashboardPlatform(appRouter);
	setDashboardPlatform(platform);
	return platform;
}
