// The widths at which the dashboard changes its layout, as media queries for script.
export const PHONE_MEDIA = '(max-width: 767px)';
export const COMPACT_MEDIA = '(max-width: 1199px)';
export const WIDE_MEDIA = '(min-width: 1600px)';
