import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export type MailKind = 'verify-email' | 'reset-password' | 'caller-id-code';

export interface Mail {
	id: string;
	kind: MailKind;
	to: string;
	subject: string;
	text: string;
	/** The links the mail carries, by use: `web` and `desktop` for resets, `verify` for verification. */
	links: Record<string, string>;
	/** A caller-ID code: the code, how it was delivered ("sms" or "call") and the account it is for. */
	code?: string;
	channel?: 'sms' | 'call';
	account?: string;
	sentAt: string;
}

/**
 * Where the stand-in "sends" its mail: kept in memory and, with a data folder, in
 * outbox.json there, so tests and the demo can follow the links.
 */
export class Outbox {
	readonly #file: string | null;
	readonly #mails: Mail[];

	constructor(dataDir: string | null) {
		this.#file = dataDir ? join(dataDir, 'outbox.json') : null;
		this.#mails = this.#file && existsSync(this.#file) ? (JSON.parse(readFileSync(this.#file, 'utf8')) as Mail[]) : [];
	}

	send(mail: Omit<Mail, 'id' | 'sentAt'>): Mail {
		const stored: Mail = { id: randomUUID(), sentAt: new Date().toISOString(), ...mail };
		this.#mails.push(stored);
		if (this.#file) {
			const temporary = `${this.#file}.tmp`;
			writeFileSync(temporary, JSON.stringify(this.#mails, null, '\t'), { mode: 0o600 });
			renameSync(temporary, this.#file);
		}
		return stored;
	}

	list(): Mail[] {
		return structuredClone(this.#mails);
	}
}
