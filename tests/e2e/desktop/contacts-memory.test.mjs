// Contacts and knowledge in the real program: a contact with its call rule, a knowledge note
// and a confirmed learned fact are stored through WebKit's fetch and shown after a reload.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { backend } from './standin.mjs';
import { openSession, waitFor } from './webdriver.mjs';
import { signedInProgram } from './signed-in.mjs';

// Runs in the page: clicks the first button whose text or label is `name` inside `scope`.
function clickButton(scope, name) {
  const root = scope ? document.querySelector(scope) : document;
  const button = [...(root?.querySelectorAll('button') ?? [])].find(
    (candidate) => candidate.getAttribute('aria-label') === name || candidate.textContent.trim() === name
  );
  if (!button || button.disabled) return false;
  button.click();
  return true;
}

// Runs in the page: types into a field as the user would, so bound state follows.
function fill(selector, value) {
  const field = document.querySelector(selector);
  if (!field) return false;
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
}

describe('contacts and knowledge', () => {
  const program = signedInProgram();

  async function stored(path) {
    const response = await fetch(`${backend}${path}`, { headers: { authorization: `Bearer ${program.token}` } });
    return response.json();
  }

  // (WebKit's driver may answer no screenshot once a modal dialog has been shown: take them first.)
  async function screenshot(session, name) {
    const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
    if (folder) writeFileSync(join(folder, name), await session.screenshot());
  }

  test('keeps a contact with its rule, a note and a confirmed fact', async () => {
    const session = await openSession(program.driver);
    try {
      await waitFor(session, () => document.querySelector('nav[aria-label="Workspace"]') !== null, 20000);

      await waitFor(session, clickButton, 5000, 'nav[aria-label="Workspace"]', 'Contacts');
      await waitFor(session, () => document.querySelector('.contacts-card .count')?.textContent === '3 contacts');
      await screenshot(session, 'desktop-contacts.png');
      assert.ok(await session.execute(clickButton, '.contacts-toolbar', 'Add contact'));
      await waitFor(session, () => document.querySelector('dialog.contact-dialog')?.open);
      await session.execute(fill, 'dialog.contact-dialog input[autocomplete="name"]', 'Ana Souza');
      await session.execute(fill, 'dialog.contact-dialog input[type="tel"]', '+1 (202) 555-0145');
      await session.execute(clickButton, 'dialog.contact-dialog', 'Sunday');
      assert.ok(await session.execute(clickButton, 'dialog.contact-dialog', 'Save contact'));
      await waitFor(session, () => document.querySelector('.contacts-card .count')?.textContent === '4 contacts');
      const contacts = (await stored('/app/data/contacts')).value;
      const ana = contacts.find((contact) => contact.name === 'Ana Souza');
      assert.deepEqual(ana.rule.days, ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday']);

      await session.execute(clickButton, 'nav[aria-label="Workspace"]', 'Knowledge');
      await waitFor(session, () => document.querySelectorAll('.learned-fact').length === 3);
      await session.execute(fill, 'input[aria-label="Context title"]', 'Insurance');
      await session.execute(fill, 'textarea[aria-label="Text context"]', 'We accept Delta Dental and Cigna.');
      assert.ok(await waitFor(session, clickButton, 5000, '.context-form', 'Save knowledge'));
      await waitFor(session, () => [...document.querySelectorAll('.context-card h3')].some((title) => title.textContent === 'Insurance'));
      await session.execute(() => {
        const fact = [...document.querySelectorAll('.learned-fact')].find((node) => node.textContent.includes('Maria Lopez'));
        [...fact.querySelectorAll('button')].find((button) => button.textContent.trim() === 'Save knowledge').click();
      });
      await waitFor(session, () =>
        [...document.querySelectorAll('.learned-fact')].some((node) => node.textContent.includes('Maria Lopez') && node.textContent.includes('Confirmed'))
      );
      await screenshot(session, 'desktop-knowledge.png');

      await session.execute(() => location.reload());
      await waitFor(session, () => [...document.querySelectorAll('.context-card h3')].some((title) => title.textContent === 'Insurance'), 20000);
      const facts = await stored('/app/agent-memory?agent=agent-front-desk');
      assert.equal(facts.find((fact) => fact.id === 'fact-maria-mornings').state, 'confirmed');
    } finally {
      await session.close();
    }
  });
});
