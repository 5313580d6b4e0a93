// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./index', async (original) => ({ ...(await original<typeof import('./index')>()), playSoundPhase: vi.fn() }));

const { playSoundPhase } = await import('./index');
const { attachSoundCueDelegation, keyCounts } = await import('./cues');

const played = vi.mocked(playSoundPhase);
let release: () => void;

// [sound, emphasis, theme, shape, phase, pairing key]
type Call = [string, string | undefined, string | undefined, object, string, string | undefined];

function calls(): Call[] {
	return played.mock.calls.map(([sound, options = {}, shape = {}, phase = 'both', key]) => [
		sound as string,
		options.emphasis,
		options.theme,
		shape,
		phase,
		key
	]);
}

function $(selector: string): Element {
	const element = document.querySelector(selector);
	if (!element) throw new Error(`no ${selector}`);
	return element;
}

const pointer = (type: string, init: PointerEventInit & { detail?: number } = {}) =>
	new PointerEvent(type, { bubbles: true, cancelable: true, pointerType: 'mouse', button: 0, ...init });

/** A mouse press and its click, as a browser dispatches them. */
function mouseClick(selector: string) {
	$(selector).dispatchEvent(pointer('pointerdown'));
	$(selector).dispatchEvent(pointer('pointerup'));
	$(selector).dispatchEvent(pointer('click', { detail: 1 }));
}

function touchTap(selector: string) {
	$(selector).dispatchEvent(pointer('pointerdown', { pointerType: 'touch' }));
	$(selector).dispatchEvent(pointer('pointerup', { pointerType: 'touch' }));
	$(selector).dispatchEvent(pointer('click', { pointerType: 'touch', detail: 1 }));
}

function keyboardClick(selector: string) {
	$(selector).dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 }));
}

// One fake clock for the whole file: the throttles remember times across tests.
beforeAll(() => {
	vi.useFakeTimers();
});
afterAll(() => {
	vi.useRealTimers();
});

beforeEach(() => {
	vi.advanceTimersByTime(10_000); // clear of every throttle
	played.mockClear();
	release = attachSoundCueDelegation();
});

afterEach(() => {
	release();
	document.body.innerHTML = '';
});

