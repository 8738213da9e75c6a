import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { access, mkdir, stat, symlink, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { test } from "node:test";

import { HelperError, readEvents, requestAccess } from "quorvel-helper";

import { HELPER, childrenNamed, fakeHelper, isolatedHome, writeEvent } from "./support.mjs";

const LUNCH = new Date("2027-01-05T12:00:00Z");
const hours = (n) => n * 3600_000;

test("request creates the store; read reports the state and then the events", async (t) => {
  const home = await isolatedHome(t);
  const options = { helperPath: HELPER, env: home.env };
  assert.deepEqual(await readEvents(0, 1000, options), { access: "notDetermined" });
  assert.equal(await requestAccess(options), "granted");
  assert.ok((await stat(home.store)).isDirectory());
  assert.deepEqual(await readEvents(0, 1000, options), {
    access: "granted",
    accounts: [],
    events: [],
  });
});

test("read gives typed events, with Date or millisecond bounds", async (t) => {
  const home = await isolatedHome(t);
  await mkdir(join(home.store, "work"), { recursive: true });
  await writeFile(join(home.store, "work", "displayname"), "Work\n");
  await writeFile(join(home.store, "work", "addresses"), "me@example.org\n");
  await writeEvent(home.store, "work/team", {
    uid: "lunch",
    start: LUNCH,
    end: new Date(LUNCH.getTime() + hours(1)),
    summary: "Lunch",
    extra: [
      "LOCATION:Canteen",
      "DESCRIPTION:bring cake",
      "URL:https://example.org/lunch",
      "ATTENDEE;PARTSTAT=DECLINED:mailto:ME@example.org",
    ],
  });
  await writeEvent(home.store, "work/team", {
    uid: "später",
    start: new Date(LUNCH.getTime() + hours(2)),
    end: new Date(LUNCH.getTime() + hours(3)),
    summary: "Café ☕",
  });
  const lunch = {
    id: `lunch@${LUNCH.getTime()}`,
    title: "Lunch",
    start: LUNCH,
    end: new Date(LUNCH.getTime() + hours(1)),
    startMs: LUNCH.getTime(),
    endMs: LUNCH.getTime() + hours(1),
    text: "https://example.org/lunch\nCanteen\nbring cake",
    declined: true,
  };
  const coffee = {
    id: `später@${LUNCH.getTime() + hours(2)}`,
    title: "Café ☕",
    start: new Date(LUNCH.getTime() + hours(2)),
    end: new Date(LUNCH.getTime() + hours(3)),
    startMs: LUNCH.getTime() + hours(2),
    endMs: LUNCH.getTime() + hours(3),
    text: "",
    declined: false,
  };
  const options = { helperPath: HELPER, env: home.env };
  const day = [new Date("2027-01-05T00:00:00Z"), new Date("2027-01-06T00:00:00Z")];
  assert.deepEqual(await readEvents(...day, options), {
    access: "granted",
    accounts: ["Work"],
    events: [lunch, coffee],
  });
  assert.deepEqual(
    (await readEvents(LUNCH.getTime() + hours(1.5), day[1].getTime(), options)).events,
    [coffee],
  );
});

test("a store root that is not a folder reads and requests as denied", async (t) => {
  const home = await isolatedHome(t);
  await mkdir(dirname(home.store), { recursive: true });
  await writeFile(home.store, "");
  const options = { helperPath: HELPER, env: home.env };
  assert.deepEqual(await readEvents(0, 1000, options), { access: "denied" });
  assert.equal(await requestAccess(options), "denied");
});

test("the helper is found by option, then QUORVEL_HELPER, then PATH", async (t) => {
  const home = await isolatedHome(t);
  const bin = join(home.root, "bin");
  await mkdir(bin);
  await symlink(HELPER, join(bin, "quorvel-helper"));
  const saved = process.env.QUORVEL_HELPER;
  t.after(() =>
    saved === undefined ? delete process.env.QUORVEL_HELPER : (process.env.QUORVEL_HELPER = saved),
  );
  const missing = join(home.root, "missing");
  const cases = [
    { variable: missing, options: { helperPath: HELPER }, found: true },
    { variable: HELPER, options: { helperPath: "" }, found: true },
    { variable: missing, options: {}, found: false },
    { variable: undefined, options: { env: { ...home.env, PATH: bin } }, found: true },
    { variable: undefined, options: { env: { ...home.env, PATH: home.root } }, found: false },
  ];
  for (const { variable, options, found } of cases) {
    if (variable === undefined) delete process.env.QUORVEL_HELPER;
    else process.env.QUORVEL_HELPER = variable;
    const result = readEvents(0, 1, { env: home.env, ...options });
    if (found) assert.deepEqual(await result, { access: "notDetermined" }, JSON.stringify(options));
    else
      await assert.rejects(
        result,
        (error) => error instanceof HelperError && error.cause?.code === "ENOENT",
      );
  }
});

test("a store that cannot be created rejects with the helper's status and line", async (t) => {
  const home = await isolatedHome(t);
  await writeFile(join(home.root, "file"), "");
  const env = { ...home.env, XDG_DATA_HOME: join(home.root, "file", "data") };
  await assert.rejects(requestAccess({ helperPath: HELPER, env }), (error) => {
    assert.ok(error instanceof HelperError);
    assert.equal(error.status, 1);
    assert.equal(error.signal, null);
    assert.equal(
      error.stderr,
      `cannot create the calendar folder ${env.XDG_DATA_HOME}/calendars: Not a directory`,
    );
    assert.match(error.message, /failed with status 1: cannot create the calendar folder/);
    return true;
  });
});

test("a helper that leaves the protocol rejects with a HelperError", async (t) => {
  const home = await isolatedHome(t);
  const cases = [
    { body: 'printf \'{"access":"maybe"}\'', call: requestAccess, status: 0 },
    { body: 'printf \'{"access":"granted"\'', call: requestAccess, status: 0 },
    { body: "exit 0", call: requestAccess, status: 0 },
    { body: "printf '\"granted\"'", call: requestAccess, status: 0 },
    { body: 'printf \'{"access":"granted"}\'', call: readEvents, status: 0 },
    {
      body: 'printf \'{"access":"granted","accounts":[],"events":[{"id":"x"}]}\'',
      call: readEvents,
      status: 0,
    },
    {
      body: 'printf \'{"access":"granted","accounts":["\\377"],"events":[]}\'',
      call: readEvents,
      status: 0,
    },
    {
      body: "printf 'usage: oops\\n' >&2; exit 3",
      call: readEvents,
      status: 3,
      stderr: "usage: oops",
    },
    {
      body: 'printf \'{"access":"granted"}\'; kill -KILL $$',
      call: requestAccess,
      status: null,
      signal: "SIGKILL",
    },
  ];
  for (const [index, { body, call, status, signal = null, stderr = "" }] of cases.entries()) {
    const helperPath = await fakeHelper(home.root, `fake-${index}`, body);
    const options = { helperPath, env: home.env };
    const result = call === readEvents ? readEvents(0, 1, options) : requestAccess(options);
    await assert.rejects(result, (error) => {
      assert.ok(error instanceof HelperError, body);
      assert.deepEqual(
        { status: error.status, signal: error.signal, stderr: error.stderr },
        { status, signal, stderr },
        body,
      );
      return true;
    });
  }
});

test("timeout and signal end a helper that hangs, and leave no process", async (t) => {
  const home = await isolatedHome(t);
  const marker = join(home.root, "started");
  const helperPath = await fakeHelper(
    home.root,
    "quorvel-helper",
    `touch '${marker}'; exec sleep 60`,
  );
  const options = { helperPath, env: home.env };

  await assert.rejects(requestAccess({ ...options, timeout: 200 }), (error) => {
    assert.ok(error instanceof HelperError);
    assert.match(error.message, /did not finish within 200 ms/);
    return true;
  });
  const controller = new AbortController();
  setTimeout(() => controller.abort(), 200);
  await assert.rejects(readEvents(0, 1, { ...options, signal: controller.signal }), {
    name: "AbortError",
  });
  assert.deepEqual(await childrenNamed("sleep"), []);

  await access(marker);
  await import("node:fs/promises").then((fs) => fs.rm(marker));
  await assert.rejects(requestAccess({ ...options, signal: AbortSignal.abort() }), {
    name: "AbortError",
  });
  await assert.rejects(access(marker), { code: "ENOENT" });
});

test("diagnostics reach the callback in order as they come; errors keep the other lines", async (t) => {
  const home = await isolatedHome(t);
  const marker = join(home.root, "seen");
  // Lines split across writes, a wait that only the callback ends, and a last line unended.
  const helperPath = await fakeHelper(
    home.root,
    "chatty",
    `printf 'debug: folders: access absent\\ndebug: split ' >&2
    sleep 0.1
    printf 'across writes\\ndeb' >&2
    sleep 0.1
    printf 'ug: joined\\n' >&2
    until [ -e '${marker}' ]; do sleep 0.05; done
    printf 'cannot list audio devices\\ndebug: after the error\\ndebug: unended' >&2
    exit 1`,
  );
  const lines = [];
  const onDiagnostic = (line) => {
    lines.push(line);
    if (line === "joined") writeFileSync(marker, "");
  };
  await assert.rejects(
    requestAccess({ helperPath, env: home.env, onDiagnostic, timeout: 10_000 }),
    (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.stderr, "cannot list audio devices");
      assert.equal(
        error.message,
        `${helperPath} request failed with status 1: cannot list audio devices`,
      );
      return true;
    },
  );
  assert.deepEqual(lines, [
    "folders: access absent",
    "split across writes",
    "joined",
    "after the error",
    "unended",
  ]);
});

