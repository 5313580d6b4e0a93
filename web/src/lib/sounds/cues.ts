// Cue attributes: elements that carry `data-tamsoli-*` play their cue, with a press on the
// mouse button and a release at the click, typing per key, and hover. One set of capture
// listeners per document serves every holder.
import { playSoundPhase, resolveSoundName } from './index';
import type { SoundName } from './recipes';
import type { CuePhase, CueShape } from './shaping';

type MainAttribute = (typeof mainAttributes)[number];

/** In order: when an element has several, the first counts. */
export const mainAttributes = [
	'data-tamsoli-tap',
	'data-tamsoli-select',
	'data-tamsoli-toggle',
	'data-tamsoli-open',
	'data-tamsoli-close',
	'data-tamsoli-navigate'
] as const;

const mainDefaults: Record<MainAttribute, SoundName> = {
	'data-tamsoli-tap': 'tap',
	'data-tamsoli-select': 'select',
	'data-tamsoli-toggle': 'toggle',
	'data-tamsoli-open': 'open',
	'data-tamsoli-close': 'close',
	'data-tamsoli-navigate': 'navigate'
};

export const mainCueSelector = mainAttributes.map((attribute) => `[${attribute}]`).join(', ');

const TYPE_INTERVAL = 40;
const HOVER_INTERVAL = 150;

interface Cue {
	element: Element;
	attribute: string;
	sound: SoundName;
	shape: CueShape;
	phase?: CuePhase;
}

interface DocumentRecord {
	holders: number;
	controller: AbortController;
}

const records = new WeakMap<Document, DocumentRecord>();
const handled = new WeakSet<Event>();
const rememberedIndex = new WeakMap<Element, number | null>();
const heldKeys = new Set<string>();
let pendingPress: Element | null = null;
let lastType = -Infinity;
let lastHover = -Infinity;

function targetElement(event: Event): Element | null {
	const target = event.target as Node | null;
	if (!target) return null;
	return target.nodeType === 1 ? (target as Element) : target.parentElement;
}

function closest(event: Event, selector: string): Element | null {
	return targetElement(event)?.closest(selector) ?? null;
}

function pointerInput(event: Event): CueShape['input'] {
	const type = (event as PointerEvent).pointerType;
	return type === 'mouse' || type === 'touch' || type === 'pen' ? type : undefined;
}

interface MainMatch {
	element: Element;
	/** The label's control, when the element is a label holding it. */
	inner: Element | null;
	attribute: MainAttribute;
}

function findMain(event: Event): MainMatch | null {
	const element = closest(event, mainCueSelector);
	if (!element || !element.ownerDocument.contains(element)) return null;
	let inner: Element | null = null;
	if (element.localName === 'label') {
		const control = (element as HTMLLabelElement).control;
		if (control && element.contains(control)) inner = control;
	}
	if ((inner ?? element).matches(':disabled')) return null;
	const attribute = mainAttributes.find((name) => element.hasAttribute(name))!;
	if (attribute === 'data-tamsoli-select' && isField(element)) return null;
	return { element, inner, attribute };
}

function isField(element: Element): element is HTMLInputElement | HTMLSelectElement {
	return element.localName === 'select' || element.localName === 'input';
}

function selectDirection(element: Element, store: boolean): CueShape['direction'] {
	const parent = element.parentElement;
	if (!parent) return undefined;
	const siblings = Array.from(parent.children).filter((child) => child.hasAttribute('data-tamsoli-select'));
	const index = siblings.indexOf(element);
	if (!rememberedIndex.has(parent)) {
		const chosen = siblings.findIndex(
			(child) => child.getAttribute('aria-checked') === 'true' || child.getAttribute('aria-selected') === 'true'
		);
		rememberedIndex.set(parent, chosen === -1 ? null : chosen);
	}
	const remembered = rememberedIndex.get(parent) ?? null;
	if (store) rememberedIndex.set(parent, index);
	if (remembered === null || index === remembered) return undefined;
	return index > remembered ? 1 : -1;
}

