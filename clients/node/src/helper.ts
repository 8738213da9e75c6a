import { spawn, type ChildProcess } from "node:child_process";

import { HelperError } from "./errors.js";

/** Where the helper is and the environment it runs in. */
export interface HelperOptions {
  /** The helper binary (default: $QUORVEL_HELPER, else quorvel-helper on PATH). */
  helperPath?: string;
  /** The helper's whole environment (default: this process's), QUORVEL_HELPER_DEBUG aside. */
  env?: NodeJS.ProcessEnv;
  /**
   * Turns the helper's diagnostics on and takes each of its "debug: " lines, without that prefix,
   * as it comes; they are left out of errors.
   */
  onDiagnostic?: (line: string) => void;
}

/** How a helper run ended. */
export interface Ending {
  status: number | null;
  signal: NodeJS.Signals | null;
  /** Standard error without its diagnostics. */
  stderr: string;
  /** Set when the helper could not be started at all. */
  startError?: Error;
}

// Enough for any line the helper writes on standard error, without letting a fault fill memory.
const STDERR_LIMIT = 64 * 1024;
// The same for one diagnostic, prefix included: a path or two and a cause; longer ones are cut.
const DIAGNOSTIC_LIMIT = 16 * 1024;
const DIAGNOSTIC_PREFIX = Buffer.from("debug: ");
const NEWLINE = Buffer.from("\n");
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
      child = spawn(path, args, { stdio: "pipe", env: helperEnvironment(options) });
    } catch (error) {
      this.ended = Promise.resolve(startFailure(error));
      this.stdout = null;
      return;
    }
    this.child = child;
    this.stdout = child.stdout;
    this.ended = collectEnding(child, new ErrorOutput(options.onDiagnostic)).then((ending) => {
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

// The client alone turns diagnostics on, so that a variable left set never puts them into errors.
function helperEnvironment(options: HelperOptions): NodeJS.ProcessEnv {
  const env = { ...(options.env ?? process.env) };
  delete env.QUORVEL_HELPER_DEBUG;
  if (options.onDiagnostic) env.QUORVEL_HELPER_DEBUG = "1";
  return env;
}

/**
 * The helper's standard error: with a callback, split into lines as it comes, the diagnostics
 * handed to it and the other lines kept as the error's text.
 */
class ErrorOutput {
  private readonly kept: Buffer[] = [];
  private keptBytes = 0;
  // The line being read while it is, or may yet be, a diagnostic; its end is cut at the limit.
  private line = Buffer.alloc(0);
  // The line being read is error text, kept as it comes.
  private errorLine = false;

  constructor(private readonly onDiagnostic: ((line: string) => void) | undefined) {}

  add(chunk: Buffer): void {
    if (!this.onDiagnostic) return this.keep(chunk);
    for (let newline = chunk.indexOf(10); newline >= 0; newline = chunk.indexOf(10)) {
      this.addToLine(chunk.subarray(0, newline));
      this.endLine(true);
      chunk = chunk.subarray(newline + 1);
    }
    this.addToLine(chunk);
  }

  /** Ends the last line, if the helper left one without its newline. */
  end(): void {
    if (this.onDiagnostic) this.endLine(false);
  }

  /** The error's text, without the final newline. */
  text(): string {
    return Buffer.concat(this.kept).toString("utf8").replace(/\n$/, "");
  }

  private addToLine(bytes: Buffer): void {
    if (!this.errorLine) {
      const line = Buffer.concat([
        this.line,
        bytes.subarray(0, DIAGNOSTIC_LIMIT - this.line.length),
      ]);
      const known = Math.min(line.length, DIAGNOSTIC_PREFIX.length);
      if (line.subarray(0, known).equals(DIAGNOSTIC_PREFIX.subarray(0, known))) {
        this.line = line;
        return;
      }
      this.errorLine = true;
      bytes = Buffer.concat([this.line, bytes]);
      this.line = Buffer.alloc(0);
    }
    this.keep(bytes);
  }

  private endLine(newline: boolean): void {
    const { line } = this;
    this.line = Buffer.alloc(0);
    if (!this.errorLine && line.length >= DIAGNOSTIC_PREFIX.length)
      this.onDiagnostic?.(line.subarray(DIAGNOSTIC_PREFIX.length).toString("utf8"));
    else {
      this.keep(line);
      if (newline) this.keep(NEWLINE);
    }
    this.errorLine = false;
  }

  private keep(bytes: Buffer): void {
    if (this.keptBytes >= STDERR_LIMIT || bytes.length === 0) return;
    this.kept.push(bytes);
    this.keptBytes += bytes.length;
  }
}

function collectEnding(child: ChildProcess, stderr: ErrorOutput): Promise<Ending> {
  child.stderr?.on("data", (chunk: Buffer) => stderr.add(chunk));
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
      // A callback that throws at the last line must not leave the run unsettled.
      try {
        stderr.end();
      } finally {
        const text = stderr.text();
        if (startError) resolve({ status: null, signal: null, stderr: text, startError });
        else resolve({ status: code, signal, stderr: text });
      }
    });
  });
}
