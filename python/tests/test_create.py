"""quillo.create as a Python program uses it: files from bytes and paths into a cabinet and a
split set, read back with quillo.open; the same bytes on any number of threads; what it refuses
leaves nothing behind."""

import datetime
import os
import random
import shutil
import tempfile
import unittest

import quillo


def noise(size, seed):
    generator = random.Random(seed)
    return bytes(generator.getrandbits(8) for _ in range(size))


TEXT = b"".join(b"line %d of the cabinet writer's test text\n" % i for i in range(6000))
NOISE = noise(70000, 5)


class CreateTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quillo-create-")
        self.addCleanup(shutil.rmtree, self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    def test_files_from_bytes_and_paths_come_back_with_their_times_and_attributes(self):
        with open(self.path("on-disk.txt"), "wb") as file:
            file.write(TEXT)
        os.utime(self.path("on-disk.txt"), (1600000000, 1600000000))
        os.chmod(self.path("on-disk.txt"), 0o444)
        when = datetime.datetime(2020, 2, 29, 13, 14, 16, tzinfo=datetime.timezone.utc)
        written = quillo.create(self.path("one.cab"), [
            ("docs/text.txt", self.path("on-disk.txt")),
            quillo.NewFolder("stored"),
            ("noise.bin", NOISE, when, 0x22),
            ("caf\u00e9.txt", b"caf\xc3\xa9"),
            ("empty", b""),
        ])
        self.assertEqual(written, [self.path("one.cab")])
        with quillo.open(self.path("one.cab")) as archive:
            entries = archive.entries
            self.assertEqual([entry.name for entry in entries],
                             ["docs/text.txt", "noise.bin", "caf\u00e9.txt", "empty"])
            self.assertEqual(entries[0].stored_name, b"docs\\text.txt")
            self.assertEqual(archive.read("docs/text.txt"), TEXT)
            self.assertEqual(archive.read("noise.bin"), NOISE)
            self.assertEqual(archive.read("empty"), b"")
            self.assertEqual(entries[0].time.timestamp(), 1600000000)
            self.assertEqual(entries[0].attributes, 0x21)
            self.assertEqual(entries[0].method, "mszip")
            self.assertEqual(entries[1].time, when)
            self.assertEqual(entries[1].attributes, 0x22)
            self.assertEqual(entries[1].method, "stored")
            self.assertEqual(entries[2].attributes, 0xA0)
            self.assertEqual(entries[3].time.year, 1980)

    def test_a_split_set_is_the_same_bytes_on_any_number_of_threads(self):
        files = [("text.txt", TEXT), ("noise.bin", NOISE), ("more.txt", TEXT[:50000])]
        sets = []
        for threads, folder in ((1, "a"), (4, "b")):
            os.mkdir(self.path(folder))
            written = quillo.create(os.path.join(self.path(folder), "disk.cab"), files,
                                    split=40000, threads=threads, level=9, disk_name="Disk #")
            self.assertEqual(os.path.basename(written[0]), "disk1.cab")
            self.assertGreaterEqual(len(written), 3)
            sets.append([open(member, "rb").read() for member in written])
            for member in written:
                self.assertLessEqual(os.path.getsize(member), 40000)
        self.assertEqual(sets[0], sets[1])
        with quillo.open(self.path("a/disk2.cab")) as archive:
            self.assertEqual([archive.read(name) for name, _ in files],
                             [data for _, data in files])

    def test_what_it_refuses_leaves_nothing(self):
        with self.assertRaises(quillo.CreateError) as refused:
            quillo.create(self.path("long.cab"), [("n" * 256, b"x")])
        self.assertEqual(quillo.WRITER_RESULTS[refused.exception.result], "BAD_NAME")
        self.assertIn("255 bytes", str(refused.exception))
        with open(self.path("old.cab"), "wb") as file:
            file.write(b"old")
        with self.assertRaises(quillo.CreateError) as kept:
            quillo.create(self.path("old.cab"), [("a", b"new")])
        self.assertEqual(quillo.WRITER_RESULTS[kept.exception.result], "WRITE_FAILED")
        with self.assertRaises(quillo.CreateError) as stopped:
            quillo.create(self.path("stopped.cab"), [("a", TEXT)],
                          progress=lambda done, total: True)
        self.assertEqual(quillo.WRITER_RESULTS[stopped.exception.result], "ABORTED")
        self.assertEqual(sorted(os.listdir(self.directory)), ["old.cab"])
        with open(self.path("old.cab"), "rb") as file:
            self.assertEqual(file.read(), b"old")
        self.assertEqual(quillo.create(self.path("old.cab"), [("a", b"new")], replace=True),
                         [self.path("old.cab")])
        with self.assertRaises(ValueError):
            quillo.create(self.path("x.cab"), [("a", b"")], method="lzx")


if __name__ == "__main__":
    unittest.main()
