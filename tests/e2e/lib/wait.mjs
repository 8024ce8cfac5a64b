// Waiting in the tests' own process. A function that runs in a page (sent there as its source
// text, such as lib/page_steps.mjs's steps) cannot import these and keeps its own.

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Calls `fn` (it may return a promise) every `interval` ms until it gives something truthy, and
// resolves with that; once `timeout` ms have passed, with its last answer, which is falsy.
export async function until(fn, { timeout, interval = 25 }) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value || Date.now() > deadline) return value;
    await sleep(interval);
  }
}
