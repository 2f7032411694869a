"""The shared archive library, found and described to ctypes.

The library is looked for, in this order: the path in the environment variable QUILLO_LIBRARY
(the library file itself, or the directory holding it); beside this package; the system's search
path. The archive library needs the cabinet and MSZIP libraries; when it is loaded from a
directory, they are loaded from there first, so that no run path or LD_LIBRARY_PATH is needed.
"""

import ctypes
import ctypes.util
import os

SONAME_MAJOR = 1

# The libraries in the order they must be loaded: each one needs some of those before it.
_CHAIN = ("quillo_mszip", "quillo_cabinet", "quillo_archive", "quillo_writer")


class EntryInfo(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("name", ctypes.c_char_p),
        ("stored_name", ctypes.c_char_p),
        ("size", ctypes.c_uint64),
        ("has_time", ctypes.c_int),
        ("time", ctypes.c_int64),
        ("attributes", ctypes.c_uint),
        ("folder", ctypes.c_size_t),
        ("folder_offset", ctypes.c_uint64),
        ("method", ctypes.c_int),
        ("flags", ctypes.c_uint),
        ("first_cabinet", ctypes.c_size_t),
        ("last_cabinet", ctypes.c_size_t),
    ]


class ErrorInfo(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("result", ctypes.c_int),
        ("cabinet", ctypes.c_size_t),
        ("folder", ctypes.c_size_t),
        ("block", ctypes.c_size_t),
        ("entry", ctypes.c_size_t),
        ("system_error", ctypes.c_int),
        ("detail", ctypes.c_uint),
    ]


class CabinetInfo(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("path", ctypes.c_char_p),
        ("file_name", ctypes.c_char_p),
        ("status", ctypes.c_int),
        ("set_id", ctypes.c_uint),
        ("index", ctypes.c_uint),
    ]


def _file_name(library):
    return "lib%s.so.%d" % (library, SONAME_MAJOR)


def _load_from(directory, target="quillo_archive"):
    """The library `target` of `directory`, the libraries before it in the chain loaded from
    there first; None when the directory does not hold it."""
    if not os.path.exists(os.path.join(directory, _file_name(target))):
        return None
    loaded = None
    for library in _CHAIN[:_CHAIN.index(target) + 1]:
        path = os.path.join(directory, _file_name(library))
        if os.path.exists(path):
            loaded = ctypes.CDLL(path, use_errno=True)
    return loaded


def _find(target="quillo_archive"):
    given = os.environ.get("QUILLO_LIBRARY")
    if given:
        if os.path.isdir(given):
            found = _load_from(given, target)
            if found is None:
                raise OSError("QUILLO_LIBRARY names %s, which holds no %s"
                              % (given, _file_name(target)))
            return found
        if target != "quillo_archive":
            found = _load_from(os.path.dirname(os.path.abspath(given)), target)
            if found is not None:
                return found
        else:
            _load_from(os.path.dirname(os.path.abspath(given)))
            return ctypes.CDLL(given, use_errno=True)
    beside = _load_from(os.path.dirname(os.path.abspath(__file__)), target)
    if beside is not None:
        return beside
    name = ctypes.util.find_library(target) or _file_name(target)
    try:
        return ctypes.CDLL(name, use_errno=True)
    except OSError as error:
        raise OSError("the shared library %s was not found (set QUILLO_LIBRARY to its path or "
                      "directory): %s" % (target, error)) from None


def _declare(library):
    c = ctypes
    archive = c.c_void_p
    reader = c.c_void_p
    signatures = {
        "quillo_result_text": (c.c_char_p, [c.c_int]),
        "quillo_version": (c.c_char_p, []),
        "quillo_archive_open": (c.c_int, [c.c_char_p, c.c_uint, c.POINTER(archive)]),
        "quillo_archive_close": (None, [archive]),
        "quillo_archive_last_error": (c.c_int, [archive, c.POINTER(ErrorInfo)]),
        "quillo_archive_cabinet_count": (c.c_size_t, [archive]),
        "quillo_archive_cabinet_info": (c.c_int, [archive, c.c_size_t, c.POINTER(CabinetInfo)]),
        "quillo_archive_entry_count": (c.c_size_t, [archive]),
        "quillo_archive_entry_info": (c.c_int, [archive, c.c_size_t, c.POINTER(EntryInfo)]),
        "quillo_archive_find": (c.c_int, [archive, c.c_char_p, c.c_uint,
                                          c.POINTER(c.c_size_t)]),
        "quillo_entry_open": (c.c_int, [archive, c.c_size_t, c.POINTER(reader)]),
        "quillo_reader_read": (c.c_longlong, [reader, c.c_void_p, c.c_size_t]),
        "quillo_reader_close": (None, [reader]),
        "quillo_archive_extract": (c.c_int, [archive, c.c_size_t, c.c_char_p, c.c_uint]),
        "quillo_archive_test": (c.c_int, [archive, c.c_size_t]),
    }
    for name, (answer, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = answer
        function.argtypes = arguments
    return library


# Found and declared once, when the package is imported.
LIBRARY = _declare(_find())
