// Sound cues in the running interface, with trusted input. An init script notes every voice
// the engine connects to its output (gain 5.8): a voice's gain is the recipe's masterGain ×
// the page's volume 0.25, which names the cue.
import { expect, test, type Page } from '@playwright/test';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appUrl, demo, demoUser, signIn, tokenFor } from './support';

test.use({ viewport: { width: 1280, height: 820 } });

// masterGain of the default recipes, and of the press tap used by the fixture.
const gains: Record<string, number> = {
	tap: 0.39,
	type: 0.375,
	select: 0.306,
	toggle: 0.24,
	open: 0.335,
	close: 0.258,
	success: 0.566,
	error: 0.501,
	navigate: 0.322,
	warning: 0.437,
	loading: 0.106,
	ready: 0.467,
	attention: 0.551,
	count: 0.336,
	'press tap': 0.0431
};

declare global {
	interface Window {
		__voices: number[];
		__contexts: number;
	}
}

async function listenForCues(page: Page) {
	await page.addInitScript(() => {
		window.__voices = [];
		window.__contexts = 0;
		const Context = window.AudioContext;
		window.AudioContext = class extends Context {
			constructor(options?: AudioContextOptions) {
				super(options);
				window.__contexts += 1;
			}
		};
		const connect = AudioNode.prototype.connect as (this: AudioNode, target: AudioNode, ...rest: number[]) => AudioNode;
		AudioNode.prototype.connect = function (this: AudioNode, target: AudioNode | AudioParam, ...rest: number[]) {
			if (this instanceof GainNode && target instanceof GainNode && Math.abs(target.gain.value - 5.8) < 1e-5) window.__voices.push(this.gain.value);
			return connect.call(this, target as AudioNode, ...rest);
		} as typeof AudioNode.prototype.connect;
	});
}

function named(gain: number): string {
	const match = Object.entries(gains).find(([, master]) => Math.abs(master * 0.25 - gain) < 1e-6);
	return match ? match[0] : `gain ${gain}`;
}

/** The cues played since the last call. */
async function takeCues(page: Page): Promise<string[]> {
	const voices = await page.evaluate(() => window.__voices.splice(0));
	return voices.map(named);
}

test('nothing plays before the first input: no audio context, not even for a toast or a cue attribute', async ({ page }) => {
	const token = await tokenFor(demo.email, demo.password);
	await listenForCues(page);
	await page.addInitScript((value) => localStorage.setItem('tolvaris_auth_token', value), token);
	await page.goto(appUrl('/app/assistants'));
	// Playwright's own queries count as input, so this part reads the page without a gesture.
	const cdp = await page.context().newCDPSession(page);
	const quietly = async <T>(expression: string): Promise<T> =>
		((await cdp.send('Runtime.evaluate', { expression, userGesture: false, awaitPromise: true, returnByValue: true })).result.value as T);
	const until = (condition: string) =>
		quietly(`new Promise((done) => { const check = () => (${condition}) ? done(true) : setTimeout(check, 50); check(); })`);
	await until(`document.querySelector('input[aria-label="Upload files"]')`);

	await quietly(`(() => {
		const probe = document.createElement('button');
		probe.setAttribute('data-tamsoli-close', '');
		document.body.append(probe);
		probe.click();
		probe.remove();
	})()`);
	const folder = mkdtempSync(join(tmpdir(), 'tolvaris-sounds-'));
	try {
		const file = join(folder, 'setup.exe');
		writeFileSync(file, 'MZ');
		const { root } = await cdp.send('DOM.getDocument');
		const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: 'input[aria-label="Upload files"]' });
		await cdp.send('DOM.setFileInputFiles', { nodeId, files: [file] });
	} finally {
		rmSync(folder, { recursive: true, force: true });
	}
	await until(`document.querySelector('.toast')`);
	expect(await quietly(`[navigator.userActivation.hasBeenActive, window.__contexts, window.__voices.length]`)).toEqual([false, 0, 0]);

	// The first trusted click plays its own cue, and nothing that came before it.
	await page.getByRole('button', { name: 'Dismiss notification' }).click();
	expect(await takeCues(page)).toEqual(['close']);
	expect(await page.evaluate(() => window.__contexts)).toBe(1);
});

