// The one component catalog every agent response and approval card is drawn from.
import { defineCatalog, defineSchema, type UIElement } from '@json-render/core';
import { z } from 'zod';

export const elementKinds = [
	'card',
	'choice-card',
	'options',
	'actions',
	'button',
	'heading',
	'text',
	'hint',
	'markdown',
	'status',
	'checkbox'
] as const;

export type ElementKind = (typeof elementKinds)[number];

export const elementProps = z.object({
	kind: z.enum(elementKinds),
	text: z.string().optional(),
	title: z.string().optional(),
	disabled: z.boolean().optional(),
	checked: z.boolean().optional(),
	streaming: z.boolean().optional(),
	variant: z.enum(['primary', 'secondary']).optional()
});

export type ElementProps = z.infer<typeof elementProps>;

/** The events an Element emits. */
export type ElementEvent = 'press' | 'enabled' | 'disabled';

/** What a response spec looks like and what its catalog provides. */
export const responseSchema = defineSchema((s) => ({
	spec: s.object({
		root: s.string(),
		elements: s.record(
			s.object({
				type: s.ref('catalog.components'),
				props: s.propsOf('catalog.components'),
				children: { ...s.array(s.string()), ...s.optional() },
				on: { ...s.any(), ...s.optional() }
			})
		)
	}),
	catalog: s.object({
		components: s.map({ props: s.zod(), slots: s.array(s.string()), description: s.string() }),
		actions: s.map({ params: s.zod(), description: s.string() })
	})
}));

export const responseCatalog = defineCatalog(responseSchema, {
	components: {
		Element: {
			props: elementProps,
			slots: ['default'],
			description: 'Assistant response and proposed action content'
		}
	},
	actions: {
		shareOnCalls: {
			params: z.object({ checked: z.boolean() }),
			description: 'Change call visibility for proposed knowledge'
		},
		choose: { params: z.object({ answer: z.string() }), description: 'Reply to a conversational choice' },
		approve: { params: z.object({ id: z.string() }), description: 'Approve a proposed action' },
		reject: { params: z.object({ id: z.string() }), description: 'Reject a proposed action' }
	}
});

export interface ActionBinding {
	action: string;
	params?: Record<string, unknown>;
}

/** One element of a response spec. */
export type ResponseElement = UIElement<'Element', ElementProps> & {
	on?: Partial<Record<ElementEvent, ActionBinding>>;
};

/** A response as a flat map of elements with one root; always built in code. */
export interface ResponseSpec {
	root: string;
	elements: Record<string, ResponseElement>;
}

/** Handlers by action name; the params of the bound action are passed as they are. */
export type ActionHandlers = Partial<Record<string, (params: Record<string, unknown>) => unknown>>;
