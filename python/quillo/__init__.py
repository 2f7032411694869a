"""Cabinet archives ("MSCF", format 1.3) from Python, through Quillo's shared C interface.

    import quillo

    with quillo.open("disk1.cab") as archive:      # the whole set, from any of its cabinets
        for entry in archive.entries:
            print(entry.name, entry.size, entry.time, entry.method)
        data = archive.read("docs/readme.txt")     # bytes
        with archive.open(archive.entries[0]) as file:
            head = file.read(100)                   # a binary file object
        archive.extract("docs/readme.txt", "readme.txt")

Failures raise quillo.Error, which carries the result, its text, where it arose and the
system's error number. Names are UTF-8 with '/' separators, as stored otherwise: a name may be
absolute or hold '..', so a program that makes paths of them checks them itself.

An Archive and the files it opens are used by one thread at a time; distinct Archives may be
used in separate threads. The shared library is found through the environment variable
QUILLO_LIBRARY (its path or directory), beside this package, or on the system's search path.
"""

import ctypes
import datetime
import io
import os

from . import _library
from ._library import LIBRARY as _c

__version__ = "1.2.0"

__all__ = ["open", "Archive", "Entry", "Error", "library_version", "WHOLE_SET",
           "SINGLE_CABINET", "ENTRY_FROM_PREV", "ENTRY_INTO_NEXT"]

# Results, as the C interface numbers them.
OK = 0
NOT_FOUND = 1
READ_FAILED = 10
WRITE_FAILED = 11
BAD_ARGUMENT = 14
NO_SUCH_ENTRY = 18

WHOLE_SET = 0
SINGLE_CABINET = 1
_FIND_EXACT = 0
_FIND_NOCASE = 1
ENTRY_FROM_PREV = 0x1
ENTRY_INTO_NEXT = 0x2

_NO_INDEX = ctypes.c_size_t(-1).value
_METHODS = ("stored", "mszip", "quantum", "lzx", "unknown")


def library_version():
    """The version of the shared library in use, "MAJOR.MINOR.PATCH"."""
    return _c.quillo_version().decode()


def _result_text(result):
    return _c.quillo_result_text(result).decode()


class Error(Exception):
    """A failure of the library: `result` (the C interface's number), `text`, the place it
    arose in (`cabinet` a file name, `folder`, `block` and `entry` indices; None where they do
    not apply), `errno` (the system's error number, 0 when none) and `path` when one was
    given."""

    def __init__(self, result, cabinet=None, folder=None, block=None, entry=None, errno=0,
                 path=None, text=None):
        self.result = result
        self.text = _result_text(result) if text is None else text
        self.cabinet = cabinet
        self.folder = folder
        self.block = block
        self.entry = entry
        self.errno = errno
        self.path = path
        super().__init__(self._message())

    def _message(self):
        message = self.text
        if self.errno:
            message += " (%s)" % os.strerror(self.errno)
        if self.block is not None and self.folder is not None:
            message += " in block %d of folder %d" % (self.block, self.folder)
        elif self.folder is not None:
            message += " in folder %d" % self.folder
        if self.cabinet is not None:
            message += " of %s" % self.cabinet
        if self.entry is not None:
            message += ", entry %r" % self.entry
        if self.path is not None:
            message = "%s: %s" % (self.path, message)
        return message


class Entry:
    """A file of the set: `name` (UTF-8, '/'), `stored_name` (the bytes as stored), `size`,
    `time` (an aware datetime in UTC, or None when the stored date names no valid moment),
    `attributes` (the stored bits), `method` ("stored", "mszip", "quantum", "lzx" or
    "unknown"), `folder` (None when its record names none), `flags` (ENTRY_FROM_PREV,
    ENTRY_INTO_NEXT) and `index`, its place in Archive.entries."""

    __slots__ = ("index", "name", "stored_name", "size", "time", "attributes", "method",
                 "folder", "flags")

    def __init__(self, index, info):
        self.index = index
        self.name = info.name.decode("utf-8", "replace")
        self.stored_name = info.stored_name
        self.size = info.size
        self.time = (datetime.datetime.fromtimestamp(info.time, datetime.timezone.utc)
                     if info.has_time else None)
        self.attributes = info.attributes
        self.method = _METHODS[info.method] if 0 <= info.method < len(_METHODS) else "unknown"
        self.folder = None if info.folder == _NO_INDEX else info.folder
        self.flags = info.flags

    def __repr__(self):
        return "<quillo.Entry %r size=%d %s>" % (self.name, self.size, self.method)


