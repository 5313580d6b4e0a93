// The subtle cues every ordinary control gets without markup: what a click or a change on an
// element plays, or null. Controls under `data-sound-ignore` or a cue attribute stay quiet here.
import { mainCueSelector } from './cues';
import type { SoundOptions } from './engine';
import type { SoundName } from './recipes';

export interface DefaultCue {
	name: SoundName;
	options: SoundOptions;
}

const controlSelector = [
	'button',
	'a[href]',
	'summary',
	'[role="button"]',
	'[role="tab"]',
	'[role="option"]',
	'[role="menuitem"]',
	'[role="switch"]',
	'input[type="checkbox"]',
	'input[type="radio"]'
].join(', ');

const closeMarks = new Set(['×', '✕', '✖']);

function quieted(element: Element): boolean {
	return element.closest('[data-sound-ignore]') !== null || element.closest(mainCueSelector) !== null;
}

function closeLike(control: Element): boolean {
	if (control.querySelector('[data-icon="close"]')) return true;
	if (/^(close|dismiss)\b/i.test(control.getAttribute('aria-label') ?? '')) return true;
	return closeMarks.has((control.textContent ?? '').trim());
}

function subtle(name: SoundName, direction?: 'forward' | 'back'): DefaultCue {
	return { name, options: direction ? { emphasis: 'subtle', direction } : { emphasis: 'subtle' } };
}

/** The cue of a click on `target`, before the click's own handlers change the control. */
export function defaultClickCue(target: Element): DefaultCue | null {
	const control = target.closest(controlSelector);
	if (!control || quieted(control)) return null;
	if (control.matches(':disabled, [aria-disabled="true"]') || control.localName === 'input') return null;
	const role = control.getAttribute('role');
	if (closeLike(control)) return subtle('close');
	if (control.matches('a[href]')) return subtle('navigate');
	if (role === 'switch' || control.hasAttribute('aria-pressed')) {
		const on = control.getAttribute('aria-checked') === 'true' || control.getAttribute('aria-pressed') === 'true';
		return subtle('toggle', on ? 'back' : 'forward');
	}
	if (role === 'tab' || role === 'option' || role === 'menuitem') return subtle('select');
	if (control.localName === 'summary') return subtle(control.parentElement?.hasAttribute('open') ? 'close' : 'open');
	if (control.hasAttribute('aria-expanded')) return subtle(control.getAttribute('aria-expanded') === 'true' ? 'close' : 'open');
	return subtle('tap');
}

/** The cue of a change event on `target`: check boxes toggle, choices select. */
export function defaultChangeCue(target: Element): DefaultCue | null {
	if ((target.localName !== 'input' && target.localName !== 'select') || quieted(target)) return null;
	const type = target.localName === 'input' ? (target as HTMLInputElement).type : 'select';
	if (type === 'checkbox') return subtle('toggle', (target as HTMLInputElement).checked ? 'forward' : 'back');
	if (type === 'select' || type === 'radio' || type === 'range') return subtle('select');
	return null;
}
