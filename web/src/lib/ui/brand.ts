// The product's logo mark and the app icon built from it. Plain TypeScript without imports,
// so any module (the data models included) may read the default agent colour from here.

/** The default agent colour: the logo's own blue. */
export const defaultAgentColor = 'var(--color-logo-gold)';

/**
 * The logo mark in its own 208 by 162 unit box: a bar over a stem that ends in a speech
 * bubble's tail (a "T" that talks).
 */
export const logoMarkPaths = [
	'M22 0H186A22 22 0 0 1 186 44H22A22 22 0 0 1 22 0Z',
	'M80 56H128V140A22 22 0 0 1 106 162H58L80 140Z'
] as const;

export const LOGO_MARK_WIDTH = 208;
export const LOGO_MARK_HEIGHT = 162;

/** Places the mark centred in a 512 unit square. */
export const logoMarkTransform = 'translate(81.92 120.42) scale(1.67385)';

/** The rounded square behind the mark in the app icon and avatars. */
export const ICON_SQUARE_RADIUS = 112.6;

function iconSvg(): string {
	const paths = logoMarkPaths.map((d) => `<path d="${d}"/>`).join('');
	return (
		'<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">' +
		'<defs>' +
		'<linearGradient id="s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#18181b"/><stop offset="1" stop-color="#09090b"/></linearGradient>' +
		`<linearGradient id="m" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="${LOGO_MARK_HEIGHT}"><stop offset="0" stop-color="#72a1ff"/><stop offset="1" stop-color="#0046de"/></linearGradient>` +
		'</defs>' +
		`<rect width="512" height="512" rx="${ICON_SQUARE_RADIUS}" fill="url(#s)"/>` +
		`<g fill="url(#m)" transform="${logoMarkTransform}">${paths}</g>` +
		'</svg>'
	);
}

/** The app icon as an SVG document. */
export const appIconSvgDocument = iconSvg();

/** The app icon as a data URL, for the page's icon link. */
export const appIconSvg = `data:image/svg+xml,${encodeURIComponent(appIconSvgDocument)}`;