class _EntryReader(io.RawIOBase):
    """The bytes of one entry, read in order through the library's reader."""

    def __init__(self, archive, entry):
        super().__init__()
        self._reader = None
        self._archive = archive  # kept alive while the file is open
        self._entry = entry
        handle = ctypes.c_void_p()
        result = _c.quillo_entry_open(archive._handle(), entry.index, ctypes.byref(handle))
        if result != OK:
            raise archive._error(result)
        self._reader = handle

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._reader is None:
            raise ValueError("I/O operation on closed file")
        view = memoryview(buffer).cast("B")
        if len(view) == 0:
            return 0
        target = (ctypes.c_char * len(view)).from_buffer(view)
        count = _c.quillo_reader_read(self._reader, target, len(view))
        if count < 0:
            raise self._archive._error(-count)
        return count

    def close(self):
        if self._reader is not None:
            _c.quillo_reader_close(self._reader)
            self._reader = None
        super().close()


class Archive:
    """A cabinet, or the whole set it belongs to, opened by quillo.open."""

    def __init__(self, path, flags=WHOLE_SET):
        self._path = os.fsdecode(path)
        handle = ctypes.c_void_p()
        result = _c.quillo_archive_open(os.fsencode(path), flags, ctypes.byref(handle))
        if result != OK:
            system = ctypes.get_errno() if result in (NOT_FOUND, READ_FAILED) else 0
            raise Error(result, errno=system, path=self._path)
        self._archive = handle
        count = _c.quillo_archive_entry_count(handle)
        self._entries = tuple(Entry(i, self._entry_info(i)) for i in range(count))
        self._by_name = {}
        for entry in self._entries:
            self._by_name.setdefault(entry.name, entry)

    # ---- The set ----

    @property
    def entries(self):
        """Every file of the set once, in folder order (reading them in this order decodes
        each folder once)."""
        return self._entries

    @property
    def cabinets(self):
        """The file names of the set's cabinets, first to last."""
        names = []
        for i in range(_c.quillo_archive_cabinet_count(self._handle())):
            names.append(self._cabinet_name(i))
        return names

    def find(self, name, nocase=False):
        """The first entry called `name` ('/' or '\\' between its parts; ignoring the case of
        A to Z when `nocase`), or None."""
        if not nocase:
            found = self._by_name.get(name.replace("\\", "/"))
            if found is not None:
                return found
        index = ctypes.c_size_t()
        result = _c.quillo_archive_find(self._handle(), name.encode("utf-8"),
                                        _FIND_NOCASE if nocase else _FIND_EXACT,
                                        ctypes.byref(index))
        return self._entries[index.value] if result == OK else None

    # ---- Reading ----

    def read(self, name_or_entry):
        """The entry's bytes, every checksum verified."""
        with self.open(name_or_entry) as file:
            return file.read()

    def open(self, name_or_entry):
        """The entry as a binary file object (read, readinto, iteration, `with`). Files of one
        folder opened one after another in folder order decode the folder once; reading two of
        one folder turn by turn decodes it again at every turn."""
        entry = self._entry(name_or_entry)
        return io.BufferedReader(_EntryReader(self, entry), buffer_size=65536)

    def extract(self, name_or_entry, path):
        """Writes the entry to the file at `path` with its stored time; a symbolic link or
        anything but a regular file there is refused, and on failure the file is removed."""
        entry = self._entry(name_or_entry)
        result = _c.quillo_archive_extract(self._handle(), entry.index, os.fsencode(path), 0)
        if result != OK:
            raise self._error(result)

    def test(self, name_or_entry):
        """Decodes the entry and verifies every checksum; writes nothing."""
        entry = self._entry(name_or_entry)
        result = _c.quillo_archive_test(self._handle(), entry.index)
        if result != OK:
            raise self._error(result)

    # ---- Closing ----

    def close(self):
        """Frees the archive; files still open from it fail from then on."""
        if getattr(self, "_archive", None) is not None:
            _c.quillo_archive_close(self._archive)
            self._archive = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    # ---- Inside ----

    def _handle(self):
        if self._archive is None:
            raise ValueError("the archive is closed")
        return self._archive

    def _entry_info(self, index):
        info = _library.EntryInfo()
        info.struct_size = ctypes.sizeof(info)
        result = _c.quillo_archive_entry_info(self._archive, index, ctypes.byref(info))
        if result != OK:
            raise Error(result, path=self._path)
        return info

    def _cabinet_name(self, index):
        info = _library.CabinetInfo()
        info.struct_size = ctypes.sizeof(info)
        if _c.quillo_archive_cabinet_info(self._handle(), index, ctypes.byref(info)) != OK:
            return None
        return os.fsdecode(info.file_name)

    def _entry(self, name_or_entry):
        if isinstance(name_or_entry, Entry):
            if not (0 <= name_or_entry.index < len(self._entries)
                    and self._entries[name_or_entry.index] is name_or_entry):
                raise Error(BAD_ARGUMENT, path=self._path)
            return name_or_entry
        found = self.find(name_or_entry)
        if found is None:
            raise Error(NO_SUCH_ENTRY, path=self._path, entry=name_or_entry)
        return found

    def _error(self, result):
        """The failure `result` with its place, as the library recorded it."""
        if self._archive is None:
            return Error(result, path=self._path)
        info = _library.ErrorInfo()
        info.struct_size = ctypes.sizeof(info)
        if _c.quillo_archive_last_error(self._archive, ctypes.byref(info)) != OK:
            return Error(result, path=self._path)

        def place(value):
            return None if value == _NO_INDEX else value

        entry = place(info.entry)
        cabinet = place(info.cabinet)
        return Error(result if info.result == OK else info.result,
                     cabinet=None if cabinet is None else self._cabinet_name(cabinet),
                     folder=place(info.folder), block=place(info.block),
                     entry=None if entry is None or entry >= len(self._entries)
                     else self._entries[entry].name,
                     errno=info.system_error, path=self._path)

    def __repr__(self):
        return "<quillo.Archive %r, %d entries>" % (self._path, len(self._entries))


