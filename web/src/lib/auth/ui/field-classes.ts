// Literal class strings, so Tailwind finds them when it scans the sources.
export const inputBase =
	'w-full rounded-xl border bg-white/5 pr-3 text-sm text-zinc-100 placeholder:text-zinc-500 outline-none transition disabled:opacity-60';
export const inputNormal = 'border-white/10 focus:border-primary/50 focus:ring-2 focus:ring-primary/20';
export const inputInvalid = 'border-red-500/60 focus:border-red-500 focus:ring-2 focus:ring-red-500/30';
export const labelClass = 'flex flex-col gap-1.5 text-sm font-medium text-zinc-300';
export const iconClass = 'pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-zinc-500';
