import assert from "node:assert/strict";
import { once } from "node:events";
import { join } from "node:path";
import { test } from "node:test";

import { HelperError, watchAppearance, watchMicrophone } from "quorvel-helper";

import {
  HELPER,
  childrenNamed,
  fakeHelper,
  isolatedHome,
  startPortal,
  startPulseServer,
} from "./support.mjs";

const SOURCES = [
  "load-module module-null-source source_name=mic1",
  "load-module module-null-sink sink_name=speaker",
];

/** The states a watcher emits, and a way to wait for the next one. */
function changes(watcher) {
  const states = [];
  const waiting = [];
  watcher.on("change", (state) => (waiting.length ? waiting.shift()(state) : states.push(state)));
  return () =>
    states.length
      ? Promise.resolve(states.shift())
      : new Promise((resolve) => waiting.push(resolve));
}

/** Resolves with the arguments of the watcher's "exit" event, and the errors before it. */
function ending(watcher) {
  const errors = [];
  watcher.on("error", (error) => errors.push(error));
  // Not events.once: it would reject at the first error.
  return new Promise((resolve) =>
    watcher.once("exit", (status, signal) => resolve({ status, signal, errors })),
  );
}

test("watchMicrophone reports each change of the audio server's recordings", async (t) => {
  const home = await isolatedHome(t);
  const server = await startPulseServer(t, home, ...SOURCES);
  const watcher = watchMicrophone({ helperPath: HELPER, env: home.env });
  const next = changes(watcher);
  const ended = ending(watcher);
  assert.equal(await next(), false);
  const stop = await server.record("mic1");
  assert.equal(await next(), true);
  await stop();
  assert.equal(await next(), false);
  await watcher.close();
  assert.deepEqual(await ended, { status: 0, signal: null, errors: [] });
});

test("watchAppearance reports the portal's color scheme as it changes", async (t) => {
  const home = await isolatedHome(t);
  const portal = await startPortal(t, home, 1);
  const watcher = watchAppearance({ helperPath: HELPER, env: home.env });
  const ended = ending(watcher);
  const seen = [];
  for await (const appearance of watcher) {
    seen.push(appearance);
    if (seen.length === 3) break;
    await portal.change(appearance === "dark" ? 2 : 1);
  }
  // Leaving the loop closed the helper.
  assert.deepEqual(seen, ["dark", "light", "dark"]);
  assert.deepEqual(await ended, { status: 0, signal: null, errors: [] });
});

test("an iterator begins with the last state known", async (t) => {
  const home = await isolatedHome(t);
  await startPulseServer(t, home, ...SOURCES);
  const watcher = watchMicrophone({ helperPath: HELPER, env: home.env });
  t.after(() => watcher.close());
  await once(watcher, "change");
  const states = watcher[Symbol.asyncIterator]();
  assert.deepEqual(await states.next(), { value: false, done: false });
  await watcher.close();
  assert.deepEqual(await states.next(), { value: undefined, done: true });
});

test("a helper that fails gives an error event, or an error from the iterator", async (t) => {
  const home = await isolatedHome(t);
  const options = { helperPath: HELPER, env: home.env };
  const { status, signal, errors } = await ending(watchMicrophone(options));
  assert.deepEqual({ status, signal }, { status: 1, signal: null });
  assert.equal(errors.length, 1);
  assert.ok(errors[0] instanceof HelperError);
  assert.deepEqual([errors[0].status, errors[0].stderr], [1, "cannot list audio devices"]);

  await assert.rejects(
    async () => {
      for await (const state of watchMicrophone(options))
        assert.fail(`no state expected, got ${state}`);
    },
    { name: "HelperError", status: 1, stderr: "cannot list audio devices" },
  );
});

test("a watcher's diagnostics go to the callback, and its error keeps the helper's line", async (t) => {
  const home = await isolatedHome(t);
  const server = await startPulseServer(t, home, ...SOURCES);
  const lines = [];
  const onDiagnostic = (line) => lines.push(line);
  const watcher = watchMicrophone({ helperPath: HELPER, env: home.env, onDiagnostic });
  const next = changes(watcher);
  assert.equal(await next(), false);
  const stop = await server.record("mic1");
  assert.equal(await next(), true);
  await stop();
  await watcher.close();
  assert.ok(lines.length > 0);
  for (const line of lines) assert.match(line, /^audio: \S/);

  lines.length = 0;
  const noServer = { ...home.env, PULSE_SERVER: "unix:" + join(home.root, "no-pulse") };
  const { errors } = await ending(
    watchMicrophone({ helperPath: HELPER, env: noServer, onDiagnostic }),
  );
  assert.deepEqual(
    errors.map((error) => error.stderr),
    ["cannot list audio devices"],
  );
  assert.ok(lines.length > 0);
  for (const line of lines) assert.match(line, /^audio: \S/);
});

