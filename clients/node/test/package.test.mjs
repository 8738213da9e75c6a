// The package as a new user gets it: packed, installed into an empty project, loaded both ways.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { HELPER, isolatedHome, startPortal, startPulseServer, writeEvent } from "./support.mjs";

const run = promisify(execFile);
const client = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const checkout = resolve(client, "..", "..");

const CONSUMER = `
  import { HelperError, readEvents, requestAccess, type CalendarEvent, type Watcher,
    type WatcherOptions, watchAppearance, watchMicrophone } from "quorvel-helper";
  const titles = async (): Promise<string[]> => {
    const result = await readEvents(new Date(0), 1000, { timeout: 5000 });
    const events: CalendarEvent[] = result.access === "granted" ? result.events : [];
    return events.map((event) => event.title + event.start.toISOString() + event.endMs);
  };
  const mic: Watcher<boolean> = watchMicrophone();
  mic.on("change", (on: boolean) => on).on("error", (error: HelperError) => error.status);
  // @ts-expect-error: a state of the microphone is a boolean
  mic.on("change", (on) => on.length);
  const options: WatcherOptions = { startTimeout: 1000, onDiagnostic: (line) => line.trim() };
  watchAppearance(options).on("change", (appearance: "dark" | "light") => appearance);
  void titles, requestAccess;
`;

/** The package packed and installed into a new, empty project; the files it packed. */
async function installedProject(home) {
  const project = join(home.root, "project");
  const { stdout } = await run("npm", ["pack", "--json", "--pack-destination", home.root], {
    cwd: client,
  });
  const [{ filename, files }] = JSON.parse(stdout);
  await run("mkdir", [project]);
  await writeFile(join(project, "package.json"), '{ "name": "consumer", "private": true }\n');
  await run("npm", ["install", "--offline", "--no-audit", "--no-fund", join(home.root, filename)], {
    cwd: project,
  });
  return { project, files: files.map((file) => file.path) };
}

test("the packed package installs into an empty project, loads both ways, and types", async (t) => {
  const home = await isolatedHome(t);
  const { project, files } = await installedProject(home);
  assert.deepEqual(files.filter((path) => !path.startsWith("dist/")).sort(), [
    "LICENSE",
    "README.md",
    "package.json",
  ]);

  const env = { ...home.env, QUORVEL_HELPER: HELPER };
  const loads = [
    [
      "consumer.cjs",
      `require("quorvel-helper").readEvents(0, 1).then((r) => console.log(JSON.stringify(r)))`,
    ],
    [
      "consumer.mjs",
      `import { readEvents } from "quorvel-helper";
      console.log(JSON.stringify(await readEvents(0, 1)));`,
    ],
    [
      "same.mjs",
      `import { HelperError } from "quorvel-helper"; import { createRequire } from "node:module";
      console.log(createRequire(import.meta.url)("quorvel-helper").HelperError === HelperError);`,
    ],
  ];
  for (const [name, source] of loads) {
    await writeFile(join(project, name), source);
    const { stdout } = await run(process.execPath, [name], { cwd: project, env });
    assert.equal(stdout, name === "same.mjs" ? "true\n" : '{"access":"notDetermined"}\n', name);
  }

  // In a project without "type": "module", a .ts file is CommonJS and a .mts one an ES module.
  const tsc = join(client, "node_modules", "typescript", "bin", "tsc");
  for (const name of ["consumer.ts", "consumer.mts"]) {
    await writeFile(join(project, name), CONSUMER);
    await run(
      process.execPath,
      [
        tsc,
        "--noEmit",
        "--strict",
        "--module",
        "node16",
        "--types",
        "node",
        "--typeRoots",
        join(client, "node_modules", "@types"),
        name,
      ],
      { cwd: project },
    );
  }
});

/** The README's JavaScript examples, each named by the comment on its first line. */
async function examples(readme) {
  const text = await readFile(readme, "utf8");
  return [...text.matchAll(/^```js\n([\s\S]*?)^```$/gm)].map(([, source]) => {
    const name = /^\/\/ (\S+\.[cm]js)\n/.exec(source)?.[1];
    assert.ok(name, `${readme}: an example whose first line names no .mjs or .cjs file`);
    return { name, source };
  });
}

test("the READMEs' examples run as pasted, each in the file it names", async (t) => {
  const home = await isolatedHome(t);
  const { project } = await installedProject(home);
  await startPulseServer(t, home, "load-module module-null-source source_name=mic1");
  await startPortal(t, home, 1);
  // An event within the next day, in the calendar folder that requestAccess() finds.
  const hour = 3600_000;
  const start = new Date(Math.ceil(Date.now() / hour) * hour + hour);
  await writeEvent(home.store, "work/team", {
    uid: "lunch-1",
    start,
    end: new Date(start.getTime() + hour),
    summary: "Lunch",
  });
  const env = { ...home.env, QUORVEL_HELPER: HELPER };

  const expected = {
    [join(checkout, "README.md")]: [
      { name: "index.mjs", lines: /Lunch[\s\S]*\{ inUse: false \}\n$/ },
    ],
    [join(client, "README.md")]: [
      { name: "index.mjs", lines: [`${start.toISOString()} Lunch`, "dark", "quiet"] },
      { name: "index.cjs", lines: ["dark", "granted 1"] },
      { name: "diagnostics.mjs", lines: /^helper: folders: access granted$[\s\S]*^1 events\n$/m },
    ],
  };
  for (const [readme, outputs] of Object.entries(expected)) {
    const found = await examples(readme);
    assert.deepEqual(
      found.map((example) => example.name),
      outputs.map((output) => output.name),
      readme,
    );
    for (const [index, { name, source }] of found.entries()) {
      await writeFile(join(project, name), source);
      const { stdout, stderr } = await run(process.execPath, [name], {
        cwd: project,
        env,
        timeout: 30_000,
      });
      const { lines } = outputs[index];
      const what = `${readme}: ${name}`;
      assert.equal(stderr, "", what);
      // The watchers' lines may come in either order.
      if (lines instanceof RegExp) assert.match(stdout, lines, what);
      else assert.deepEqual(stdout.split("\n").slice(0, -1).sort(), lines, what);
    }
  }
});

test("the package's version is the project's", async () => {
  const cmake = await readFile(join(client, "..", "..", "CMakeLists.txt"), "utf8");
  const { version } = JSON.parse(await readFile(join(client, "package.json"), "utf8"));
  assert.equal(version, /project\(quorvel-helper VERSION (\S+)/.exec(cmake)?.[1]);
});
