import { EventEmitter } from "node:events";

import { HelperError } from "./errors.js";
import { type Ending, HelperProcess, type HelperOptions, timeLimit } from "./helper.js";

/** The menu bar's appearance, as `menubar` reports it. */
export type Appearance = "dark" | "light";

// Longer than any status line: more without a newline is not the protocol.
const LONGEST_LINE = 16;
// The helper knows its first state at once, unless its service does not answer.
const DEFAULT_START_TIMEOUT_MS = 5000;

/** Options of the watchers. */
export interface WatcherOptions extends HelperOptions {
  /**
   * Milliseconds the helper has for its first state; then it is ended and the watcher fails
   * (default 5000; 0: no limit).
   */
  startTimeout?: number;
}

/** The events of a watcher, and what each passes to its listeners. */
export interface WatcherEvents<State> {
  change: [state: State];
  error: [error: HelperError];
  exit: [status: number | null, signal: NodeJS.Signals | null];
}

type Listener<State, Event extends keyof WatcherEvents<State>> = (
  ...args: WatcherEvents<State>[Event]
) => void;

export interface Watcher<State> {
  on<Event extends keyof WatcherEvents<State>>(
    event: Event,
    listener: Listener<State, Event>,
  ): this;
  once<Event extends keyof WatcherEvents<State>>(
    event: Event,
    listener: Listener<State, Event>,
  ): this;
  off<Event extends keyof WatcherEvents<State>>(
    event: Event,
    listener: Listener<State, Event>,
  ): this;
}

/**
 * A long-running helper command. Emits "change" with each state the helper reports, "error" with
 * a HelperError when the helper fails or leaves its protocol, and "exit" once it has ended. Also
 * an async iterator of the states, from the last one known on.
 */
export class Watcher<State> extends EventEmitter implements AsyncIterable<State> {
  private readonly helper: HelperProcess;
  private readonly iterators = new Set<StateQueue<State>>();
  private last: { state: State } | undefined;
  private closing = false;
  private failed = false;
  private ended = false;
  private partial = Buffer.alloc(0);
  private startTimer: NodeJS.Timeout | undefined;

  /** @internal */
  constructor(
    command: string,
    parse: (line: string) => State | undefined,
    options: WatcherOptions,
  ) {
    super();
    const startTimeout = timeLimit(
      options.startTimeout ?? DEFAULT_START_TIMEOUT_MS,
      "startTimeout",
    );
    this.helper = new HelperProcess([command], options);
    this.helper.stdout?.on("data", (chunk: Buffer) => this.receive(chunk, parse));
    void this.helper.ended.then((ending) => this.finish(ending));
    if (startTimeout > 0)
      this.startTimer = setTimeout(() => this.silent(startTimeout), startTimeout);
  }

  /** Ends the helper by closing its standard input; resolves once it has ended. */
  close(): Promise<void> {
    this.closing = true;
    clearTimeout(this.startTimer);
    this.helper.stop();
    return this.helper.ended.then(() => undefined);
  }

  [Symbol.asyncIterator](): AsyncIterator<State> {
    const queue = new StateQueue<State>(() => this.close());
    if (this.ended) queue.end();
    else {
      if (this.last) queue.push(this.last.state);
      this.iterators.add(queue);
    }
    return queue;
  }

  private receive(chunk: Buffer, parse: (line: string) => State | undefined): void {
    if (this.closing || this.failed) return;
    let bytes = Buffer.concat([this.partial, chunk]);
    for (let newline = bytes.indexOf(10); newline >= 0; newline = bytes.indexOf(10)) {
      const line = bytes.subarray(0, newline).toString("utf8");
      bytes = bytes.subarray(newline + 1);
      const state = parse(line);
      if (state === undefined) return this.fault(`the line ${JSON.stringify(line)}`);
      this.report(state);
    }
    this.partial = bytes;
    if (bytes.length > LONGEST_LINE)
      this.fault(`${JSON.stringify(bytes.toString("utf8"))} with no line end`);
  }

