// Interface sound cues. Silent for now: the sound engine replaces these bodies, and every
// caller already plays its cues through them. Unknown names play nothing.

export interface SoundOptions {
	volume?: number;
	theme?: string;
	emphasis?: string;
	direction?: string;
	key?: string;
	input?: string;
	duration?: number;
}

export function playSound(_name = 'tap', _options: SoundOptions = {}): void {}

export function setSoundEnabled(_enabled: boolean): void {}

export function setSoundVolume(_volume: number): void {}
