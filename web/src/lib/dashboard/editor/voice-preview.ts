// Voice samples for the editor's voice choices and the chat's Listen buttons. At most one
// plays: every preview and every stop raises a counter, and an answer whose ticket is older
// than the counter is dropped before and after its body is read.

export const VOICE_PREVIEW_FAILED = 'Voice preview is unavailable. Please try again.';

type Request = (target: string, options?: RequestInit) => Promise<Response>;

export interface VoicePreviewHost {
	request: Request;
	showToast(text: string): void;
	/** The browser's audio element, object URLs; replaced in tests. */
	createAudio?(url: string): HTMLAudioElement;
	createObjectURL?(blob: Blob): string;
	revokeObjectURL?(url: string): void;
}

export class VoicePreview {
	#host: Required<VoicePreviewHost>;
	#counter = 0;
	#element: HTMLAudioElement | null = null;
	#url: string | null = null;
	#destroyed = false;

	constructor(host: VoicePreviewHost) {
		this.#host = {
			createAudio: (url) => new Audio(url),
			createObjectURL: (blob) => URL.createObjectURL(blob),
			revokeObjectURL: (url) => URL.revokeObjectURL(url),
			...host
		};
	}

	/** Plays a sample of the voice at the speed; a test text is spoken when it is not blank. */
	async preview(voice: string | undefined, speed: string | undefined, text = ''): Promise<void> {
		if (!voice || !speed) return;
		this.stop();
		const ticket = this.#counter;
		const stale = () => this.#destroyed || this.#counter !== ticket;
		const path = `/app/voices?voice=${encodeURIComponent(voice)}&speed=${encodeURIComponent(speed)}`;
		const sentence = text.trim();
		let element: HTMLAudioElement | null = null;
		try {
			const response = await this.#host.request(
				path,
				sentence === ''
					? undefined
					: {
							method: 'POST',
							headers: { 'Content-Type': 'application/json' },
							body: JSON.stringify({ voice, speed, text: sentence })
						}
			);
			if (stale()) return;
			if (!response.ok) throw new Error(VOICE_PREVIEW_FAILED);
			const blob = await response.blob();
			if (stale()) return;
			const url = this.#host.createObjectURL(blob);
			element = this.#host.createAudio(url);
			this.#url = url;
			this.#element = element;
			const finished = () => this.#release(element!, url);
			element.onended = finished;
			element.onerror = finished;
			await element.play();
		} catch {
			// A stop while the sample was starting interrupts it; that is no failure.
			if (stale()) return;
			if (element && this.#element === element) this.#release(element, this.#url!);
			this.#host.showToast(VOICE_PREVIEW_FAILED);
		}
	}

	/** Stops the sample and makes pending previews stale. */
	stop(): void {
		this.#counter += 1;
		const element = this.#element;
		if (element) {
			element.onended = null;
			element.onerror = null;
			element.pause();
			this.#element = null;
		}
		if (this.#url !== null) {
			this.#host.revokeObjectURL(this.#url);
			this.#url = null;
		}
	}

	/** The layout's end: nothing plays, and answers still on their way are dropped. */
	destroy(): void {
		this.#destroyed = true;
		this.stop();
	}

	#release(element: HTMLAudioElement, url: string): void {
		if (this.#element === element) {
			element.onended = null;
			element.onerror = null;
			this.#element = null;
		}
		if (this.#url === url) {
			this.#host.revokeObjectURL(url);
			this.#url = null;
		}
	}
}