describe('main cue attributes', () => {
	it.each([
		{
			name: 'a mouse click presses at pointer down and releases at the click',
			html: '<button data-tamsoli-tap id="b">Go</button>',
			act: () => mouseClick('#b'),
			calls: [
				['tap', undefined, undefined, { input: 'mouse' }, 'press', undefined],
				['tap', undefined, undefined, {}, 'release', undefined]
			]
		},
		{
			name: 'a touch tap plays once, at the click',
			html: '<button data-tamsoli-open id="b">Open</button>',
			act: () => touchTap('#b'),
			calls: [['open', undefined, undefined, { input: 'touch' }, 'both', undefined]]
		},
		{
			name: 'a keyboard activation plays once, as keyboard input',
			html: '<button data-tamsoli-close id="b">Close</button>',
			act: () => keyboardClick('#b'),
			calls: [['close', undefined, undefined, { input: 'keyboard' }, 'both', undefined]]
		},
		{
			name: 'a secondary mouse button plays at the click only',
			html: '<button data-tamsoli-tap id="b">Go</button>',
			act: () => {
				$('#b').dispatchEvent(pointer('pointerdown', { button: 2 }));
				$('#b').dispatchEvent(pointer('click', { detail: 1 }));
			},
			calls: [['tap', undefined, undefined, { input: 'mouse' }, 'both', undefined]]
		},
		{
			name: 'the value "chime" plays the success cue',
			html: '<button data-tamsoli-tap="chime" id="b">Go</button>',
			act: () => keyboardClick('#b'),
			calls: [['success', undefined, undefined, { input: 'keyboard' }, 'both', undefined]]
		},
		{
			name: 'an unknown value plays the attribute default',
			html: '<button data-tamsoli-navigate="boing" id="b">Go</button>',
			act: () => keyboardClick('#b'),
			calls: [['navigate', undefined, undefined, { input: 'keyboard' }, 'both', undefined]]
		},
		{
			name: 'the first attribute in table order wins, whatever the markup order',
			html: '<button data-tamsoli-navigate data-tamsoli-close="warning" data-tamsoli-open id="b">Go</button>',
			act: () => keyboardClick('#b'),
			calls: [['open', undefined, undefined, { input: 'keyboard' }, 'both', undefined]]
		},
		{
			name: 'emphasis and theme come from the nearest holder upwards',
			html: `<div data-tamsoli-emphasis="strong" data-tamsoli-theme="press">
				<div data-tamsoli-emphasis="subtle"><span data-tamsoli-tap id="b"><i id="inner">x</i></span></div></div>`,
			act: () => keyboardClick('#inner'),
			calls: [['tap', 'subtle', 'press', { input: 'keyboard' }, 'both', undefined]]
		},
		{
			name: 'a press is released only by a click on the same element',
			html: '<button data-tamsoli-tap id="a">A</button><button data-tamsoli-tap="success" id="b">B</button>',
			act: () => {
				$('#a').dispatchEvent(pointer('pointerdown'));
				$('#b').dispatchEvent(pointer('click', { detail: 1 }));
			},
			calls: [
				['tap', undefined, undefined, { input: 'mouse' }, 'press', undefined],
				['success', undefined, undefined, { input: 'mouse' }, 'both', undefined]
			]
		},
		{
			name: 'a pointer cancel forgets the press',
			html: '<button data-tamsoli-tap id="b">Go</button>',
			act: () => {
				$('#b').dispatchEvent(pointer('pointerdown'));
				$('#b').dispatchEvent(pointer('pointercancel'));
				$('#b').dispatchEvent(pointer('click', { detail: 1 }));
			},
			calls: [
				['tap', undefined, undefined, { input: 'mouse' }, 'press', undefined],
				['tap', undefined, undefined, { input: 'mouse' }, 'both', undefined]
			]
		},
		{
			name: 'a key down forgets the press',
			html: '<button data-tamsoli-tap id="b">Go</button>',
			act: () => {
				$('#b').dispatchEvent(pointer('pointerdown'));
				$('#b').dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'Enter', code: 'Enter' }));
				keyboardClick('#b');
			},
			calls: [
				['tap', undefined, undefined, { input: 'mouse' }, 'press', undefined],
				['tap', undefined, undefined, { input: 'keyboard' }, 'both', undefined]
			]
		},
		{
			name: 'a label counts only its control’s click, and pairs it with the press on the label',
			html: '<label data-tamsoli-toggle id="l"><input type="checkbox" id="c"> <span id="text">Share</span></label>',
			act: () => {
				$('#text').dispatchEvent(pointer('pointerdown'));
				$('#text').dispatchEvent(pointer('click', { detail: 1 })); // the browser then clicks the check box
			},
			calls: [
				['toggle', undefined, undefined, { input: 'mouse', direction: 1 }, 'press', undefined],
				['toggle', undefined, undefined, {}, 'release', undefined]
			]
		},
		{
			name: 'a check box toggled off from the keyboard goes back',
			html: '<label data-tamsoli-toggle><input type="checkbox" id="c" checked> Share</label>',
			act: () => ($('#c') as HTMLInputElement).click(),
			calls: [['toggle', undefined, undefined, { input: 'keyboard', direction: -1 }, 'both', undefined]]
		},
		{
			name: 'disabled controls play nothing, also through their label or fieldset',
			html: `<button data-tamsoli-tap disabled id="a">A</button>
				<label data-tamsoli-toggle id="l"><input type="checkbox" disabled> Off</label>
				<fieldset disabled><button data-tamsoli-open id="f">F</button></fieldset>`,
			act: () => {
				for (const id of ['#a', '#l', '#f']) {
					$(id).dispatchEvent(pointer('pointerdown'));
					keyboardClick(id);
				}
			},
			calls: []
		},
		{
			name: 'a select cue on a field waits for its change',
			html: '<select data-tamsoli-select id="s"><option>a</option><option>b</option></select>',
			act: () => mouseClick('#s'),
			calls: []
		},
		{
			name: 'a primary mouse press on a cued element is not also a free press',
			html: '<div data-tamsoli-press="open"><button data-tamsoli-tap id="b">Go</button><span id="free">x</span></div>',
			act: () => {
				$('#b').dispatchEvent(pointer('pointerdown'));
				$('#free').dispatchEvent(pointer('pointerdown', { pointerType: 'pen' }));
			},
			calls: [
				['tap', undefined, undefined, { input: 'mouse' }, 'press', undefined],
				['open', undefined, undefined, { input: 'pen' }, 'both', undefined]
			]
		},
		{
			name: 'a release attribute plays on pointer up, unless the element also presses',
			html: '<div data-tamsoli-release="select" id="r">r</div><div data-tamsoli-release data-tamsoli-press id="both">b</div>',
			act: () => {
				$('#r').dispatchEvent(pointer('pointerup'));
				$('#both').dispatchEvent(pointer('pointerup'));
			},
			calls: [['select', undefined, undefined, {}, 'both', undefined]]
		}
	])('$name', ({ html, act, calls: expected }) => {
		document.body.innerHTML = html;
		act();
		expect(calls()).toEqual(expected);
	});

	it('plays an event once however many listeners see it', () => {
		document.body.innerHTML = '<button data-tamsoli-tap id="b">Go</button>';
		const second = attachSoundCueDelegation();
		keyboardClick('#b');
		second();
		expect(played).toHaveBeenCalledTimes(1);
	});
});

