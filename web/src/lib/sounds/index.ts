// Interface sound cues: the page's one sound engine. Every cue is synthesised at play time;
// names that are neither a sound nor an alias play nothing, and nothing here throws.
import { createSoundEngine } from './engine';

export type { SoundOptions, PlayOptions } from './engine';
export type { CuePhase, CueShape } from './shaping';
export { resolveSoundName } from './recipes';

const engine = createSoundEngine();

export const { playSound, playSoundPhase, setSoundEnabled, setSoundVolume } = engine;
