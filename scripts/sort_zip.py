#!/usr/bin/env python3
# Rewrites a ZIP with its entries in name order: CPack adds files in the order the file system lists them,
# which differs between file systems, so the same release would not be the same bytes everywhere.
# Each entry keeps its name, time, permissions and data; the name's UTF-8 flag is kept by zipfile.
import sys
import zipfile


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: sort_zip.py ARCHIVE.zip", file=sys.stderr)
        return 2
    path = sys.argv[1]
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    entries.sort(key=lambda entry: entry[0].filename.encode("utf-8"))
    with zipfile.ZipFile(path, "w") as target:
        for info, data in entries:
            copy = zipfile.ZipInfo(info.filename, date_time=info.date_time)
            copy.external_attr = info.external_attr
            copy.create_system = 3  # Unix, so that the permissions in external_attr count
            copy.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(copy, data, compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main())