describe('directions', () => {
	it('moves through a group of selects by index, remembering the chosen one from its state', () => {
		document.body.innerHTML = `<div role="tablist">
			<button data-tamsoli-select id="a">A</button><button data-tamsoli-select aria-selected="true" id="b">B</button>
			<span>gap</span><button data-tamsoli-select id="c">C</button></div>`;
		keyboardClick('#c');
		keyboardClick('#a');
		keyboardClick('#a');
		$('#c').dispatchEvent(pointer('pointerdown')); // compared, not stored
		$('#b').dispatchEvent(pointer('pointerdown'));
		$('#b').dispatchEvent(pointer('click', { detail: 1 }));
		keyboardClick('#b');
		expect(calls().map(([, , , shape, phase]) => [shape, phase])).toEqual([
			[{ input: 'keyboard', direction: 1 }, 'both'],
			[{ input: 'keyboard', direction: -1 }, 'both'],
			[{ input: 'keyboard' }, 'both'],
			[{ input: 'mouse', direction: 1 }, 'press'],
			[{ input: 'mouse', direction: 1 }, 'press'],
			[{}, 'release'],
			[{ input: 'keyboard' }, 'both']
		]);
	});

	it('has no direction in a group where nothing was chosen yet', () => {
		document.body.innerHTML = '<div><button data-tamsoli-select id="a">A</button><button data-tamsoli-select id="b">B</button></div>';
		keyboardClick('#b');
		keyboardClick('#a');
		expect(calls().map(([, , , shape]) => shape)).toEqual([{ input: 'keyboard' }, { input: 'keyboard', direction: -1 }]);
	});

	it.each([
		['aria-pressed="false"', 1],
		['aria-pressed="true"', -1],
		['aria-checked="true" aria-pressed="false"', -1],
		['aria-checked="mixed"', undefined],
		['', undefined]
	])('a toggle with %s goes %s', (state, direction) => {
		document.body.innerHTML = `<button data-tamsoli-toggle ${state} id="b">T</button>`;
		keyboardClick('#b');
		expect(calls()[0][3]).toEqual(direction ? { input: 'keyboard', direction } : { input: 'keyboard' });
	});

	it('a radio toggle goes forward at the press and once checked', () => {
		document.body.innerHTML = '<input type="radio" data-tamsoli-toggle id="r">';
		$('#r').dispatchEvent(pointer('pointerdown'));
		($('#r') as HTMLInputElement).click();
		expect(calls().map(([, , , shape, phase]) => [shape, phase])).toEqual([
			[{ input: 'mouse', direction: 1 }, 'press'],
			[{}, 'release']
		]);
	});

	it('a select field plays on change, by its index against the last change', () => {
		document.body.innerHTML = '<select data-tamsoli-select="tick" id="s"><option>a</option><option>b</option><option>c</option></select>';
		const select = $('#s') as HTMLSelectElement;
		for (const index of [1, 2, 0, 0]) {
			select.selectedIndex = index;
			select.dispatchEvent(new Event('change', { bubbles: true }));
		}
		expect(calls().map(([sound, , , shape]) => [sound, shape])).toEqual([
			['select', {}],
			['select', { direction: 1 }],
			['select', { direction: -1 }],
			['select', {}]
		]);
	});

	it('an input with a select cue plays on change without a direction', () => {
		document.body.innerHTML = '<input type="range" data-tamsoli-select id="r"><input type="text" id="plain">';
		$('#r').dispatchEvent(new Event('change', { bubbles: true }));
		$('#plain').dispatchEvent(new Event('change', { bubbles: true }));
		expect(calls()).toEqual([['select', undefined, undefined, {}, 'both', undefined]]);
	});
});

