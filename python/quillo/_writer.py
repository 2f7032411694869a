"""quillo.create: cabinets and split sets made through the shared writer library.

The writer library (libquillo_writer, built when zlib is found) is found as the archive library
is, and only when create is first called, so the rest of the package works without it.
"""

import ctypes
import datetime
import functools
import os

from . import _library

# Results of the writer's C interface.
WRITER_RESULTS = {
    0: "OK", 1: "BAD_ARGUMENT", 2: "BAD_NAME", 3: "FILE_TOO_LARGE", 4: "TOO_MANY_RECORDS",
    5: "CABINET_TOO_LARGE", 6: "SPLIT_TOO_SMALL", 7: "TOO_MANY_CABINETS", 8: "READ_FAILED",
    9: "WRITE_FAILED", 10: "COMPRESSION_FAILED", 11: "NO_MEMORY", 12: "ABORTED",
}

_METHODS = {"stored": 0, "mszip": 1}
_NO_INDEX = ctypes.c_size_t(-1).value
_ARCHIVE_ATTRIBUTE = 0x20
_READ_ONLY_ATTRIBUTE = 0x01
# 1980-01-01 00:00:00 UTC, the earliest time a cabinet can store: the time of a file given as
# bytes without one, so that the same call gives the same cabinet.
EARLIEST_TIME = 315532800

_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)


class WriterOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("method", ctypes.c_int),
        ("level", ctypes.c_int),
        ("threads", ctypes.c_uint),
        ("folder_size", ctypes.c_uint64),
        ("max_cabinet_size", ctypes.c_uint32),
        ("header_reserve", ctypes.c_uint),
        ("folder_reserve", ctypes.c_uint),
        ("data_reserve", ctypes.c_uint),
        ("has_set_id", ctypes.c_int),
        ("set_id", ctypes.c_uint),
        ("disk_name", ctypes.c_char_p),
        ("progress", _PROGRESS),
        ("progress_context", ctypes.c_void_p),
    ]


class WriterErrorInfo(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("result", ctypes.c_int),
        ("file", ctypes.c_size_t),
        ("cabinet", ctypes.c_size_t),
        ("system_error", ctypes.c_int),
    ]


@functools.lru_cache(maxsize=None)
def writer_library():
    """The writer library, found and declared on first use."""
    c = ctypes
    library = _library._find("quillo_writer")
    writer = c.c_void_p
    signatures = {
        "quillo_writer_result_text": (c.c_char_p, [c.c_int]),
        "quillo_writer_default_options": (None, [c.POINTER(WriterOptions)]),
        "quillo_writer_create": (c.c_int, [c.c_char_p, c.POINTER(WriterOptions), c.c_int,
                                           c.POINTER(writer)]),
        "quillo_writer_close": (None, [writer]),
        "quillo_writer_add_path": (c.c_int, [writer, c.c_char_p, c.c_int64, c.c_uint,
                                             c.c_char_p]),
        "quillo_writer_add_memory": (c.c_int, [writer, c.c_char_p, c.c_int64, c.c_uint,
                                               c.c_void_p, c.c_uint64]),
        "quillo_writer_new_folder": (c.c_int, [writer, c.c_int]),
        "quillo_writer_finish": (c.c_int, [writer]),
        "quillo_writer_cabinet_count": (c.c_size_t, [writer]),
        "quillo_writer_cabinet_name": (c.c_char_p, [writer, c.c_size_t]),
        "quillo_writer_last_error": (c.c_int, [writer, c.POINTER(WriterErrorInfo)]),
    }
    for name, (answer, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = answer
        function.argtypes = arguments
    return library


class NewFolder:
    """In the files given to create: the files after it go into a new folder with `method`
    ("mszip" or "stored")."""

    __slots__ = ("method",)

    def __init__(self, method="mszip"):
        if method not in _METHODS:
            raise ValueError("method is 'mszip' or 'stored', not %r" % (method,))
        self.method = method


def _seconds(time):
    if isinstance(time, datetime.datetime):
        if time.tzinfo is None:
            raise ValueError("a time without a time zone: give it one (UTC is stored)")
        return int(time.timestamp())
    return int(time)


def _stored_name(name):
    if isinstance(name, bytes):
        name = name.decode("utf-8")
    return name.replace("/", "\\").encode("utf-8")
