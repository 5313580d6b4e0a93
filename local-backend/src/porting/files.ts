// The files of a port: the type of an upload judged from its leading bytes, and the private
// review package as a ZIP.
import { crc32 } from 'node:zlib';

const signatures: { type: string; extension: string; magic: number[] }[] = [
	{ type: 'application/pdf', extension: 'pdf', magic: [0x25, 0x50, 0x44, 0x46, 0x2d] }, // "%PDF-"
	{ type: 'image/jpeg', extension: 'jpg', magic: [0xff, 0xd8, 0xff] },
	{ type: 'image/png', extension: 'png', magic: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] },
];

/** PDF, JPEG or PNG by their leading bytes; null for anything else, whatever it claims to be. */
export function sniffDocumentType(bytes: Uint8Array): string | null {
	return signatures.find(({ magic }) => magic.every((byte, index) => bytes[index] === byte))?.type ?? null;
}

export function extensionOfType(type: string): string {
	return signatures.find((signature) => signature.type === type)?.extension ?? 'bin';
}

export interface ZipEntry {
	name: string;
	bytes: Buffer;
}

/** A ZIP archive of stored (uncompressed) entries with UTF-8 names. */
export function zipArchive(entries: ZipEntry[], modified = new Date()): Buffer {
	// MS-DOS date and time, as every ZIP reader expects them.
	const time = (modified.getHours() << 11) | (modified.getMinutes() << 5) | (modified.getSeconds() >> 1);
	const date = ((Math.max(modified.getFullYear(), 1980) - 1980) << 9) | ((modified.getMonth() + 1) << 5) | modified.getDate();
	const locals: Buffer[] = [];
	const centrals: Buffer[] = [];
	let offset = 0;
	for (const entry of entries) {
		const name = Buffer.from(entry.name, 'utf8');
		const crc = crc32(entry.bytes);
		const local = Buffer.alloc(30);
		local.writeUInt32LE(0x04034b50, 0);
		local.writeUInt16LE(20, 4); // version needed
		local.writeUInt16LE(0x0800, 6); // UTF-8 names
		local.writeUInt16LE(0, 8); // stored
		local.writeUInt16LE(time, 10);
		local.writeUInt16LE(date, 12);
		local.writeUInt32LE(crc, 14);
		local.writeUInt32LE(entry.bytes.length, 18);
		local.writeUInt32LE(entry.bytes.length, 22);
		local.writeUInt16LE(name.length, 26);
		local.writeUInt16LE(0, 28);
		const central = Buffer.alloc(46);
		central.writeUInt32LE(0x02014b50, 0);
		central.writeUInt16LE(20, 4); // made by
		central.writeUInt16LE(20, 6);
		central.writeUInt16LE(0x0800, 8);
		central.writeUInt16LE(0, 10);
		central.writeUInt16LE(time, 12);
		central.writeUInt16LE(date, 14);
		central.writeUInt32LE(crc, 16);
		central.writeUInt32LE(entry.bytes.length, 20);
		central.writeUInt32LE(entry.bytes.length, 24);
		central.writeUInt16LE(name.length, 28);
		central.writeUInt32LE(offset, 42);
		locals.push(local, name, entry.bytes);
		centrals.push(central, name);
		offset += local.length + name.length + entry.bytes.length;
	}
	const directory = Buffer.concat(centrals);
	const end = Buffer.alloc(22);
	end.writeUInt32LE(0x06054b50, 0);
	end.writeUInt16LE(entries.length, 8);
	end.writeUInt16LE(entries.length, 10);
	end.writeUInt32LE(directory.length, 12);
	end.writeUInt32LE(offset, 16);
	return Buffer.concat([...locals, directory, end]);
}
