// The DOM matchers of jest-dom, for component tests (installed in vitest-setup.ts).
/// <reference types="@testing-library/jest-dom/vitest" />
