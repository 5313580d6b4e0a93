import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { dashboardRepositoryKey } from '$lib/data/context';
import type { KnowledgeItem } from '$lib/data/records';
import { createDashboardRepository } from '$lib/data/repository';
import { DASHBOARD_PLATFORM_KEY, type DashboardPlatform } from '$lib/platform/dashboard-platform';
import { FakeBackend } from '../testing/fake-backend';
import KnowledgePanel from './KnowledgePanel.svelte';

beforeAll(() => {
	// jsdom has no Web Animations: the side panel's transition finishes at once.
	Element.prototype.animate ??= function (this: Element) {
		const animation = { onfinish: null as (() => void) | null, cancel() {}, finish() {}, currentTime: 0 };
		queueMicrotask(() => animation.onfinish?.());
		return animation as unknown as Animation;
	};
});

const hours: KnowledgeItem = { id: 'hours', agentId: 'agent-front', kind: 'Text', title: 'Opening hours', content: 'Mon–Fri 8–18\nSat 9–13' };
const guide: KnowledgeItem = { id: 'guide', agentId: 'agent-front', kind: 'File', title: 'Guide.pdf', content: '', fileId: 'file-guide' };
const parking: KnowledgeItem = { id: 'parking', agentId: 'agent-scheduler', kind: 'Text', title: 'Parking', content: 'Elm Street.' };

function setup({ agentId = 'agent-front', agentName = 'Front Desk', variant = 'native' as 'native' | 'web', memories = [hours, guide, parking] } = {}) {
	const backend = new FakeBackend({ memories });
	const repository = createDashboardRepository(backend.snapshot(), backend.request);
	const saved: string[] = [];
	const platform = {
		variant,
		request: backend.request,
		saveBytesToFile: async (name: string) => {
			saved.push(name);
			return true;
		}
	} as unknown as DashboardPlatform;
	const props = { agentId, agentName, onadd: vi.fn(), onedit: vi.fn(), onclose: vi.fn() };
	render(KnowledgePanel, {
		props,
		context: new Map<unknown, unknown>([
			[DASHBOARD_PLATFORM_KEY, platform],
			[dashboardRepositoryKey, repository]
		])
	});
	return { backend, props, saved };
}

const previews = () => screen.getAllByRole('button', { expanded: false }).concat(screen.queryAllByRole('button', { expanded: true }));
const preview = (title: string) => previews().find((button) => button.textContent?.includes(title))!;
const detail = (id: string) => document.getElementById(`memory-detail-${id}`)!;

describe('the knowledge panel', () => {
	it('focuses its heading, refreshes, and lists the agent’s items with their type', async () => {
		const { backend } = setup();
		expect(screen.getByRole('heading', { name: 'Knowledge' })).toHaveFocus();
		await vi.waitFor(() => expect(backend.calls.map((call) => `${call.method} ${call.path}`)).toEqual(['GET /app/data/memories']));
		const list = screen.getByRole('region', { name: 'Saved knowledge' });
		expect(list.querySelector('.context-caption')).toHaveTextContent('Saved knowledge · Front Desk');
		const articles = list.querySelectorAll('article');
		expect([...articles].map((article) => article.querySelector('strong')?.textContent)).toEqual(['Opening hours', 'Guide.pdf']);
		expect([...articles].map((article) => article.querySelector('.type-label')?.textContent?.trim())).toEqual(['Text', 'File']);
		expect(articles[0].querySelector('.memory-content')).toHaveClass('clamped');
	});

	it('expands one item at a time, with its actions; Download only for a File item', async () => {
		const { backend, props, saved } = setup();
		backend.routes.set('/app/files/file-guide', () => new Response('%PDF guide'));
		await fireEvent.click(preview('Opening hours'));
		expect(preview('Opening hours')).toHaveAttribute('aria-expanded', 'true');
		expect(preview('Opening hours').querySelector('.memory-content')).not.toHaveClass('clamped');
		expect(detail('hours')).toBeVisible();
		expect(within(detail('hours')).queryByRole('button', { name: 'Download' })).toBeNull();
		await fireEvent.click(within(detail('hours')).getByRole('button', { name: 'Edit knowledge' }));
		expect(props.onedit).toHaveBeenCalledWith(hours);

		await fireEvent.click(preview('Guide.pdf'));
		expect(preview('Opening hours')).toHaveAttribute('aria-expanded', 'false');
		expect(detail('hours')).not.toBeVisible();
		await fireEvent.click(within(detail('guide')).getByRole('button', { name: 'Download' }));
		await vi.waitFor(() => expect(saved).toEqual(['Guide.pdf']));
		await fireEvent.click(preview('Guide.pdf'));
		expect(detail('guide')).not.toBeVisible();

		await fireEvent.click(screen.getByRole('button', { name: 'Add knowledge' }));
		expect(props.onadd).toHaveBeenCalledOnce();
	});

	it('offers a plain download link in the web variant', () => {
		setup({ variant: 'web' });
		const link = within(detail('guide')).getByRole('link', { name: 'Download', hidden: true });
		expect(link).toHaveAttribute('href', '/app/files/file-guide');
		expect(link).toHaveAttribute('download');
	});

	it('names the agent when it has no knowledge', () => {
		setup({ agentId: 'agent-new', agentName: 'Night Shift' });
		expect(screen.getByRole('heading', { name: 'No saved knowledge' })).toBeInTheDocument();
		expect(screen.getByText('Saved knowledge for Night Shift will appear here.')).toBeInTheDocument();
	});

	it('deletes an item, offers Retry for a file left behind, and focuses its heading', async () => {
		const { backend } = setup();
		let refusals = 1;
		backend.routes.set('/app/files/file-guide', () => (refusals-- > 0 ? new Response('', { status: 503 }) : Response.json({})));
		await fireEvent.click(preview('Guide.pdf'));
		await fireEvent.click(within(detail('guide')).getByRole('button', { name: 'Delete knowledge' }));
		await vi.waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('Knowledge removed, but its file could not be deleted.'));
		expect(screen.queryByText('Guide.pdf')).toBeNull();
		expect(screen.getByRole('heading', { name: 'Knowledge' })).toHaveFocus();

		await fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
		await vi.waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
		expect(backend.calls.filter((call) => call.method === 'DELETE')).toHaveLength(2);
	});
});
