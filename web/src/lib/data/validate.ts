// The validators of the five workspace documents and their types, for every
// reader of stored data (the interface and the stand-in service alike).

export { validateWorkspace, removeAgentFromWorkspace, removeAgentFromAgents } from './workspace.ts';
export type { Agent, CustomVoice, WorkspaceDocument, WorkspaceMessage } from './workspace.ts';
export { validateProductDocument, validatePreferences } from './product.ts';
export type { AccountDetails, Preferences, ProductCallEntry, ProductDocument, ProductTaskEntry } from './product.ts';
export { validateContacts, validateMemories, validateRecurringTasks } from './records.ts';
export type { Contact, ContactRule, KnowledgeItem, RecurringTask } from './records.ts';
export { isValidPhoneSettings, mergePhoneSettings } from './phone.ts';
export type { PhoneSettings } from './phone.ts';
export { documentKeys } from './repository.ts';
export type { DashboardSnapshot, DocumentKey, VersionedDocument } from './repository.ts';