test("the client sets QUORVEL_HELPER_DEBUG only for a callback, whatever the environment", async (t) => {
  const home = await isolatedHome(t);
  const helperPath = await fakeHelper(
    home.root,
    "variable",
    'exec >&2; echo "debug: $QUORVEL_HELPER_DEBUG"; echo "${QUORVEL_HELPER_DEBUG-unset} $HOME"; exit 1',
  );
  const stderrOf = (options) =>
    readEvents(0, 1, { helperPath, ...options }).then(
      () => assert.fail("the helper fails"),
      (error) => error.stderr,
    );
  const lines = [];
  const onDiagnostic = (line) => lines.push(line);
  const set = { ...home.env, QUORVEL_HELPER_DEBUG: "0" };
  assert.equal(await stderrOf({ env: set, onDiagnostic }), `1 ${home.env.HOME}`);
  assert.deepEqual(lines, ["1"]);
  assert.equal(await stderrOf({ env: set }), `debug: \nunset ${home.env.HOME}`);

  const saved = process.env.QUORVEL_HELPER_DEBUG;
  t.after(() =>
    saved === undefined
      ? delete process.env.QUORVEL_HELPER_DEBUG
      : (process.env.QUORVEL_HELPER_DEBUG = saved),
  );
  process.env.QUORVEL_HELPER_DEBUG = "1";
  assert.equal(await stderrOf({}), `debug: \nunset ${process.env.HOME}`);
});

