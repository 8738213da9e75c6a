/** The calendar access state, as `request` and `read` report it. */
export type Access = "granted" | "denied" | "notDetermined";

/** One event of a `read` window. */
export interface CalendarEvent {
  /** The event's identifier and its start, unique within a window. */
  id: string;
  title: string;
  start: Date;
  end: Date;
  /** `start` in milliseconds since 1970-01-01 UTC. */
  startMs: number;
  /** `end` in milliseconds since 1970-01-01 UTC. */
  endMs: number;
  /** The event's URL, location and notes, those it has, joined by line feeds. */
  text: string;
  /** Whether the user declined the event. */
  declined: boolean;
}

/** What `read` found: accounts and events only with access granted. */
export type ReadResult =
  | { access: "granted"; accounts: string[]; events: CalendarEvent[] }
  | { access: "denied" | "notDetermined"; accounts?: undefined; events?: undefined };

const ACCESS_NAMES: readonly string[] = ["granted", "denied", "notDetermined"];

type Json = Record<string, unknown>;

/** The document `request` writes. Throws on anything else. */
export function accessDocument(text: string): Access {
  return accessOf(object(JSON.parse(text), "the document"));
}

/** The document `read` writes. Throws on anything else. */
export function windowDocument(text: string): ReadResult {
  const document = object(JSON.parse(text), "the document");
  const access = accessOf(document);
  if (access !== "granted") return { access };
  const accounts = array(document.accounts, "accounts").map((title) => string(title, "an account"));
  const events = array(document.events, "events").map((item) =>
    calendarEvent(object(item, "an event")),
  );
  return { access, accounts, events };
}

function calendarEvent(item: Json): CalendarEvent {
  const startMs = finite(item.start, "start");
  const endMs = finite(item.end, "end");
  return {
    id: string(item.id, "id"),
    title: string(item.title, "title"),
    start: new Date(startMs),
    end: new Date(endMs),
    startMs,
    endMs,
    text: string(item.text, "text"),
    declined: boolean(item.declined, "declined"),
  };
}

function accessOf(document: Json): Access {
  const access = document.access;
  if (typeof access !== "string" || !ACCESS_NAMES.includes(access))
    throw new Error(`access is ${JSON.stringify(access)}`);
  return access as Access;
}

function object(value: unknown, what: string): Json {
  if (typeof value !== "object" || value === null || Array.isArray(value))
    throw new Error(`${what} is not an object`);
  return value as Json;
}

function array(value: unknown, what: string): unknown[] {
  if (!Array.isArray(value)) throw new Error(`${what} is not an array`);
  return value;
}

function string(value: unknown, what: string): string {
  if (typeof value !== "string") throw new Error(`${what} is not a string`);
  return value;
}

function finite(value: unknown, what: string): number {
  if (typeof value !== "number" || !Number.isFinite(value))
    throw new Error(`${what} is not a number`);
  return value;
}

function boolean(value: unknown, what: string): boolean {
  if (typeof value !== "boolean") throw new Error(`${what} is not a boolean`);
  return value;
}
