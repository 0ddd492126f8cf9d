import { act, cleanup } from '@testing-library/preact';

/**
 * Unmounts what the tests rendered, inside act(): Preact runs the effects' clean-ups of unmounted
 * components after the next frame, and a frame timer left behind fires once the test's document
 * is gone.
 */
export function unmountAll() {
  act(() => cleanup());
}