function toggleDirection(control: Element, atPress: boolean): CueShape['direction'] {
	if (control.localName === 'input') {
		const input = control as HTMLInputElement;
		if (input.type === 'radio') return atPress || input.checked ? 1 : -1;
		if (input.type === 'checkbox') return input.checked !== atPress ? 1 : -1;
	}
	const state = control.hasAttribute('aria-checked') ? control.getAttribute('aria-checked') : control.getAttribute('aria-pressed');
	if (state === 'true') return -1;
	if (state === 'false') return 1;
	return undefined;
}

function directionOf(match: MainMatch, atPress: boolean, store: boolean): CueShape['direction'] {
	if (match.attribute === 'data-tamsoli-select') return selectDirection(match.element, store);
	if (match.attribute === 'data-tamsoli-toggle') return toggleDirection(match.inner ?? match.element, atPress);
	return undefined;
}

function withDirection(shape: CueShape, direction: CueShape['direction']): CueShape {
	return direction === undefined ? shape : { ...shape, direction };
}

function cue(element: Element, attribute: string, fallback: SoundName, shape: CueShape = {}, phase?: CuePhase): Cue {
	return { element, attribute, sound: resolveSoundName(element.getAttribute(attribute)) ?? fallback, shape, phase };
}

function mainCue(match: MainMatch, shape: CueShape, phase?: CuePhase): Cue {
	return cue(match.element, match.attribute, mainDefaults[match.attribute], shape, phase);
}

function onClick(event: MouseEvent): Cue | null {
	const match = findMain(event);
	if (!match) return null;
	if (match.inner && event.target !== match.inner) return null;
	if (match.element === pendingPress) {
		pendingPress = null;
		directionOf(match, false, true);
		return mainCue(match, {}, 'release');
	}
	const input: CueShape['input'] = event.detail === 0 ? 'keyboard' : pointerInput(event);
	return mainCue(match, withDirection(input ? { input } : {}, directionOf(match, false, true)));
}

function onPointerDown(event: PointerEvent): Cue | null {
	pendingPress = null;
	if (event.pointerType === 'mouse' && event.button === 0) {
		const match = findMain(event);
		if (match) {
			pendingPress = match.element;
			return mainCue(match, withDirection({ input: 'mouse' }, directionOf(match, true, false)), 'press');
		}
	}
	const element = closest(event, '[data-tamsoli-press]');
	if (!element) return null;
	const input = pointerInput(event);
	return cue(element, 'data-tamsoli-press', 'tap', input ? { input } : {});
}

function onChange(event: Event): Cue | null {
	const element = closest(event, '[data-tamsoli-select]');
	if (!element || !isField(element)) return null;
	let direction: CueShape['direction'];
	if ('selectedIndex' in element) {
		const remembered = rememberedIndex.get(element);
		const index = element.selectedIndex;
		rememberedIndex.set(element, index);
		if (remembered !== undefined && remembered !== null && index !== remembered) direction = index > remembered ? 1 : -1;
	}
	return cue(element, 'data-tamsoli-select', 'select', withDirection({}, direction));
}

function caret(element: Element): { start: number; end: number; length: number } | null {
	const field = element as Partial<HTMLInputElement>;
	try {
		if (typeof field.selectionStart !== 'number' || typeof field.selectionEnd !== 'number') return null;
		return { start: field.selectionStart, end: field.selectionEnd, length: (field.value ?? '').length };
	} catch {
		return null; // Fields without a caret throw on some engines.
	}
}

/** Whether a key press in a typing field gets its cue. */
export function keyCounts(event: KeyboardEvent, element: Element): boolean {
	if (event.isComposing || event.keyCode === 229) return false;
	if (element.localName === 'input' && (element as HTMLInputElement).type === 'password') return false;
	const erasing = event.key === 'Backspace' || event.key === 'Delete';
	if (erasing) {
		const position = caret(element);
		const deletes =
			!position ||
			position.start !== position.end ||
			(event.key === 'Backspace' ? position.start > 0 : position.end < position.length);
		if (!deletes) return false;
	}
	if (event.repeat || event.metaKey || (event.ctrlKey && !event.altKey)) return false;
	if (erasing) return true;
	if (event.key === 'Enter') return element.localName !== 'input';
	return [...event.key].length === 1;
}

