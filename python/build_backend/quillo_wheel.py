"""The package's own build backend (PEP 517): the wheel is the quillo/ folder as it is, so
`pip install ./python` needs nothing from a package index, not even setuptools.

The version is the package's __version__, which its tests hold equal to the shared library's.
"""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

_HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_PACKAGE = os.path.join(_HERE, "quillo")
_TAG = "py3-none-any"


def _version():
    with open(os.path.join(_PACKAGE, "__init__.py"), encoding="utf-8") as source:
        return re.search(r'^__version__ = "([^"]+)"$', source.read(), re.M).group(1)


def _metadata():
    return ("Metadata-Version: 2.1\n"
            "Name: quillo\n"
            "Version: %s\n"
            "Summary: Cabinet archives (MSCF 1.3) through Quillo's shared C interface\n"
            "Requires-Python: >=3.8\n" % _version())


def _sources():
    """The package's files, relative to the folder of quillo/, in a fixed order."""
    found = []
    for folder, _, files in os.walk(_PACKAGE):
        for name in files:
            if name.endswith(".py"):
                path = os.path.join(folder, name)
                found.append(os.path.relpath(path, _HERE))
    return sorted(found)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    info = "quillo-%s.dist-info" % version
    wheel_name = "quillo-%s-%s.whl" % (version, _TAG)
    contents = [(path, open(os.path.join(_HERE, path), "rb").read()) for path in _sources()]
    contents.append((info + "/METADATA", _metadata().encode()))
    contents.append((info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: quillo_wheel\n"
                                       "Root-Is-Purelib: true\nTag: %s\n" % _TAG).encode()))
    record = [_record_line(name, data) for name, data in contents] + [info + "/RECORD,,"]
    contents.append((info + "/RECORD", ("\n".join(record) + "\n").encode()))
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for name, data in contents:
            wheel.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = "quillo-%s" % _version()
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        for path in _sources() + ["pyproject.toml", "build_backend/quillo_wheel.py"]:
            sdist.add(os.path.join(_HERE, path), arcname=base + "/" + path)
        info = tarfile.TarInfo(base + "/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return name