test('the dashboard’s controls play their cues, once each', async ({ page }) => {
	const user = await demoUser();
	await listenForCues(page);
	await signIn(page, user.email, user.password);
	await takeCues(page);

	await page.getByRole('button', { name: 'Create agent', exact: true }).first().click();
	expect(await takeCues(page)).toEqual(['tap']);
	// A disabled control plays nothing: the dialog's submit before a name is typed.
	const submit = page.locator('dialog.agent-creation-modal').getByRole('button', { name: 'Create agent' });
	await expect(submit).toBeDisabled();
	await submit.click({ force: true });
	await page.getByRole('button', { name: 'Close agent creation' }).click();
	expect(await takeCues(page)).toEqual(['close']);

	// A chat-header panel button sounds by its expanded state: open, then close.
	const tasks = page.getByRole('button', { name: 'Tasks', exact: true });
	await tasks.click();
	await expect(tasks).toHaveAttribute('aria-expanded', 'true');
	expect(await takeCues(page)).toEqual(['open']);
	await tasks.click();
	expect(await takeCues(page)).toEqual(['close']);

	// A dropdown plays its own open and close; its trigger nothing.
	const callOptions = page.getByRole('button', { name: 'Call options' });
	await callOptions.click();
	await expect(page.getByRole('menuitem', { name: 'Phone call' })).toBeVisible();
	expect(await takeCues(page)).toEqual(['open']);
	await callOptions.click();
	await expect(page.getByRole('menuitem', { name: 'Phone call' })).toBeHidden();
	expect(await takeCues(page)).toEqual(['close']);

	// The file-sharing tick: one toggle, by its label as by the box.
	await page.getByLabel('Upload files').setInputFiles({ name: 'price list.txt', mimeType: 'text/plain', buffer: Buffer.from('Haircut 30') });
	const sharing = page.getByRole('checkbox', { name: 'Allow the assistant to use these files on calls' });
	await page.getByText('Allow the assistant to use these files on calls').click();
	await expect(sharing).toBeChecked();
	expect(await takeCues(page)).toEqual(['toggle']);
	await sharing.click();
	await expect(sharing).not.toBeChecked();
	expect(await takeCues(page)).toEqual(['toggle']);
	await page.getByRole('button', { name: 'Remove price list.txt' }).click();
	expect(await takeCues(page)).toEqual(['close']);

	// The Files dialog: its segmented control toggles, a scripted click plays nothing, its close button closes.
	await page.getByRole('button', { name: 'Files', exact: true }).click();
	const dialog = page.getByRole('dialog');
	await expect(dialog.getByRole('group', { name: 'File type' })).toBeVisible();
	expect(await takeCues(page)).toEqual(['tap']);
	await dialog.getByRole('button', { name: 'Media' }).click();
	await expect(dialog.getByRole('button', { name: 'Media' })).toHaveAttribute('aria-pressed', 'true');
	expect(await takeCues(page)).toEqual(['toggle']);
	await dialog.getByRole('button', { name: 'Document' }).evaluate((button: HTMLElement) => button.click());
	await expect(dialog.getByRole('button', { name: 'Document' })).toHaveAttribute('aria-pressed', 'true');
	expect(await takeCues(page)).toEqual([]);
	await dialog.getByRole('button', { name: 'Close dialog' }).click();
	await expect(dialog).toBeHidden();
	expect(await takeCues(page)).toEqual(['close']);

	// A toast is ready when it shows, and its close button closes it with one cue.
	await page.getByLabel('Upload files').setInputFiles({ name: 'setup.exe', mimeType: 'application/octet-stream', buffer: Buffer.from('MZ') });
	await expect(page.locator('.toast')).toBeVisible();
	await expect.poll(() => takeCues(page)).toEqual(['ready']);
	await page.getByRole('button', { name: 'Dismiss notification' }).click();
	expect(await takeCues(page)).toEqual(['close']);
});

test('a link of the sign-in page navigates', async ({ page }) => {
	await listenForCues(page);
	await page.goto(appUrl('/login'));
	await page.getByRole('link', { name: 'Create account' }).click();
	await expect(page).toHaveURL(/\/register$/);
	expect(await takeCues(page)).toEqual(['navigate']);
});

