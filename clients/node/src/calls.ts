import { type Access, type ReadResult, accessDocument, windowDocument } from "./documents.js";
import { HelperError } from "./errors.js";
import { HelperProcess, type HelperOptions, timeLimit } from "./helper.js";

/** Options of the one-shot calls. */
export interface CallOptions extends HelperOptions {
  /** Ends the helper and rejects with the signal's reason when it aborts. */
  signal?: AbortSignal;
  /** Ends the helper and rejects with a HelperError after this many milliseconds (0: no limit). */
  timeout?: number;
}

/** Asks for calendar access (creating the calendar store if need be) and gives the state found. */
export async function requestAccess(options: CallOptions = {}): Promise<Access> {
  return run(["request"], options, accessDocument);
}

/** The calendar events overlapping the window from `from` up to `to`. */
export async function readEvents(
  from: Date | number,
  to: Date | number,
  options: CallOptions = {},
): Promise<ReadResult> {
  return run(["read", bound(from, "from"), bound(to, "to")], options, windowDocument);
}

// NaN or Infinity would reach the helper as words it cannot read: a fault of the caller's.
function bound(value: Date | number, name: string): string {
  const ms = value instanceof Date ? value.getTime() : value;
  if (typeof ms !== "number" || !Number.isFinite(ms))
    throw new TypeError(`${name} must be a valid Date or a finite number of milliseconds`);
  return String(ms);
}

async function run<T>(
  args: string[],
  options: CallOptions,
  parse: (text: string) => T,
): Promise<T> {
  const { signal } = options;
  const timeout = timeLimit(options.timeout ?? 0, "timeout");
  signal?.throwIfAborted();
  const helper = new HelperProcess(args, options);
  const stdout = collect(helper);
  let timedOut = false;
  const onAbort = () => helper.kill();
  signal?.addEventListener("abort", onAbort);
  const timer =
    timeout > 0 ? setTimeout(() => ((timedOut = true), helper.kill()), timeout) : undefined;
  // Settled only once the helper has ended, so that no call leaves a process behind.
  const ending = await helper.ended;
  clearTimeout(timer);
  signal?.removeEventListener("abort", onAbort);

  signal?.throwIfAborted();
  if (timedOut)
    throw new HelperError(`${helper.description} did not finish within ${timeout} ms`, ending);
  const failure = helper.failure(ending);
  if (failure) throw failure;
  try {
    return parse(new TextDecoder("utf-8", { fatal: true }).decode(Buffer.concat(stdout)));
  } catch (cause) {
    const detail = cause instanceof Error ? cause.message : String(cause);
    throw new HelperError(`${helper.description} wrote something outside its protocol: ${detail}`, {
      ...ending,
      cause,
    });
  }
}

function collect(helper: HelperProcess): Buffer[] {
  const chunks: Buffer[] = [];
  helper.stdout?.on("data", (chunk: Buffer) => chunks.push(chunk));
  return chunks;
}