describe('typing', () => {
	const key = (target: Element, type: 'keydown' | 'keyup', init: KeyboardEventInit & { keyCode?: number }) =>
		target.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));

	function field(html: string, value = '', caret?: [number, number]): HTMLInputElement {
		document.body.innerHTML = html;
		const element = document.querySelector('[data-tamsoli-type]') as HTMLInputElement;
		element.value = value;
		if (caret) element.setSelectionRange(...caret);
		return element;
	}

	it('plays a press per key and its release on key up, paired by code', () => {
		const input = field('<input data-tamsoli-type id="f">');
		key(input, 'keydown', { key: 'a', code: 'KeyA' });
		vi.advanceTimersByTime(50);
		key(input, 'keydown', { key: ' ', code: 'Space' });
		key(input, 'keyup', { key: 'a', code: 'KeyA' });
		key(input, 'keyup', { key: ' ', code: 'Space' });
		key(input, 'keyup', { key: ' ', code: 'Space' });
		expect(calls()).toEqual([
			['type', undefined, undefined, { key: 'printable' }, 'press', 'KeyA'],
			['type', undefined, undefined, { key: 'space' }, 'press', 'Space'],
			['type', undefined, undefined, {}, 'release', 'KeyA'],
			['type', undefined, undefined, {}, 'release', 'Space']
		]);
	});

	it('plays one cue for two keys within 40 ms, and no release for the throttled one', () => {
		const input = field('<input data-tamsoli-type>');
		key(input, 'keydown', { key: 'a', code: 'KeyA' });
		vi.advanceTimersByTime(39);
		key(input, 'keydown', { key: 'b', code: 'KeyB' });
		key(input, 'keyup', { key: 'b', code: 'KeyB' });
		vi.advanceTimersByTime(1); // 40 ms after the last cue, not after the throttled key
		key(input, 'keydown', { key: 'c', code: 'KeyC' });
		expect(calls().map(([, , , , phase, code]) => [phase, code])).toEqual([
			['press', 'KeyA'],
			['press', 'KeyC']
		]);
	});

	it('plays only for the typing element itself', () => {
		document.body.innerHTML = '<div data-tamsoli-type id="d"><input id="child"></div>';
		key($('#child'), 'keydown', { key: 'a', code: 'KeyA' });
		expect(played).not.toHaveBeenCalled();
	});

	it.each([
		{ name: 'a letter', html: '<input data-tamsoli-type>', init: { key: 'x' }, counts: true },
		{ name: 'a non-Latin letter', html: '<input data-tamsoli-type>', init: { key: 'ж' }, counts: true },
		{ name: 'auto-repeat', html: '<input data-tamsoli-type>', init: { key: 'x', repeat: true }, counts: false },
		{ name: 'Shift alone', html: '<input data-tamsoli-type>', init: { key: 'Shift' }, counts: false },
		{ name: 'an arrow key', html: '<input data-tamsoli-type>', init: { key: 'ArrowLeft' }, counts: false },
		{ name: 'Ctrl with a letter', html: '<input data-tamsoli-type>', init: { key: 'c', ctrlKey: true }, counts: false },
		{ name: 'AltGr (Ctrl with Alt)', html: '<input data-tamsoli-type>', init: { key: '@', ctrlKey: true, altKey: true }, counts: true },
		{ name: 'Meta with a letter', html: '<input data-tamsoli-type>', init: { key: 'v', metaKey: true }, counts: false },
		{ name: 'a composing key', html: '<input data-tamsoli-type>', init: { key: 'a', isComposing: true }, counts: false },
		{ name: 'key code 229', html: '<input data-tamsoli-type>', init: { key: 'Process', keyCode: 229 }, counts: false },
		{ name: 'a password field', html: '<input type="password" data-tamsoli-type>', init: { key: 'x' }, counts: false },
		{ name: 'Enter in an input', html: '<input data-tamsoli-type>', init: { key: 'Enter' }, counts: false },
		{ name: 'Enter in a text area', html: '<textarea data-tamsoli-type></textarea>', init: { key: 'Enter' }, counts: true },
		{ name: 'Backspace at the start of an empty field', html: '<input data-tamsoli-type>', init: { key: 'Backspace' }, counts: false },
		{ name: 'Backspace at the start', html: '<input data-tamsoli-type>', value: 'ab', caret: [0, 0], init: { key: 'Backspace' }, counts: false },
		{ name: 'Backspace after text', html: '<input data-tamsoli-type>', value: 'ab', caret: [2, 2], init: { key: 'Backspace' }, counts: true },
		{ name: 'Backspace over a selection at the start', html: '<input data-tamsoli-type>', value: 'ab', caret: [0, 2], init: { key: 'Backspace' }, counts: true },
		{ name: 'Delete at the end', html: '<input data-tamsoli-type>', value: 'ab', caret: [2, 2], init: { key: 'Delete' }, counts: false },
		{ name: 'Delete before text', html: '<input data-tamsoli-type>', value: 'ab', caret: [0, 0], init: { key: 'Delete' }, counts: true },
		{ name: 'auto-repeated Backspace', html: '<input data-tamsoli-type>', value: 'ab', caret: [2, 2], init: { key: 'Backspace', repeat: true }, counts: false },
		{ name: 'Backspace without caret information', html: '<div data-tamsoli-type contenteditable></div>', init: { key: 'Backspace' }, counts: true },
		{ name: 'Backspace in an e-mail field', html: '<input type="email" data-tamsoli-type>', init: { key: 'Backspace' }, counts: true }
	])('$name: counts $counts', ({ html, value, caret, init, counts }) => {
		const element = field(html, value, caret as [number, number] | undefined);
		expect(keyCounts(new KeyboardEvent('keydown', init), element)).toBe(counts);
	});

	it.each([
		['Enter', 'enter'],
		['Backspace', 'delete'],
		['Delete', 'delete'],
		['1', 'printable']
	])('names the key %s %s', (name, expected) => {
		const area = field('<textarea data-tamsoli-type></textarea>', 'abc', [1, 1]);
		key(area, 'keydown', { key: name, code: name });
		expect(calls()[0][3]).toEqual({ key: expected });
	});
});

