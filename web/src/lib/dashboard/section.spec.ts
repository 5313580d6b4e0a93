import { describe, expect, it } from 'vitest';
import { dashboardSection, documentTitle } from './section';

describe('dashboardSection', () => {
	it.each([
		['/app/assistants', 'Assistants'],
		['/app', 'Assistants'],
		['/app/', 'Assistants'],
		['/app/unknown', 'Assistants'],
		['/app/calls', 'Calls'],
		['/app/contacts', 'Contacts'],
		['/app/memory', 'Knowledge'],
		['/app/settings', 'Settings'],
		// Substring tests in a fixed order: contacts before calls, memory before settings.
		['/app/settings/contacts', 'Contacts'],
		['/app/calls/memory', 'Knowledge'],
		['/app/settings/calls', 'Calls']
	])('%s shows %s', (path, section) => {
		expect(dashboardSection(path)).toBe(section);
	});

	it('titles the page by section', () => {
		expect(documentTitle('Knowledge')).toBe('Knowledge | Tolvaris');
	});
});
