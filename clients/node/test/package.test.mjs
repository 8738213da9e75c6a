// The package as a new user gets it: packed, installed into an empty project, loaded both ways.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { HELPER, isolatedHome } from "./support.mjs";

const run = promisify(execFile);
const client = resolve(dirname(fileURLToPath(import.meta.url)), "..");

const CONSUMER = `
  import { HelperError, readEvents, requestAccess, type CalendarEvent, type Watcher,
    watchAppearance, watchMicrophone } from "quorvel-helper";
  const titles = async (): Promise<string[]> => {
    const result = await readEvents(new Date(0), 1000, { timeout: 5000 });
    const events: CalendarEvent[] = result.access === "granted" ? result.events : [];
    return events.map((event) => event.title + event.start.toISOString() + event.endMs);
  };
  const mic: Watcher<boolean> = watchMicrophone();
  mic.on("change", (on: boolean) => on).on("error", (error: HelperError) => error.status);
  // @ts-expect-error: a state of the microphone is a boolean
  mic.on("change", (on) => on.length);
  watchAppearance().on("change", (appearance: "dark" | "light") => appearance);
  void titles, requestAccess;
`;

test("the packed package installs into an empty project, loads both ways, and types", async (t) => {
  const home = await isolatedHome(t);
  const project = join(home.root, "project");
  const { stdout } = await run("npm", ["pack", "--json", "--pack-destination", home.root], {
    cwd: client,
  });
  const [{ filename, files }] = JSON.parse(stdout);
  assert.deepEqual(
    files
      .map((file) => file.path)
      .filter((path) => !path.startsWith("dist/"))
      .sort(),
    ["LICENSE", "README.md", "package.json"],
  );
  await run("mkdir", [project]);
  await writeFile(join(project, "package.json"), '{ "name": "consumer", "private": true }\n');
  await run("npm", ["install", "--offline", "--no-audit", "--no-fund", join(home.root, filename)], {
    cwd: project,
  });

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

test("the package's version is the project's", async () => {
  const cmake = await readFile(join(client, "..", "..", "CMakeLists.txt"), "utf8");
  const { version } = JSON.parse(await readFile(join(client, "package.json"), "utf8"));
  assert.equal(version, /project\(quorvel-helper VERSION (\S+)/.exec(cmake)?.[1]);
});
