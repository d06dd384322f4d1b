#!/usr/bin/env python3
"""reproducible_zip.py ZIP DIR EPOCH: zips the folder DIR, as one top folder
of that name, into ZIP so that the same files always give the same bytes:
members sorted, every time stamp EPOCH (seconds since 1970; a ZIP holds
no date before 1980), fixed permissions and no owner, deflated at level 9."""

import sys
import time
import zipfile
from pathlib import Path

ZIP_EARLIEST = 315532800  # 1980-01-01T00:00:00Z
LEVEL = 9


def member(name: str, stamp, mode: int) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name, stamp)
    info.create_system = 3  # Unix, so that the mode below is read
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    archive, folder, epoch = Path(sys.argv[1]), Path(sys.argv[2]), int(sys.argv[3])
    stamp = time.gmtime(max(epoch, ZIP_EARLIEST))[:6]
    with zipfile.ZipFile(archive, "w") as out:
        # writestr() with a ZipInfo ignores the archive's level: give it each time.
        def add(name, mode, data):
            out.writestr(member(name, stamp, mode), data, compresslevel=LEVEL)

        add(folder.name + "/", 0o40755, b"")
        for path in sorted(folder.rglob("*")):
            name = path.relative_to(folder.parent).as_posix()
            if path.is_dir():
                add(name + "/", 0o40755, b"")
            else:
                mode = 0o100755 if path.stat().st_mode & 0o100 else 0o100644
                add(name, mode, path.read_bytes())


if __name__ == "__main__":
    main()
