// What the client adds to a one-shot call: readEvents against the same helper run by hand with
// execFile, each the mean of many calls, in turns, over an empty calendar store.
// Usage: node bench/calls.mjs [runs] (helper: QUORVEL_HELPER, else the checkout's build)
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { readEvents } from "quorvel-helper";

const here = dirname(fileURLToPath(import.meta.url));
const helperPath =
  process.env.QUORVEL_HELPER || resolve(here, "..", "..", "..", "build", "quorvel-helper");
const runs = Number(process.argv[2] ?? 500);
const root = await mkdtemp(join(tmpdir(), "quorvel-bench-"));
const env = { PATH: "/usr/bin:/bin", HOME: root, DBUS_SESSION_BUS_ADDRESS: "unix:path=/none" };
await mkdir(join(root, ".local", "share", "calendars"), { recursive: true });
const byHand = promisify(execFile);

// The two take turns, so that a busy moment of the machine falls on both alike.
async function means(calls) {
  const totals = calls.map(() => 0n);
  for (let i = 0; i < 20; i++) for (const call of calls) await call();
  for (let i = 0; i < runs; i++)
    for (const [index, call] of calls.entries()) {
      const start = process.hrtime.bigint();
      await call();
      totals[index] += process.hrtime.bigint() - start;
    }
  return totals.map((total) => Number(total) / 1e6 / runs);
}

const [raw, client] = await means([
  () => byHand(helperPath, ["read", "0", "1000"], { env }),
  () => readEvents(0, 1000, { helperPath, env }),
]);
await rm(root, { recursive: true });
console.log(`| call, mean of ${runs} | ms |\n|:---|---:|`);
console.log(`| execFile(helper, ["read", ...]) by hand | ${raw.toFixed(2)} |`);
console.log(`| readEvents(0, 1000) | ${client.toFixed(2)} |`);
console.log(`| readEvents / by hand | ${(client / raw).toFixed(3)} |`);
