// Which component draws each element type of a response spec.
import type { Component, Snippet } from 'svelte';
import type { ElementEvent, ElementProps } from './catalog';
import Element from './Element.svelte';

export interface ElementComponentProps {
	props: ElementProps;
	emit: (event: ElementEvent) => void;
	children?: Snippet;
}

export type ResponseRegistry = Record<string, Component<ElementComponentProps>>;

/** The only registry the program uses: the one catalog component. */
export const responseRegistry: ResponseRegistry = { Element };
