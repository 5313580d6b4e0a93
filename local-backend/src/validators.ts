// The one place the stand-in takes its document rules from. They are the interface's own
// validators (web/src/lib/data/validate.ts), so both sides accept and normalise alike.
//
// TEMPORARY: until that module lands on this branch, a structural pass-through stands in
// (objects for workspace and product, lists for the others). Switch the body of
// `validateDocument` to the shared validators once they are merged.

export const documentKeys = ['workspace', 'product', 'contacts', 'recurring', 'memories'] as const;
export type DocumentKey = (typeof documentKeys)[number];

export function isDocumentKey(text: string): text is DocumentKey {
	return (documentKeys as readonly string[]).includes(text);
}

function isObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The normalised copy to store, or null when the document would be unreadable. */
export function validateDocument(key: DocumentKey, value: unknown): unknown | null {
	const copy = value === undefined ? undefined : structuredClone(value);
	switch (key) {
		case 'workspace':
		case 'product':
			return isObject(copy) ? copy : null;
		case 'contacts':
		case 'recurring':
		case 'memories':
			return Array.isArray(copy) ? copy : null;
	}
}
