"""The quillo package as a Python program uses it, against the built shared library.

Environment: QUILLO_LIBRARY names the library (or its directory); QUILLO_EXAMPLES the examples/
folder of the source (sample.cab and the files it was made from); QUILLO_SET_MAKER the
make_package_set program, which writes a set of two cabinets (first.cab, second.cab) whose one
file, spanning.txt, runs from the first into the second.
"""

import ctypes.util
import datetime
import errno
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import quillo

EXAMPLES = os.path.abspath(os.environ.get(
    "QUILLO_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples")))
SAMPLE = os.path.join(EXAMPLES, "sample.cab")
SET_MAKER = os.environ.get("QUILLO_SET_MAKER")


def source(name):
    with open(os.path.join(EXAMPLES, "files", name), "rb") as file:
        return file.read()


class Workspace(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quillo-python-")
        self.addCleanup(shutil.rmtree, self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)


class Listing(unittest.TestCase):
    def test_entries_carry_what_was_stored(self):
        with quillo.open(SAMPLE) as archive:
            entries = archive.entries
            self.assertEqual([e.name for e in entries], ["hello.txt", "poem.txt", "table.txt"])
            for entry in entries:
                self.assertEqual(entry.size, len(source(entry.name)))
                self.assertEqual(entry.method, "mszip")
                self.assertEqual(entry.folder, 0)
                self.assertEqual(entry.flags, 0)
                self.assertIsInstance(entry.attributes, int)
                self.assertIsInstance(entry.time, datetime.datetime)
                self.assertEqual(entry.time.utcoffset(), datetime.timedelta(0))
                self.assertEqual(entry.stored_name, entry.name.encode())
            self.assertEqual(archive.cabinets, ["sample.cab"])

    def test_the_library_is_the_version_of_the_package(self):
        self.assertEqual(quillo.library_version(), quillo.__version__)


class Reading(Workspace):
    def test_read_by_name_or_entry_gives_the_bytes(self):
        with quillo.open(SAMPLE) as archive:
            for entry in archive.entries:
                self.assertEqual(archive.read(entry), source(entry.name))
                self.assertEqual(archive.read(entry.name), source(entry.name))
            self.assertEqual(archive.find("POEM.TXT", nocase=True).name, "poem.txt")
            self.assertIsNone(archive.find("POEM.TXT"))

    def test_open_gives_a_binary_file_in_pieces_of_any_size(self):
        expected = source("table.txt")
        with quillo.open(SAMPLE) as archive:
            for size in (1, 7, 4096, 40000, 1 << 20):
                with archive.open("table.txt") as file:
                    self.assertTrue(file.readable())
                    pieces = []
                    while True:
                        piece = file.read(size)
                        if not piece:
                            break
                        self.assertLessEqual(len(piece), size)
                        pieces.append(piece)
                    self.assertEqual(b"".join(pieces), expected, size)
                self.assertTrue(file.closed)
            with archive.open("poem.txt") as file:
                self.assertEqual(list(file), source("poem.txt").splitlines(keepends=True))
            # Two files of one folder taking turns.
            with archive.open("hello.txt") as first, archive.open("table.txt") as second:
                a, b = bytearray(), bytearray()
                while True:
                    x, y = first.read(5), second.read(3000)
                    if not x and not y:
                        break
                    a += x
                    b += y
                self.assertEqual((bytes(a), bytes(b)), (source("hello.txt"), expected))

    def test_extract_writes_the_file(self):
        with quillo.open(SAMPLE) as archive:
            archive.extract("poem.txt", self.path("poem.txt"))
            archive.test("table.txt")
        with open(self.path("poem.txt"), "rb") as file:
            self.assertEqual(file.read(), source("poem.txt"))


class Failures(Workspace):
    def damaged_sample(self):
        """sample.cab with a byte of its data block changed: its checksum does not match."""
        with open(SAMPLE, "rb") as file:
            data = bytearray(file.read())
        data[-100] ^= 0x55
        path = self.path("damaged.cab")
        with open(path, "wb") as file:
            file.write(data)
        return path

    def test_a_damaged_block_raises_with_its_place(self):
        with quillo.open(self.damaged_sample()) as archive:
            for read in (lambda: archive.read("table.txt"),
                         lambda: archive.open("table.txt").read(),
                         lambda: archive.extract("table.txt", self.path("table.txt"))):
                with self.assertRaises(quillo.Error) as raised:
                    read()
                error = raised.exception
                self.assertIn(error.result, (5, 6))  # checksum mismatch, or data that do not decode
                self.assertEqual(error.folder, 0)
                self.assertIsNotNone(error.block)
                self.assertEqual(error.cabinet, "damaged.cab")
                self.assertEqual(error.entry, "table.txt")
                self.assertIn(error.text, str(error))
            self.assertFalse(os.path.exists(self.path("table.txt")))

    def test_missing_things_raise_with_the_systems_words(self):
        with self.assertRaises(quillo.Error) as raised:
            quillo.open(self.path("absent.cab"))
        self.assertEqual(raised.exception.errno, errno.ENOENT)
        self.assertEqual(raised.exception.text, "cabinet not found")
        self.assertIn("No such file or directory", str(raised.exception))
        with quillo.open(SAMPLE) as archive:
            with self.assertRaises(quillo.Error) as raised:
                archive.read("absent.txt")
            self.assertEqual(raised.exception.text, "no such entry")
            with self.assertRaises(quillo.Error) as raised:
                archive.extract("poem.txt", self.path("no-such-directory/poem.txt"))
            self.assertEqual(raised.exception.errno, errno.ENOENT)

    def test_a_file_outliving_its_archive_fails_cleanly(self):
        archive = quillo.open(SAMPLE)
        file = archive.open("table.txt")
        self.assertEqual(file.read(10), source("table.txt")[:10])
        archive.close()
        with self.assertRaises((quillo.Error, ValueError)):
            file.read()
        file.close()
        with self.assertRaises(ValueError):
            archive.read("poem.txt")


@unittest.skipUnless(SET_MAKER, "QUILLO_SET_MAKER names no set maker")
class Sets(Workspace):
    def setUp(self):
        super().setUp()
        subprocess.run([SET_MAKER, self.directory], check=True)
        with open(self.path("spanning.txt"), "rb") as file:
            self.spanning = file.read()

    def test_a_file_across_cabinets_from_either_member(self):
        for member in ("first.cab", "second.cab"):
            with quillo.open(self.path(member)) as archive:
                self.assertEqual(archive.cabinets, ["first.cab", "second.cab"])
                self.assertEqual(archive.read("spanning.txt"), self.spanning)

    def test_one_cabinet_alone_marks_and_refuses_what_is_not_all_there(self):
        with quillo.open(self.path("first.cab"), quillo.SINGLE_CABINET) as archive:
            (entry,) = archive.entries
            self.assertEqual(entry.flags, quillo.ENTRY_INTO_NEXT)
            with self.assertRaises(quillo.Error) as raised:
                archive.read(entry)
            self.assertEqual(raised.exception.text, "cabinet of the set missing")


class Finding(Workspace):
    """The library is found beside the package, or on the system's search path."""

    def run_python(self, package_parent, environment):
        code = "import quillo; print(quillo.open(%r).read('hello.txt'))"
        environment = dict(environment, PYTHONPATH=package_parent)
        return subprocess.run([sys.executable, "-c", code % SAMPLE], env=environment,
                              cwd=package_parent, capture_output=True, text=True)

    def library_directory(self):
        given = os.environ["QUILLO_LIBRARY"]
        return given if os.path.isdir(given) else os.path.dirname(given)

    def without_library_variable(self):
        return {k: v for k, v in os.environ.items() if k not in ("QUILLO_LIBRARY",
                                                                 "LD_LIBRARY_PATH")}

    def test_beside_the_package(self):
        package = self.path("quillo")
        shutil.copytree(os.path.dirname(quillo.__file__), package)
        for name in os.listdir(self.library_directory()):
            if name.startswith("libquillo_") and name.endswith(".so.1"):
                shutil.copy(os.path.join(self.library_directory(), name), package)
        ran = self.run_python(self.directory, self.without_library_variable())
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn("Hello", ran.stdout)

    def test_on_the_search_path(self):
        shutil.copytree(os.path.dirname(quillo.__file__), self.path("quillo"))
        environment = self.without_library_variable()
        environment["LD_LIBRARY_PATH"] = self.library_directory()
        ran = self.run_python(self.directory, environment)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn("Hello", ran.stdout)

    @unittest.skipIf(ctypes.util.find_library("quillo_archive"), "installed on the system")
    def test_not_found_says_how_to_name_it(self):
        shutil.copytree(os.path.dirname(quillo.__file__), self.path("quillo"))
        ran = self.run_python(self.directory, self.without_library_variable())
        self.assertNotEqual(ran.returncode, 0)
        self.assertIn("QUILLO_LIBRARY", ran.stderr)


if __name__ == "__main__":
    unittest.main()
