// Workspace hooks for the dashboard's state tests: each one records its calls.
import { vi } from 'vitest';
import type { DashboardSection } from '../section';
import type { WorkspaceHooks } from '../workspace-state.svelte';

/** Hooks of a layout showing `section`. */
export function recordingHooks(section: DashboardSection = 'Assistants') {
	return {
		section: () => section,
		navigate: vi.fn(),
		closeNavigation: vi.fn(),
		hideDropdowns: vi.fn(),
		focus: vi.fn(),
		stopVoicePreview: vi.fn(),
		resetComposer: vi.fn(),
		clearComposerContext: vi.fn(),
		clearSearch: vi.fn(),
		loadSharedFiles: vi.fn()
	} satisfies WorkspaceHooks;
}
