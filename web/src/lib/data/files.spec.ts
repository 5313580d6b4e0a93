import { describe, expect, it } from 'vitest';
import { attachmentAccept, documentAccept, documentExtensions, isDocumentFile, isDocumentOrImage, isImageFile } from './files.ts';

describe('file kinds', () => {
	it.each([
		['Report.PDF', true, false],
		['archive.tar.gz', false, false],
		['photo.JPEG', false, true],
		['notes.final.md', true, false],
		['log', true, false],
		['', false, false],
		['image.webp.exe', false, false],
		['.csv', true, false]
	])('%j: document %s, image %s', (name, document, image) => {
		expect(isDocumentFile(name)).toBe(document);
		expect(isImageFile(name)).toBe(image);
		expect(isDocumentOrImage(name)).toBe(document || image);
	});

	it('lists every extension in the accept lists', () => {
		expect(documentExtensions).toHaveLength(28);
		expect(documentAccept.split(',')).toEqual(documentExtensions.map((extension) => `.${extension}`));
		expect(attachmentAccept).toBe(`${documentAccept},.jpg,.jpeg,.png,.gif,.webp`);
	});
});