def open(path, flags=WHOLE_SET):
    """Opens the cabinet at `path` and, unless `flags` is SINGLE_CABINET, every cabinet of its
    set, found by the names they record in the same directory. A member that cannot be read
    leaves the entries that need it failing; every other entry stays usable."""
    return Archive(path, flags)


# ---- Creating cabinets ---------------------------------------------------------------------

from . import _writer  # noqa: E402
from ._writer import NewFolder  # noqa: E402,F401


class CreateError(Error):
    """A failure of create: `result` (the writer's number; its name in quillo.WRITER_RESULTS),
    `text`, `entry` (the name of the file concerned, or None), `cabinet` (the index of the
    cabinet being made, or None), `errno` (the system's error number, 0 when none) and `path`
    (the cabinet's)."""

    def __init__(self, result, text, entry=None, cabinet=None, errno=0, path=None):
        # The writer's results have texts of their own, which the archive's table lacks.
        super().__init__(result, cabinet=cabinet, entry=entry, errno=errno, path=path, text=text)


WRITER_RESULTS = _writer.WRITER_RESULTS


def create(path, files, *, method="mszip", level=6, threads=0, split=None, folder_size=None,
           reserve=(0, 0, 0), set_id=None, disk_name=None, replace=False, progress=None):
    """Makes the cabinet at `path` of `files`, in the order given, and answers the paths of the
    cabinets written: [path], or with `split` (the largest member in bytes) the set named by
    inserting each member's number before the extension ("disk.cab" -> "disk1.cab", ...).

    Each of `files` is a tuple (name, source[, time[, attributes]]) or a quillo.NewFolder. The
    name is stored with '\\' for '/' (UTF-8). The source is bytes (or any bytes-like object) or
    a path (str or os.PathLike), read when the cabinet is made. The time (seconds since 1970, or
    an aware datetime) is stored as UTC; it defaults to a path's last-write time and, for
    bytes, to 1980-01-01 00:00:00 UTC, so that the same call gives the same bytes. The
    attributes default to archive (0x20), and read-only (0x01) for a path without write
    permission.

    method is "mszip" or "stored"; level 1 to 9; threads 0 for one per core (the cabinets are
    the same bytes on any number); folder_size begins a new folder before a file that would
    take one past it; reserve is (header, folder, data) zero bytes; set_id defaults to one
    derived from the files; disk_name is each member's disk label ('#' its number). Existing
    cabinets are replaced only with replace=True. progress(done, total), when given, is called
    after each block; a true answer stops the work (CreateError ABORTED). The members take
    their names only once the whole set is complete: on failure nothing is left, and
    CreateError says why."""
    c = ctypes
    library = _writer.writer_library()
    options = _writer.WriterOptions()
    library.quillo_writer_default_options(c.byref(options))
    if method not in _writer._METHODS:
        raise ValueError("method is 'mszip' or 'stored', not %r" % (method,))
    options.method = _writer._METHODS[method]
    options.level = level
    options.threads = threads
    options.folder_size = folder_size or 0
    options.max_cabinet_size = split or 0
    options.header_reserve, options.folder_reserve, options.data_reserve = reserve
    if set_id is not None:
        options.has_set_id = 1
        options.set_id = set_id
    label = None if disk_name is None else disk_name.encode("utf-8")
    options.disk_name = label
    stop = []
    if progress is not None:
        def report(context, done, total):
            if progress(done, total):
                stop.append(True)
                return 1
            return 0
        callback = _writer._PROGRESS(report)
        options.progress = callback

    cabinet = os.fspath(path)
    handle = c.c_void_p()
    result = library.quillo_writer_create(os.fsencode(cabinet), c.byref(options),
                                          1 if replace else 0, c.byref(handle))
    if result != OK:
        raise CreateError(result, library.quillo_writer_result_text(result).decode(),
                          errno=c.get_errno() if result == 9 else 0, path=cabinet)
    names = []
    kept = []  # the bytes given, alive until the finish
    try:
        for item in files:
            if isinstance(item, NewFolder):
                result = library.quillo_writer_new_folder(handle, _writer._METHODS[item.method])
                names.append(None)
            else:
                result = _add(library, handle, item, kept)
                names.append(item[0])
            if result != OK:
                break
        else:
            result = library.quillo_writer_finish(handle)
        if result != OK:
            error = _writer.WriterErrorInfo()
            error.struct_size = c.sizeof(error)
            library.quillo_writer_last_error(handle, c.byref(error))
            added = [name for name in names if name is not None]
            entry = added[error.file] if error.file < len(added) else None
            raise CreateError(result, library.quillo_writer_result_text(result).decode(),
                              entry=entry,
                              cabinet=None if error.cabinet == _writer._NO_INDEX
                              else error.cabinet,
                              errno=error.system_error, path=cabinet)
        directory = os.path.dirname(cabinet)
        return [os.path.join(directory,
                             os.fsdecode(library.quillo_writer_cabinet_name(handle, i)))
                for i in range(library.quillo_writer_cabinet_count(handle))]
    finally:
        library.quillo_writer_close(handle)