test("a helper that leaves the protocol gives one error and is ended", async (t) => {
  const home = await isolatedHome(t);
  const cases = [
    { body: "echo on; echo maybe; exec cat >/dev/null", states: [true], status: 0, signal: null },
    {
      body: "printf 'onononononononononon'; exec cat >/dev/null",
      states: [],
      status: 0,
      signal: null,
    },
    { body: "echo off; printf of", states: [false], status: 0, signal: null },
    { body: "echo on; exit 0", states: [true], status: 0, signal: null },
    { body: "echo on; kill -TERM $$", states: [true], status: null, signal: "SIGTERM" },
    { body: "echo dark >&2; exit 2", states: [], status: 2, signal: null },
  ];
  for (const [index, { body, states, status, signal }] of cases.entries()) {
    const watcher = watchMicrophone({
      helperPath: await fakeHelper(home.root, `fake-${index}`, body),
      env: home.env,
    });
    const seen = [];
    watcher.on("change", (state) => seen.push(state));
    const result = await ending(watcher);
    assert.deepEqual(
      { ...result, errors: result.errors.length, seen },
      { status, signal, errors: 1, seen: states },
      body,
    );
    assert.ok(result.errors[0] instanceof HelperError, body);
  }
  const missing = await ending(watchAppearance({ helperPath: "/nonexistent/quorvel-helper" }));
  assert.deepEqual(
    [missing.status, missing.signal, missing.errors[0].cause.code],
    [null, null, "ENOENT"],
  );
});

test("a helper that reports no state in time is ended, with one error", async (t) => {
  const home = await isolatedHome(t);
  const silent = await fakeHelper(home.root, "silent", "exec cat >/dev/null");
  const stubborn = await fakeHelper(home.root, "stubborn", "exec sleep 60");
  const cases = [
    { watch: watchMicrophone, helperPath: silent, signal: null },
    { watch: watchMicrophone, helperPath: stubborn, signal: "SIGKILL" },
    { watch: watchAppearance, helperPath: silent, signal: null },
  ];
  for (const { watch, helperPath, signal } of cases) {
    const watcher = watch({ helperPath, env: home.env, startTimeout: 300 });
    watcher.on("change", (state) => assert.fail(`no state expected, got ${state}`));
    const result = await ending(watcher);
    assert.deepEqual(
      [result.status, result.signal, result.errors.length],
      [signal ? null : 0, signal, 1],
      helperPath,
    );
    assert.match(result.errors[0].message, /reported no state within 300 ms$/);
  }

  // An iterator throws it; by default the helper has five seconds.
  await assert.rejects(
    async () => {
      for await (const state of watchAppearance({ helperPath: silent, env: home.env }))
        assert.fail(`no state expected, got ${state}`);
    },
    { name: "HelperError", message: /reported no state within 5000 ms$/ },
  );

  for (const startTimeout of [-1, NaN, Infinity, 2 ** 31, "5"])
    assert.throws(() => watchMicrophone({ helperPath: silent, startTimeout }), RangeError);
});

test("watchers closed while the helper starts end cleanly", async (t) => {
  const home = await isolatedHome(t);
  await startPulseServer(t, home, ...SOURCES);
  await startPortal(t, home, 2);
  const options = { helperPath: HELPER, env: home.env };
  for (const watch of [watchMicrophone, watchAppearance]) {
    const watcher = watch(options);
    const ended = ending(watcher);
    watcher.on("change", (state) => assert.fail(`no change after close, got ${state}`));
    await watcher.close();
    assert.deepEqual(await ended, { status: 0, signal: null, errors: [] });
  }
});

test("close kills a helper that does not end with its standard input", async (t) => {
  const home = await isolatedHome(t);
  const helperPath = await fakeHelper(home.root, "stubborn", "echo light; exec sleep 60");
  const watcher = watchAppearance({ helperPath, env: home.env });
  const ended = ending(watcher);
  assert.deepEqual(await once(watcher, "change"), ["light"]);
  await watcher.close();
  assert.deepEqual(await ended, { status: null, signal: "SIGKILL", errors: [] });
});

test("many watchers at once leave no process behind", async (t) => {
  const home = await isolatedHome(t);
  await startPulseServer(t, home, ...SOURCES);
  await startPortal(t, home, 1);
  const options = { helperPath: HELPER, env: home.env };
  const watchers = Array.from({ length: 24 }, (_, i) =>
    (i % 2 ? watchMicrophone : watchAppearance)(options),
  );
  const first = await Promise.all(watchers.map((watcher) => once(watcher, "change")));
  assert.deepEqual(
    first.flat(),
    watchers.map((_, i) => (i % 2 ? false : "dark")),
  );
  assert.equal((await childrenNamed("quorvel-helper")).length, watchers.length);
  await Promise.all(watchers.map((watcher) => watcher.close()));
  assert.deepEqual(await childrenNamed("quorvel-helper"), []);
});
