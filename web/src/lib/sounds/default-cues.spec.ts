// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { defaultChangeCue, defaultClickCue } from './default-cues';

function target(html: string): Element {
	document.body.innerHTML = html;
	return document.querySelector('#t') ?? document.body.firstElementChild!;
}

const cue = (name: string, direction?: string) => ({ name, options: direction ? { emphasis: 'subtle', direction } : { emphasis: 'subtle' } });

describe('the default click cue', () => {
	it.each([
		['<button>Save</button>', cue('tap')],
		['<div role="button">Save</div>', cue('tap')],
		['<button><span id="t">Save</span></button>', cue('tap')],
		['<button aria-label="Close dialog"><svg id="t"></svg></button>', cue('close')],
		['<button><svg data-icon="close"></svg></button>', cue('close')],
		['<button aria-label="DISMISS">x</button>', cue('close')],
		['<button aria-label="Closet">x</button>', cue('tap')],
		['<button aria-label="Open and close">x</button>', cue('tap')],
		['<button> × </button>', cue('close')],
		['<button>✕</button>', cue('close')],
		['<button>✖</button>', cue('close')],
		['<button>x</button>', cue('tap')],
		['<a href="/app/calls">Calls</a>', cue('navigate')],
		['<a href="/" aria-label="Close the guide">Back</a>', cue('close')],
		['<a>No address</a>', null],
		['<button role="switch" aria-checked="true">Wi-Fi</button>', cue('toggle', 'back')],
		['<button role="switch" aria-checked="false">Wi-Fi</button>', cue('toggle', 'forward')],
		['<button role="switch">Wi-Fi</button>', cue('toggle', 'forward')],
		['<button aria-pressed="true">Bold</button>', cue('toggle', 'back')],
		['<button aria-pressed="false" aria-expanded="false">Bold</button>', cue('toggle', 'forward')],
		['<a href="/x" aria-pressed="true">Pinned</a>', cue('navigate')],
		['<div role="tab">Week</div>', cue('select')],
		['<div role="option">Monday</div>', cue('select')],
		['<div role="menuitem">Rename</div>', cue('select')],
		['<details><summary id="t">More</summary></details>', cue('open')],
		['<details open><summary id="t">More</summary></details>', cue('close')],
		['<button aria-expanded="true">Menu</button>', cue('close')],
		['<button aria-expanded="false">Menu</button>', cue('open')],
		['<div role="tab" aria-expanded="true">Week</div>', cue('select')],
		['<input type="checkbox">', null],
		['<input type="radio">', null],
		['<button disabled>Save</button>', null],
		['<button aria-disabled="true">Save</button>', null],
		['<fieldset disabled><button id="t">Save</button></fieldset>', null],
		['<div data-sound-ignore><button id="t">Menu</button></div>', null],
		['<div data-tamsoli-close><button id="t">Close</button></div>', null],
		['<button data-tamsoli-tap>Go</button>', null],
		['<div>Plain text</div>', null],
		['<input type="text">', null]
	])('%s', (html, expected) => {
		expect(defaultClickCue(target(html))).toEqual(expected);
	});
});

describe('the default change cue', () => {
	it.each([
		['<input type="checkbox" checked>', cue('toggle', 'forward')],
		['<input type="checkbox">', cue('toggle', 'back')],
		['<select><option>a</option></select>', cue('select')],
		['<input type="radio">', cue('select')],
		['<input type="range">', cue('select')],
		['<input type="text">', null],
		['<textarea></textarea>', null],
		['<div data-sound-ignore><input type="checkbox" id="t"></div>', null],
		['<label data-tamsoli-toggle><input type="checkbox" id="t"></label>', null]
	])('%s', (html, expected) => {
		expect(defaultChangeCue(target(html))).toEqual(expected);
	});
});