def _add(library, handle, item, kept):
    c = ctypes
    if not isinstance(item, tuple) or not 2 <= len(item) <= 4:
        raise TypeError("a file is (name, source[, time[, attributes]]), not %r" % (item,))
    name = _writer._stored_name(item[0])
    source = item[1]
    if isinstance(source, (str, os.PathLike)):
        status = os.stat(source)
        time = _writer._seconds(item[2]) if len(item) > 2 else int(status.st_mtime)
        attributes = item[3] if len(item) > 3 else (
            _writer._ARCHIVE_ATTRIBUTE |
            (0 if status.st_mode & 0o222 else _writer._READ_ONLY_ATTRIBUTE))
        return library.quillo_writer_add_path(handle, name, time, attributes,
                                              os.fsencode(source))
    data = bytes(memoryview(source))
    time = _writer._seconds(item[2]) if len(item) > 2 else _writer.EARLIEST_TIME
    attributes = item[3] if len(item) > 3 else _writer._ARCHIVE_ATTRIBUTE
    buffer = (c.c_char * len(data)).from_buffer_copy(data) if data else None
    kept.append(buffer)
    return library.quillo_writer_add_memory(handle, name, time, attributes, buffer, len(data))


__all__ += ["create", "NewFolder", "CreateError", "WRITER_RESULTS"]
