// Stored files of knowledge items: a File item's file goes once no item of any agent uses it.
import type { KnowledgeItem } from '$lib/data/records';
import type { FetchFunction } from '$lib/data/repository';

/** Whether an item of the list, of any agent, still points at the file. */
function fileInUse(items: readonly KnowledgeItem[], fileId: string): boolean {
	return items.some((item) => item.fileId === fileId);
}

/**
 * Deletes the stored file unless an item of the list still uses it. True when the file is gone
 * or kept on purpose (a 404 means it is gone already); false when it may remain.
 */
export async function deleteUnusedFile(request: FetchFunction, items: readonly KnowledgeItem[], fileId: string): Promise<boolean> {
	if (fileInUse(items, fileId)) return true;
	try {
		const response = await request(`/app/files/${encodeURIComponent(fileId)}`, { method: 'DELETE' });
		return response.ok || response.status === 404;
	} catch {
		return false;
	}
}
