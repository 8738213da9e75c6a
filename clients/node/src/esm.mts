// The ES module entry: the same objects as the CommonJS one, so that HelperError is one class.
export {
  HelperError,
  readEvents,
  requestAccess,
  watchAppearance,
  watchMicrophone,
} from "./index.js";
export type {
  Access,
  Appearance,
  CalendarEvent,
  CallOptions,
  HelperErrorDetails,
  HelperOptions,
  ReadResult,
  Watcher,
  WatcherEvents,
  WatcherOptions,
} from "./index.js";
