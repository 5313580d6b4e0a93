// Which dashboard section a path shows. Every /app page is drawn by the dashboard layout
// itself; the path only picks the section.

export type DashboardSection = 'Assistants' | 'Calls' | 'Contacts' | 'Knowledge' | 'Settings';

/** Substring tests, first match wins; anything else is the Assistants section. */
const sectionTests: readonly (readonly [fragment: string, section: DashboardSection])[] = [
	['/contacts', 'Contacts'],
	['/memory', 'Knowledge'],
	['/calls', 'Calls'],
	['/settings', 'Settings']
];

export function dashboardSection(pathname: string): DashboardSection {
	for (const [fragment, section] of sectionTests) {
		if (pathname.includes(fragment)) return section;
	}
	return 'Assistants';
}

export const sectionRoutes: Readonly<Record<DashboardSection, string>> = Object.freeze({
	Assistants: '/app/assistants',
	Calls: '/app/calls',
	Contacts: '/app/contacts',
	Knowledge: '/app/memory',
	Settings: '/app/settings'
});

/** The entries of the sidebar's workspace navigation, in order. */
export const navigationSections: readonly DashboardSection[] = ['Assistants', 'Calls', 'Contacts', 'Knowledge'];

export function documentTitle(section: DashboardSection): string {
	return `${section} | Tolvaris`;
}
