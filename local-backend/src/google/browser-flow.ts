// The auth library's Google provider has Google's own endpoints built in. For the server-driven
// (browser) sign-in, this plugin points that provider at the fake provider of this service: the
// page is sent to its consent page and the code is exchanged at its token endpoint. Everything
// else the provider does (the parameters of the authorization request, reading the user from
// the ID token, the ID-token sign-in and link) stays the library's.
import type { BetterAuthPlugin } from 'better-auth';
import { validateAuthorizationCode, type OAuthProvider } from 'better-auth/oauth2';

export function fakeGoogleEndpoints(origin: string): BetterAuthPlugin {
	const authorizationEndpoint = `${origin}/o/oauth2/v2/auth`;
	const tokenEndpoint = `${origin}/token`;

	function pointAtFake(provider: OAuthProvider): OAuthProvider {
		return {
			...provider,
			async createAuthorizationURL(request) {
				const built = await provider.createAuthorizationURL(request);
				const url = new URL(authorizationEndpoint);
				url.search = built.search;
				return url;
			},
			validateAuthorizationCode: ({ code, codeVerifier, redirectURI }) =>
				validateAuthorizationCode({ code, codeVerifier, redirectURI, options: provider.options ?? {}, tokenEndpoint }),
		};
	}

	return {
		id: 'fake-google-endpoints',
		init(ctx) {
			return {
				context: {
					socialProviders: ctx.socialProviders.map((provider) => (provider.id === 'google' ? pointAtFake(provider) : provider)),
				},
			};
		},
	};
}
