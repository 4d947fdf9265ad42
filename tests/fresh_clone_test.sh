#!/bin/sh
# fresh_clone_test.sh SOURCE: scripts/package works from a fresh clone, and
# two clones in two folders give the same packages. Skips (77) where the
# source is no git checkout or the packaging tools are missing.
set -eu
source=$1
git -C "$source" rev-parse HEAD >/dev/null 2>&1 || { echo "not a git checkout: nothing to clone"; exit 77; }
for tool in i686-w64-mingw32-g++ dpkg-deb zip wixl msibuild faketime mandoc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/test installs it"; exit 77; }
done
exec bash "$source/scripts/check-reproducible"
