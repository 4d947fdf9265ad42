#!/bin/sh
# make-tarball.sh BUILD NAME INSTALL-NOTE CONFIGURATION: installs the build
# under /usr into BUILD/NAME, strips the programs, and packs BUILD/NAME.tar.gz
# with fixed owners, order and times, so that one commit gives one file. The
# configuration travels beside the note as Quillmet.INI.example, never as
# etc/quillmet/Quillmet.INI: unpacking must not replace an edited one.
set -eu
build=$1 name=$2 note=$3 configuration=$4
stage="$build/tarball/$name"
rm -rf "$build/tarball"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
rm -rf "$stage/etc"
cp "$note" "$stage/INSTALL"
cp "$configuration" "$stage/Quillmet.INI.example"
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$note")" log -1 --format=%ct 2>/dev/null || echo 0)}
tar -C "$build/tarball" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$name" | gzip -9n > "$build/$name.tar.gz"
echo "$build/$name.tar.gz"