function typedKey(key: string): NonNullable<CueShape['key']> {
	if (key === ' ') return 'space';
	if (key === 'Enter') return 'enter';
	if (key === 'Backspace' || key === 'Delete') return 'delete';
	return 'printable';
}

function typingField(event: Event): Element | null {
	const element = closest(event, '[data-tamsoli-type]');
	return element && element === event.target ? element : null;
}

function onKeyDown(event: KeyboardEvent): Cue | null {
	pendingPress = null;
	const element = typingField(event);
	if (!element || !keyCounts(event, element)) return null;
	const now = performance.now();
	if (now - lastType < TYPE_INTERVAL) return null;
	lastType = now;
	heldKeys.add(event.code);
	return cue(element, 'data-tamsoli-type', 'type', { key: typedKey(event.key) }, 'press');
}

function onKeyUp(event: KeyboardEvent): Cue | null {
	if (!heldKeys.delete(event.code)) return null;
	const element = typingField(event);
	return element ? cue(element, 'data-tamsoli-type', 'type', {}, 'release') : null;
}

function onPointerEnter(event: PointerEvent): Cue | null {
	const element = closest(event, '[data-tamsoli-hover]');
	if (!element || event.pointerType !== 'mouse') return null;
	const view = element.ownerDocument.defaultView;
	if (!view?.matchMedia?.('(hover: hover) and (pointer: fine)').matches) return null;
	const from = event.relatedTarget as Node | null;
	if (from && element.contains(from)) return null;
	const now = performance.now();
	if (now - lastHover < HOVER_INTERVAL) return null;
	lastHover = now;
	return cue(element, 'data-tamsoli-hover', 'select');
}

function onPointerUp(event: PointerEvent): Cue | null {
	const element = closest(event, '[data-tamsoli-release]');
	if (!element || element.hasAttribute('data-tamsoli-press')) return null;
	return cue(element, 'data-tamsoli-release', 'tap');
}

function inherited(element: Element, attribute: string): string | undefined {
	return element.closest(`[${attribute}]`)?.getAttribute(attribute) ?? undefined;
}

function listener<E extends Event>(resolve: (event: E) => Cue | null): (event: Event) => void {
	return (event) => {
		if (handled.has(event)) return;
		const found = resolve(event as E);
		if (!found) return;
		handled.add(event);
		const { element, sound, shape, phase } = found;
		const options = { emphasis: inherited(element, 'data-tamsoli-emphasis'), theme: inherited(element, 'data-tamsoli-theme') };
		const key = event.type === 'keydown' || event.type === 'keyup' ? (event as KeyboardEvent).code : undefined;
		playSoundPhase(sound, options, shape, phase ?? 'both', key);
	};
}

const listeners: [string, (event: Event) => void][] = [
	['click', listener(onClick)],
	['pointerdown', listener(onPointerDown)],
	[
		'pointercancel',
		() => {
			pendingPress = null;
		}
	],
	['change', listener(onChange)],
	['keydown', listener(onKeyDown)],
	['keyup', listener(onKeyUp)],
	['pointerenter', listener(onPointerEnter)],
	['pointerup', listener(onPointerUp)]
];

/** Starts the cue listeners on the page's document; answers a release that takes effect once. */
export function attachSoundCueDelegation(): () => void {
	if (typeof document === 'undefined') return () => {};
	const doc = document;
	let record = records.get(doc);
	if (!record) {
		record = { holders: 0, controller: new AbortController() };
		for (const [type, handle] of listeners) doc.addEventListener(type, handle, { capture: true, signal: record.controller.signal });
		records.set(doc, record);
	}
	record.holders += 1;
	const held = record;
	let released = false;
	return () => {
		if (released) return;
		released = true;
		held.holders -= 1;
		if (held.holders > 0) return;
		held.controller.abort();
		if (records.get(doc) === held) records.delete(doc);
	};
}
