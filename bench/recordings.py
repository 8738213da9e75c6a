"""Many recordings on one connection to an audio server, started and stopped at will: one record
stream per source, corked (the source stops running) or uncorked (it runs). Through libpulse with
ctypes, so that a burst of thousands of changes costs no process start each."""

import contextlib
import ctypes
import time

PA_CONTEXT_READY, PA_CONTEXT_FAILED = 4, 5
PA_STREAM_READY, PA_STREAM_FAILED = 2, 3
PA_SAMPLE_U8 = 0
PA_STREAM_START_CORKED = 0x1


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32),
                ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32)
                for name in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]


def _library():
    pulse = ctypes.CDLL("libpulse.so.0")
    pointer = ctypes.c_void_p
    for name, result, arguments in (
            ("pa_threaded_mainloop_new", pointer, []),
            ("pa_threaded_mainloop_get_api", pointer, [pointer]),
            ("pa_threaded_mainloop_start", ctypes.c_int, [pointer]),
            ("pa_threaded_mainloop_lock", None, [pointer]),
            ("pa_threaded_mainloop_unlock", None, [pointer]),
            ("pa_context_new", pointer, [pointer, ctypes.c_char_p]),
            ("pa_context_connect", ctypes.c_int, [pointer, ctypes.c_char_p, ctypes.c_int,
                                                  pointer]),
            ("pa_context_get_state", ctypes.c_int, [pointer]),
            ("pa_stream_new", pointer, [pointer, ctypes.c_char_p, ctypes.POINTER(SampleSpec),
                                        pointer]),
            ("pa_stream_connect_record", ctypes.c_int, [pointer, ctypes.c_char_p,
                                                        ctypes.POINTER(BufferAttr),
                                                        ctypes.c_int]),
            ("pa_stream_get_state", ctypes.c_int, [pointer]),
            ("pa_stream_cork", pointer, [pointer, ctypes.c_int, pointer, pointer]),
            ("pa_operation_unref", None, [pointer])):
        function = getattr(pulse, name)
        function.restype, function.argtypes = result, arguments
    return pulse


class Recordings:
    """One stream per source name, all stopped at first."""

    def __init__(self, server, sources):
        self._pulse = pulse = _library()
        self._loop = pulse.pa_threaded_mainloop_new()
        self._context = pulse.pa_context_new(pulse.pa_threaded_mainloop_get_api(self._loop),
                                             b"bench recordings")
        pulse.pa_context_connect(self._context, server.encode(), 0, None)
        pulse.pa_threaded_mainloop_start(self._loop)
        self._wait(lambda: pulse.pa_context_get_state(self._context), PA_CONTEXT_READY,
                   PA_CONTEXT_FAILED)
        # A little data rarely: the streams cost the machine next to nothing while they run.
        spec = SampleSpec(PA_SAMPLE_U8, 8000, 1)
        attr = BufferAttr(8000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 4000)
        self._streams = []
        with self._locked():
            for source in sources:
                stream = pulse.pa_stream_new(self._context, b"recording", ctypes.byref(spec),
                                             None)
                pulse.pa_stream_connect_record(stream, source.encode(), ctypes.byref(attr),
                                               PA_STREAM_START_CORKED)
                self._streams.append(stream)
        for stream in self._streams:
            self._wait(lambda: pulse.pa_stream_get_state(stream), PA_STREAM_READY,
                       PA_STREAM_FAILED)
        self.running = [False] * len(sources)

    @contextlib.contextmanager
    def _locked(self):
        self._pulse.pa_threaded_mainloop_lock(self._loop)
        try:
            yield
        finally:
            self._pulse.pa_threaded_mainloop_unlock(self._loop)

    def _wait(self, state, ready, failed, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            with self._locked():
                now = state()
            if now == ready:
                return
            if now == failed or time.monotonic() > deadline:
                raise RuntimeError("the audio server refused a recording")
            time.sleep(0.01)

    def set(self, index, running):
        """Starts or stops the recording of source index; the request is on its way on return."""
        with self._locked():
            operation = self._pulse.pa_stream_cork(self._streams[index], int(not running), None,
                                                   None)
            if operation:
                self._pulse.pa_operation_unref(operation)
        self.running[index] = running
