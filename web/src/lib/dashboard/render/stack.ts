// What drawing agent responses and approval cards takes: the renderer with its one catalog
// component, the markdown renderer and sanitiser, the card schemas, and the source badges with
// the public suffix list. The dashboard loads it through loadResponseStack when it first has a
// response to draw, not with its first screen.
export { default as ResponseProvider } from './ResponseProvider.svelte';
export { default as ResponseRenderer } from './ResponseRenderer.svelte';
export { default as SourceBadges } from './SourceBadges.svelte';
export { responseRegistry } from './registry';
