// The one place the stand-in takes its document rules from: the interface's own validators,
// so both sides accept and normalise a document alike.
import {
	documentKeys,
	validateContacts,
	validateMemories,
	validateProductDocument,
	validateRecurringTasks,
	validateWorkspace,
	type DocumentKey,
} from '../../web/src/lib/data/validate.ts';

export { documentKeys, type DocumentKey };

export function isDocumentKey(text: string): text is DocumentKey {
	return (documentKeys as readonly string[]).includes(text);
}

/** The normalised copy to store, or null when the document would be unreadable. */
export function validateDocument(key: DocumentKey, value: unknown): unknown | null {
	switch (key) {
		case 'workspace':
			return validateWorkspace(value);
		case 'product':
			// Stored as sent: only a reader turns a running call into an interrupted one.
			return validateProductDocument(value, false);
		case 'contacts':
			return validateContacts(value);
		case 'recurring':
			return validateRecurringTasks(value);
		case 'memories':
			return validateMemories(value);
	}
}