describe('hover', () => {
	let hoverable = true;
	beforeEach(() => {
		hoverable = true;
		window.matchMedia = ((query: string) => ({ matches: query === '(hover: hover) and (pointer: fine)' && hoverable })) as typeof window.matchMedia;
		document.body.innerHTML = '<p id="out">out</p><div data-tamsoli-hover id="h"><span id="child">child</span></div>';
	});
	const enter = (selector: string, from: string, pointerType = 'mouse') =>
		$(selector).dispatchEvent(new PointerEvent('pointerenter', { pointerType, relatedTarget: $(from) }));

	it('plays once when the mouse comes in, not when it moves between children', () => {
		enter('#h', '#out');
		vi.advanceTimersByTime(500);
		enter('#child', '#h');
		enter('#h', '#child');
		expect(calls()).toEqual([['select', undefined, undefined, {}, 'both', undefined]]);
	});

	it('waits 150 ms between hover cues across the page', () => {
		enter('#h', '#out');
		vi.advanceTimersByTime(149);
		enter('#h', '#out');
		vi.advanceTimersByTime(1);
		enter('#h', '#out');
		expect(played).toHaveBeenCalledTimes(2);
	});

	it('never plays for touch or pen, or where the device cannot hover', () => {
		enter('#h', '#out', 'touch');
		enter('#h', '#out', 'pen');
		hoverable = false;
		enter('#h', '#out');
		expect(played).not.toHaveBeenCalled();
	});
});

describe('holders', () => {
	it('keeps the listeners until the last holder releases, each release counting once', () => {
		document.body.innerHTML = '<button data-tamsoli-tap id="b">Go</button>';
		const second = attachSoundCueDelegation();
		second();
		second();
		keyboardClick('#b');
		expect(played).toHaveBeenCalledTimes(1);
		release();
		keyboardClick('#b');
		expect(played).toHaveBeenCalledTimes(1);
		release = attachSoundCueDelegation(); // a new first holder starts them again
		keyboardClick('#b');
		expect(played).toHaveBeenCalledTimes(2);
	});
});
