// The real helper and private services for it: a calendar folder, an audio server and a session
// bus with a portal, each in a temporary folder of the test's own.
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
const checkout = resolve(here, "..", "..", "..");

export const HELPER = process.env.QUORVEL_HELPER || join(checkout, "build", "quorvel-helper");
const PORTAL = join(checkout, "tests", "e2e", "portal_service.py");
const BUS_CONFIG = join(checkout, "tests", "e2e", "session_bus.conf");
const TSAN_SUPPRESSIONS = join(checkout, "tests", "tsan.supp");

const run = promisify(execFile);

/** A temporary folder, removed after the test, and an environment that points only into it. */
export async function isolatedHome(t) {
  const root = await mkdtemp(join(tmpdir(), "quorvel-node-"));
  t.after(() => rm(root, { recursive: true, force: true }));
  const home = join(root, "home");
  const runtime = join(root, "run");
  await mkdir(home, { mode: 0o700 });
  await mkdir(runtime, { mode: 0o700 });
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: join(home, ".config"),
    DBUS_SESSION_BUS_ADDRESS: "unix:path=" + join(runtime, "no-bus"),
    PULSE_SERVER: "unix:" + join(runtime, "no-pulse"),
    TZ: "UTC",
    LANG: "C.UTF-8",
    ASAN_OPTIONS: "detect_leaks=0",
    TSAN_OPTIONS: "atexit_sleep_ms=0 suppressions=" + TSAN_SUPPRESSIONS,
  };
  return { root, env, store: join(env.XDG_DATA_HOME, "calendars") };
}

/** Writes one event into a calendar of the store, making its folders. */
export async function writeEvent(store, calendar, { uid, start, end, summary, extra = [] }) {
  const folder = join(store, calendar);
  await mkdir(folder, { recursive: true });
  const stamp = (date) => date.toISOString().replace(/[-:]|\.\d+/g, "");
  const lines = [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "PRODID:-//quorvel node tests//EN",
    "BEGIN:VEVENT",
    `UID:${uid}`,
    "DTSTAMP:20260101T000000Z",
    `DTSTART:${stamp(start)}`,
    `DTEND:${stamp(end)}`,
    `SUMMARY:${summary}`,
    ...extra,
    "END:VEVENT",
    "END:VCALENDAR",
  ];
  await writeFile(join(folder, `${uid}.ics`), lines.join("\r\n") + "\r\n");
}

/** A stand-in helper: a shell script with the body given, for what the real one never does. */
export async function fakeHelper(root, name, body) {
  const path = join(root, name);
  await writeFile(path, `#!/bin/sh\n${body}\n`);
  await chmod(path, 0o755);
  return path;
}

/** Waits until condition() holds, checking every 50 ms for up to ten seconds. */
export async function waitUntil(condition, what) {
  const deadline = Date.now() + 10_000;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

/** Process ids of this process's children running the given program name. */
export async function childrenNamed(name) {
  const pids = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    // pid (comm) state ppid ...
    const match = /^\d+ \((.*)\) \S+ (\d+)/s.exec(stat);
    if (match && match[1] === name && Number(match[2]) === process.pid) pids.push(Number(entry));
  }
  return pids;
}

/** Starts a process that the test stops at its end, whatever happens. */
function service(t, command, args, options) {
  const child = spawn(command, args, options);
  t.after(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGKILL");
      await once(child, "exit");
    }
  });
  return child;
}

/** A private audio server with no hardware: null sources as microphones, parec as a recorder. */
export async function startPulseServer(t, home, ...setup) {
  const socket = join(home.env.XDG_RUNTIME_DIR, "pulse-native");
  home.env.PULSE_SERVER = "unix:" + socket;
  const script = join(home.root, "pulse.pa");
  await writeFile(
    script,
    [`load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`, ...setup].join(
      "\n",
    ) + "\n",
  );
  const env = home.env;
  service(
    t,
    "pulseaudio",
    [
      "-n",
      "-F",
      script,
      "--daemonize=no",
      "--system=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--realtime=no",
      "--high-priority=no",
      "--log-target=stderr",
    ],
    { stdio: "ignore", env },
  );
  const pactl = async (...args) => (await run("pactl", args, { env, timeout: 10_000 })).stdout;
  await waitUntil(
    () =>
      pactl("info").then(
        () => true,
        () => false,
      ),
    "the audio server",
  );
  const sourceState = async (name) => {
    const rows = (await pactl("list", "short", "sources"))
      .split("\n")
      .map((row) => row.split("\t"));
    return rows.find((row) => row[1] === name)?.at(-1);
  };
  return {
    /** Records from the source until the returned function is called. */
    async record(source) {
      const recorder = service(t, "parec", ["-d", source], { stdio: "ignore", env });
      await waitUntil(async () => (await sourceState(source)) === "RUNNING", `${source} to run`);
      return async () => {
        recorder.kill("SIGKILL");
        await once(recorder, "exit");
      };
    },
  };
}

/** A private session bus with the test portal on it, set to the color-scheme value given. */
export async function startPortal(t, home, value) {
  const config = join(home.root, "bus.conf");
  const socket = join(home.env.XDG_RUNTIME_DIR, "bus");
  await writeFile(config, (await readFile(BUS_CONFIG, "utf8")).replace("{socket}", socket));
  const bus = service(
    t,
    "dbus-daemon",
    [`--config-file=${config}`, "--nofork", "--print-address"],
    { stdio: ["ignore", "pipe", "ignore"] },
  );
  home.env.DBUS_SESSION_BUS_ADDRESS = (await firstLine(bus.stdout)).trim();
  const portal = service(t, "/usr/bin/python3", [PORTAL, String(value)], {
    stdio: ["pipe", "pipe", "inherit"],
    env: home.env,
  });
  const lines = createInterface({ input: portal.stdout })[Symbol.asyncIterator]();
  const next = async () => (await lines.next()).value;
  if ((await next()) !== "ready") throw new Error("the portal did not start");
  return {
    async change(scheme) {
      portal.stdin.write(`${scheme}\n`);
      if (!(await next())?.startsWith("changed ")) throw new Error("the portal did not change");
    },
  };
}

async function firstLine(stream) {
  for await (const line of createInterface({ input: stream })) return line;
  throw new Error("no line came");
}
