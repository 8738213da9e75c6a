import { spawn, type ChildProcess } from "node:child_process";

import { HelperError } from "./errors.js";

/** Where the helper is and the environment it runs in. */
export interface HelperOptions {
  /** The helper binary (default: $QUORVEL_HELPER, else quorvel-helper on PATH). */
  helperPath?: string;
  /** The helper's whole environment (default: this process's). */
  env?: NodeJS.ProcessEnv;
}

/** How a helper run ended. */
export interface Ending {
  status: number | null;
  signal: NodeJS.Signals | null;
  stderr: string;
  /** Set when the helper could not be started at all. */
  startError?: Error;
}

// Enough for any line the helper writes on standard error, without letting a fault fill memory.
const STDERR_LIMIT = 64 * 1024;
// After its standard input closes the helper exits at once; this is only for one that hangs.
const CLOSE_GRACE_MS = 2000;

/** One running helper: its standard input stays an open pipe until stop() or its end. */
export class HelperProcess {
  readonly description: string;
  readonly ended: Promise<Ending>;
  readonly stdout: ChildProcess["stdout"];
  private readonly child: ChildProcess | undefined;
  private finished = false;
  private stopping = false;

  constructor(args: string[], options: HelperOptions) {
    const path = options.helperPath || process.env.QUORVEL_HELPER || "quorvel-helper";
    this.description = [path, ...args].join(" ");
    let child: ChildProcess;
    try {
      // No shell: the arguments reach the helper as they are.
      child = spawn(path, args, { stdio: "pipe", env: options.env ?? process.env });
    } catch (error) {
      this.ended = Promise.resolve(startFailure(error));
      this.stdout = null;
      return;
    }
    this.child = child;
    this.stdout = child.stdout;
    this.ended = collectEnding(child).then((ending) => {
      this.finished = true;
      return ending;
    });
  }

  /** Ends the helper the protocol's way: standard input closes; a kill follows a grace period. */
  stop(): void {
    const child = this.child;
    if (!child || this.finished || this.stopping) return;
    this.stopping = true;
    child.stdin?.end();
    const kill = setTimeout(() => this.kill(), CLOSE_GRACE_MS);
    void this.ended.then(() => clearTimeout(kill));
  }

  kill(): void {
    if (this.child && !this.finished) this.child.kill("SIGKILL");
  }

  /** The HelperError for a start failure, a signal or a non-zero status; none for status 0. */
  failure(ending: Ending): HelperError | undefined {
    const { status, signal, stderr } = ending;
    if (ending.startError)
      return new HelperError(`cannot start ${this.description}: ${ending.startError.message}`, {
        stderr,
        cause: ending.startError,
      });
    if (signal) return new HelperError(`${this.description} was ended by ${signal}`, ending);
    if (status !== 0)
      return new HelperError(
        `${this.description} failed with status ${status}` + (stderr ? `: ${stderr}` : ""),
        ending,
      );
    return undefined;
  }
}

// The longest delay a Node.js timer keeps: a longer one would fire at once.
const LONGEST_TIMER_MS = 2 ** 31 - 1;

/** A time limit of the options: 0 (none) up to what a timer can wait. */
export function timeLimit(value: number, name: string): number {
  if (!(typeof value === "number" && value >= 0 && value <= LONGEST_TIMER_MS))
    throw new RangeError(`${name} must be a number of milliseconds from 0 to ${LONGEST_TIMER_MS}`);
  return value;
}

function startFailure(error: unknown): Ending {
  const startError = error instanceof Error ? error : new Error(String(error));
  return { status: null, signal: null, stderr: "", startError };
}

function collectEnding(child: ChildProcess): Promise<Ending> {
  const stderr: Buffer[] = [];
  let stderrBytes = 0;
  child.stderr?.on("data", (chunk: Buffer) => {
    if (stderrBytes >= STDERR_LIMIT) return;
    stderr.push(chunk);
    stderrBytes += chunk.length;
  });
  // A helper that has already gone makes writes and the end of its input fail; that is its end,
  // reported by "close", not an error of its own.
  for (const stream of [child.stdin, child.stdout, child.stderr]) stream?.on("error", () => {});
  let startError: Error | undefined;
  child.on("error", (error) => {
    if (child.pid === undefined) startError = error;
  });
  return new Promise((resolve) => {
    // "close" comes after the exit and after standard output and error have been read to the end.
    child.on("close", (code, signal) => {
      child.stdin?.destroy();
      const text = Buffer.concat(stderr).toString("utf8").replace(/\n$/, "");
      if (startError) resolve({ status: null, signal: null, stderr: text, startError });
      else resolve({ status: code, signal, stderr: text });
    });
  });
}