  private report(state: State): void {
    clearTimeout(this.startTimer);
    this.last = { state };
    for (const queue of this.iterators) queue.push(state);
    this.emit("change", state);
  }

  // A helper whose service never answers would otherwise leave the watcher silent for good.
  private silent(milliseconds: number): void {
    if (this.closing || this.failed || this.ended) return;
    this.helper.stop();
    this.fail(
      new HelperError(`${this.helper.description} reported no state within ${milliseconds} ms`),
    );
  }

  private fault(what: string): void {
    this.helper.stop();
    this.fail(new HelperError(`${this.helper.description} wrote ${what}, outside its protocol`));
  }

  private finish(ending: Ending): void {
    clearTimeout(this.startTimer);
    this.ended = true;
    const failure = this.closing || this.failed ? undefined : this.unasked(ending);
    try {
      if (failure) this.fail(failure);
    } finally {
      for (const queue of this.iterators) queue.end();
      this.iterators.clear();
      this.emit("exit", ending.status, ending.signal);
    }
  }

  // An end that close() did not ask for is a failure, even with status 0.
  private unasked(ending: Ending): HelperError {
    const { description } = this.helper;
    const failure = this.helper.failure(ending);
    if (failure) return failure;
    if (this.partial.length > 0)
      return new HelperError(`${description} ended within a line`, ending);
    return new HelperError(`${description} ended before it was closed`, ending);
  }

  // Iterators take the error in place of an "error" listener; with neither it is thrown, as an
  // EventEmitter does.
  private fail(error: HelperError): void {
    this.failed = true;
    for (const queue of this.iterators) queue.fail(error);
    if (this.iterators.size === 0 || this.listenerCount("error") > 0) this.emit("error", error);
  }
}

/** The states one iterator has still to give, and its end. */
class StateQueue<State> implements AsyncIterator<State> {
  private readonly states: State[] = [];
  private waiting:
    | { resolve: (result: IteratorResult<State>) => void; reject: (error: unknown) => void }
    | undefined;
  private error: HelperError | undefined;
  private done = false;

  constructor(private readonly close: () => Promise<void>) {}

  push(state: State): void {
    if (this.waiting) this.settle().resolve({ value: state, done: false });
    else this.states.push(state);
  }

  fail(error: HelperError): void {
    if (this.waiting) return this.settle().reject(error);
    this.error = error;
  }

  end(): void {
    this.done = true;
    if (this.waiting) this.settle().resolve({ value: undefined, done: true });
  }

  next(): Promise<IteratorResult<State>> {
    if (this.states.length > 0)
      return Promise.resolve({ value: this.states.shift() as State, done: false });
    if (this.error) {
      const error = this.error;
      this.error = undefined;
      this.done = true;
      return Promise.reject(error);
    }
    if (this.done) return Promise.resolve({ value: undefined, done: true });
    return new Promise((resolve, reject) => (this.waiting = { resolve, reject }));
  }

  /** Leaving a loop early ends the helper. */
  async return(): Promise<IteratorResult<State>> {
    this.states.length = 0;
    this.end();
    await this.close();
    return { value: undefined, done: true };
  }

  private settle() {
    const waiting = this.waiting!;
    this.waiting = undefined;
    return waiting;
  }
}

/** Watches whether any microphone is in use: true while one is. */
export function watchMicrophone(options: WatcherOptions = {}): Watcher<boolean> {
  return new Watcher(
    "mic",
    (line) => (line === "on" ? true : line === "off" ? false : undefined),
    options,
  );
}

/** Watches whether the desktop's appearance is dark or light. */
export function watchAppearance(options: WatcherOptions = {}): Watcher<Appearance> {
  return new Watcher(
    "menubar",
    (line) => (line === "dark" || line === "light" ? line : undefined),
    options,
  );
}
