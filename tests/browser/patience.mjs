// How long Chromium has for one action (a click, a key, a navigation) before a test counts it
// failed. On a machine busy on every core a click that is done can take half a minute to
// settle, so an action is given minutes: a page that works is never failed for the machine's
// pace, and a page that never answers still ends the test. A wait for a condition in the page
// takes a bound of its own, where the test makes it.
export const ACTION_MS = 180000;

// The context (and every page it opens) with that patience.
export function patient(context) {
  context.setDefaultTimeout(ACTION_MS);
  context.setDefaultNavigationTimeout(ACTION_MS);
  return context;
}