test("a faulty helper's long lines are cut: diagnostics one by one, errors as a whole", async (t) => {
  const home = await isolatedHome(t);
  const helperPath = await fakeHelper(
    home.root,
    "long",
    `printf 'debug: ' >&2; head -c 4000000 /dev/zero | tr '\\0' x >&2
    printf '\\ndebug: next\\n' >&2
    head -c 4000000 /dev/zero | tr '\\0' y >&2; exit 1`,
  );
  const lines = [];
  await assert.rejects(
    readEvents(0, 1, { helperPath, env: home.env, onDiagnostic: (line) => lines.push(line) }),
    (error) => {
      assert.match(error.stderr, /^y{1000,200000}$/);
      return true;
    },
  );
  assert.equal(lines.length, 2);
  assert.match(lines[0], /^x{1000,200000}$/);
  assert.equal(lines[1], "next");
});

test("the real helper's diagnostics name its sources and change no result or error", async (t) => {
  const home = await isolatedHome(t);
  const lines = [];
  const options = { helperPath: HELPER, env: home.env };
  const diagnosing = { ...options, onDiagnostic: (line) => lines.push(line) };
  assert.equal(await requestAccess(options), "granted");
  const result = await readEvents(0, 1000, diagnosing);
  assert.deepEqual(result, await readEvents(0, 1000, options));
  assert.deepEqual(result, { access: "granted", accounts: [], events: [] });
  assert.ok(lines.length > 0);
  for (const line of lines) assert.match(line, /^[a-z]+: \S/);
  assert.ok(
    lines.some((line) => line.startsWith("folders: access ")),
    lines.join("\n"),
  );

  await writeFile(join(home.root, "file"), "");
  const env = { ...home.env, XDG_DATA_HOME: join(home.root, "file", "data") };
  const failure = (options) =>
    requestAccess(options).then(
      () => assert.fail("it fails"),
      (error) => error,
    );
  lines.length = 0;
  const plain = await failure({ helperPath: HELPER, env });
  const diagnosed = await failure({ ...diagnosing, env });
  assert.deepEqual([diagnosed.message, diagnosed.stderr], [plain.message, plain.stderr]);
  assert.match(plain.stderr, /^cannot create the calendar folder [^\n]*$/);
  assert.ok(
    lines.some((line) => line.startsWith("folders: ")),
    lines.join("\n"),
  );
});

test("bounds must be valid Dates or finite numbers, time limits what a timer can wait", async () => {
  for (const bad of ["0", NaN, Infinity, -Infinity, new Date(NaN), 1n, null]) {
    await assert.rejects(readEvents(bad, 1, { helperPath: HELPER }), TypeError, String(bad));
    await assert.rejects(readEvents(0, bad, { helperPath: HELPER }), TypeError, String(bad));
  }
  for (const timeout of [-1, NaN, Infinity, 2 ** 31, "5"])
    await assert.rejects(readEvents(0, 1, { helperPath: HELPER, timeout }), RangeError);
});
