// WAV files of 16-bit PCM mono samples, as the stand-in's generated sounds are made.

/** A WAV file of `pcm` at `rate` samples a second. */
export function pcmWav(pcm: Int16Array, rate: number): Buffer {
	const data = pcm.length * 2;
	const file = Buffer.alloc(44 + data);
	file.write('RIFF', 0, 'ascii');
	file.writeUInt32LE(36 + data, 4);
	file.write('WAVE', 8, 'ascii');
	file.write('fmt ', 12, 'ascii');
	file.writeUInt32LE(16, 16); // size of the fmt chunk
	file.writeUInt16LE(1, 20); // PCM
	file.writeUInt16LE(1, 22); // mono
	file.writeUInt32LE(rate, 24);
	file.writeUInt32LE(rate * 2, 28); // bytes per second
	file.writeUInt16LE(2, 32); // bytes per frame
	file.writeUInt16LE(16, 34); // bits per sample
	file.write('data', 36, 'ascii');
	file.writeUInt32LE(data, 40);
	for (let i = 0; i < pcm.length; i++) file.writeInt16LE(pcm[i], 44 + i * 2);
	return file;
}
