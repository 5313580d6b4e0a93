// Upload limits and the accepted file types of chat attachments and knowledge files.

export const maxFileBytes = 10 * 1024 * 1024;
export const maxMessageBytes = 20 * 1024 * 1024;
export const maxAttachmentsPerMessage = 8;

export const documentExtensions = [
	'pdf', 'doc', 'docx', 'odt', 'rtf', 'txt', 'md', 'mdx', 'tex', 'csv', 'tsv', 'xls', 'xlsx', 'ods',
	'json', 'jsonl', 'ndjson', 'xml', 'yaml', 'yml', 'toml', 'sql', 'parquet', 'arrow', 'feather', 'avro', 'orc', 'log'
] as const;

export const imageExtensions = ['jpg', 'jpeg', 'png', 'gif', 'webp'] as const;

/** The accept list of knowledge file pickers. */
export const documentAccept = documentExtensions.map((extension) => `.${extension}`).join(',');

/** The accept list of the chat attachment picker. */
export const attachmentAccept = `${documentAccept},${imageExtensions.map((extension) => `.${extension}`).join(',')}`;

/** The text after the last ".", or the whole name without one, in lower case. */
function extensionOf(name: string): string {
	return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

export function isDocumentFile(name: string): boolean {
	return (documentExtensions as readonly string[]).includes(extensionOf(name));
}

export function isImageFile(name: string): boolean {
	return (imageExtensions as readonly string[]).includes(extensionOf(name));
}

export function isDocumentOrImage(name: string): boolean {
	return isDocumentFile(name) || isImageFile(name);
}
