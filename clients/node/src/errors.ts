/** How the helper ended, when that matters to an error. */
export interface HelperErrorDetails {
  /** The exit status, or null when the helper did not exit by itself (signal, start failure). */
  status?: number | null;
  /** The signal that ended the helper, if one did. */
  signal?: NodeJS.Signals | null;
  /** What the helper wrote on standard error, without the final newline and diagnostics. */
  stderr?: string;
  cause?: unknown;
}

/**
 * The helper failed: it could not be started, ended with a non-zero status or by a signal, or
 * wrote something its protocol does not allow.
 */
export class HelperError extends Error {
  readonly status: number | null;
  readonly signal: NodeJS.Signals | null;
  readonly stderr: string;

  constructor(message: string, details: HelperErrorDetails = {}) {
    super(message, details.cause === undefined ? undefined : { cause: details.cause });
    this.name = "HelperError";
    this.status = details.status ?? null;
    this.signal = details.signal ?? null;
    this.stderr = details.stderr ?? "";
  }
}
