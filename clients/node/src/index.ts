export { type CallOptions, readEvents, requestAccess } from "./calls.js";
export type { Access, CalendarEvent, ReadResult } from "./documents.js";
export { HelperError, type HelperErrorDetails } from "./errors.js";
export type { HelperOptions } from "./helper.js";
export {
  type Appearance,
  type Watcher,
  type WatcherEvents,
  type WatcherOptions,
  watchAppearance,
  watchMicrophone,
} from "./watcher.js";