const fixture = `<div id="cue-fixture">
	<button id="close-expanded" aria-label="Close the panel" aria-expanded="true">Panel</button>
	<a id="switch-link" href="#somewhere" role="switch" aria-checked="true">Link</a>
	<button id="switch" role="switch" aria-checked="true" aria-expanded="false">Switch</button>
	<div id="tab" role="tab" aria-expanded="false">Tab</div>
	<details><summary id="summary">More</summary><p>Details</p></details>
	<button id="expander" aria-expanded="false">Expand</button>
	<button id="plain">Plain</button>
	<div data-sound-ignore><button id="ignored">Ignored</button></div>
	<button id="disabled" disabled>Disabled</button>
	<div data-tamsoli-theme="press"><button id="pressed" data-tamsoli-tap>Press</button></div>
	<div id="hover" data-tamsoli-hover style="padding: 8px">Hover <span id="hover-child">child</span></div>
	<input id="typing" data-tamsoli-type aria-label="Typing">
	<textarea id="notes" data-tamsoli-type aria-label="Notes"></textarea>
</div>`;

async function openFixture(page: Page) {
	await listenForCues(page);
	await page.goto(appUrl('/login'));
	await expect(page.locator('input[type="email"]')).toBeVisible();
	await page.evaluate((html) => document.body.insertAdjacentHTML('afterbegin', html), fixture);
	await takeCues(page);
}

test.describe('a fixture page', () => {
	test('plays the first click rule that matches', async ({ page }) => {
		await openFixture(page);
		const clicks: [string, string[]][] = [
			['#close-expanded', ['close']], // close-like before aria-expanded
			['#switch-link', ['navigate']], // a link before a switch
			['#switch', ['toggle']], // a switch before aria-expanded
			['#tab', ['select']], // a tab before aria-expanded
			['#summary', ['open']],
			['#summary', ['close']],
			['#expander', ['open']],
			['#plain', ['tap']],
			['#ignored', []],
			['#pressed', ['press tap', 'press tap']] // a mouse press, then its release layers at the click
		];
		for (const [selector, expected] of clicks) {
			await page.locator(selector).click();
			expect(await takeCues(page), selector).toEqual(expected);
		}
		await page.locator('#disabled').click({ force: true });
		expect(await takeCues(page)).toEqual([]);
	});

	test('types with a cue per key, at most one per 40 ms, and hovers once', async ({ page }) => {
		await openFixture(page);
		await page.clock.install();
		await page.clock.pauseAt(Date.now() + 60_000); // the throttle reads the page's clock
		const typing = page.locator('#typing');
		await typing.click();
		await takeCues(page);
		await page.keyboard.press('a');
		await page.keyboard.press('b'); // within 40 ms on the page's clock
		expect(await takeCues(page)).toEqual(['type']);
		await page.clock.runFor(50);
		await page.keyboard.press('Enter'); // not in an input
		await page.keyboard.press('Home');
		await page.keyboard.press('Backspace'); // nothing before the caret
		expect(await takeCues(page)).toEqual([]);
		await page.keyboard.press('Delete');
		expect(await takeCues(page)).toEqual(['type']);
		await page.clock.runFor(50);
		await page.locator('#notes').focus();
		await page.keyboard.press('Enter');
		expect(await takeCues(page)).toEqual(['type']);

		await page.clock.runFor(200);
		await page.mouse.move(1200, 800);
		await page.locator('#hover').hover({ position: { x: 2, y: 2 } });
		await page.locator('#hover-child').hover();
		await page.locator('#hover').hover({ position: { x: 2, y: 2 } });
		expect(await takeCues(page)).toEqual(['select']);
	});
});

test.describe('touch', () => {
	test.use({ hasTouch: true });

	test('a tap plays once at the click, and hover plays nothing', async ({ page }) => {
		await openFixture(page);
		await page.locator('#pressed').tap();
		expect(await takeCues(page)).toEqual(['press tap']);
		await page.locator('#plain').tap();
		expect(await takeCues(page)).toEqual(['tap']);
		await page.locator('#hover').tap();
		expect(await takeCues(page)).toEqual([]);
	});
});
