// Stands in for postcss inside sanitize-html in the built interface. The sanitiser parses a
// style attribute with it only when the allow-list keeps one, and ours keeps none: the real
// parser would only make the dashboard's code larger.
export function parse(): never {
	throw new Error('style attributes are not parsed');
}

export default { parse };
