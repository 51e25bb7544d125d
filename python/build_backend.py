# SPDX-License-Identifier: MIT
"""The scribyte package's build backend (PEP 517 and PEP 660), with the
standard library alone: pip's `install ./python` and `install -e ./python`
need neither setuptools nor wheel, nor any download.

The wheel holds scribyte/ as it is in this folder (never _prefix.py, which
only the install rules write); an editable install points a .pth file at
this folder instead.
"""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

NAME = "scribyte"
TAG = "py3-none-any"
HERE = os.path.dirname(os.path.abspath(__file__))


def _version():
    """The project's one version number: the project() line of the
    CMakeLists.txt above this folder, or in an unpacked sdist, which has
    no such file, the Version line of its PKG-INFO."""
    for path, pattern in (
            (os.path.join(HERE, os.pardir, "CMakeLists.txt"),
             r"^project\(\s*scribyte\s+VERSION\s+([0-9.]+)"),
            (os.path.join(HERE, "PKG-INFO"), r"^Version: *([0-9.]+) *$")):
        try:
            with open(path) as source:
                found = re.search(pattern, source.read(), re.MULTILINE)
        except OSError:
            continue
        if found:
            return found.group(1)
    raise RuntimeError("no version found: neither %s nor %s names one"
                       % (os.path.join(os.pardir, "CMakeLists.txt"), "PKG-INFO"))


VERSION = _version()

METADATA = """\
Metadata-Version: 2.1
Name: {name}
Version: {version}
Summary: Coloured hexadecimal dumps, drawn by libscribyte-draw as cursor moves or lines
Requires-Python: >=3.9
License: MIT
Classifier: License :: OSI Approved :: MIT License
Classifier: Operating System :: POSIX :: Linux
""".format(name=NAME, version=VERSION)

WHEEL = """\
Wheel-Version: 1.0
Generator: scribyte build_backend
Root-Is-Purelib: true
Tag: {tag}
""".format(tag=TAG)


def _package_files():
    """(name in the archive, path) of the package's sources."""
    folder = os.path.join(HERE, NAME)
    for entry in sorted(os.listdir(folder)):
        if entry.endswith(".py") and entry != "_prefix.py":
            yield "%s/%s" % (NAME, entry), os.path.join(folder, entry)


def _write_wheel(wheel_directory, files):
    """Writes a wheel of `files` ((archive name, bytes)) with its
    dist-info and returns its file name."""
    dist_info = "%s-%s.dist-info" % (NAME, VERSION)
    files = list(files) + [("%s/METADATA" % dist_info, METADATA.encode()),
                           ("%s/WHEEL" % dist_info, WHEEL.encode())]
    record = []
    for name, data in files:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest())
        record.append("%s,sha256=%s,%d" % (name, digest.rstrip(b"=").decode(),
                                           len(data)))
    record.append("%s/RECORD,," % dist_info)
    files.append(("%s/RECORD" % dist_info, ("\n".join(record) + "\n").encode()))
    filename = "%s-%s-%s.whl" % (NAME, VERSION, TAG)
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return filename


def _read(path):
    with open(path, "rb") as source:
        return source.read()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, ((name, _read(path))
                                          for name, path in _package_files()))


def build_editable(wheel_directory, config_settings=None,
                   metadata_directory=None):
    return _write_wheel(wheel_directory,
                        [("%s.pth" % NAME, (HERE + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    filename = base + ".tar.gz"
    members = [("pyproject.toml", os.path.join(HERE, "pyproject.toml")),
               ("build_backend.py", os.path.join(HERE, "build_backend.py"))]
    members += list(_package_files())
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz",
                      format=tarfile.PAX_FORMAT) as sdist:
        contents = [("PKG-INFO", METADATA.encode())]
        contents += [(name, _read(path)) for name, path in members]
        for name, data in contents:
            info = tarfile.TarInfo("%s/%s" % (base, name))
            info.size = len(data)
            info.mode = 0o644
            sdist.addfile(info, io.BytesIO(data))
    return filename
