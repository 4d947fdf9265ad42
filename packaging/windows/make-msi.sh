#!/bin/sh
# make-msi.sh VERSION BINDIR OUT: the Windows installer from the 32-bit
# build folder BINDIR (its programs, texts and examples), with wixl. Same
# bytes for the same input: the files' times are SOURCE_DATE_EPOCH's, and the
# codes Windows Installer needs unique are derived, not drawn: the
# ProductCode from the version (one product per version; a higher version
# replaces it), the PackageCode from the version and the packed files.
set -eu
version=$1 bindir=$2 out=$3
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must be set}"
here=$(cd "$(dirname "$0")" && pwd)
# A GUID of the text's SHA-256 (its first 128 bits, marked as a name-based
# GUID, as RFC 4122 lays one out).
guid() {
  printf '%s' "$1" | sha256sum | cut -c1-32 | tr a-f A-F |
    sed 's/^\(.\{8\}\)\(.\{4\}\).\(.\{3\}\).\(.\{3\}\)\(.\{12\}\)$/\1-\2-5\3-8\4-\5/'
}
stage=$(mktemp -d /tmp/quillmet-msi-XXXXXX)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/examples"
for file in quillmet.exe once-per.exe quillmet-check.exe README.txt LICENSE.txt quillmet-check.txt Quillmet.INI.example Quillmet.INI \
            examples/README.txt examples/on-battery.xml examples/disk-predicts-failure.xml examples/thermal.xml; do
  cp "$bindir/$file" "$stage/$file"
done
# The cabinet keeps each file's time and attributes: the commit's time, and
# one mode whatever the umask of the build was.
chmod 0644 "$stage"/*.* "$stage"/examples/*
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
contents=$(cd "$stage" && find . -type f | LC_ALL=C sort | xargs sha256sum)
# wixl takes the files' paths as relative to the folder it runs in, and
# the summary's times from the clock, here stopped at SOURCE_DATE_EPOCH.
when=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
(cd "$stage" && TZ=UTC faketime -f "$when" wixl -a x86 -D Version="$version" -D BinDir=. \
  -D ProductCode="$(guid "Quillmet product $version")" \
  -o package.msi "$here/quillmet.wxs")
# Quillmet.INI is the administrator's once installed: Permanent (16), so
# that no uninstall removes it, and NeverOverwrite (128), so that no
# upgrade replaces it.
msibuild "$stage/package.msi" -q "UPDATE \`Component\` SET \`Attributes\` = 144 WHERE \`Component\` = 'Configuration'"
# wixl draws the PackageCode (the summary's revision number) at random.
msibuild "$stage/package.msi" -s "Quillmet event launcher" Quillmet "Intel;1033" "{$(guid "Quillmet package $version $contents")}"
cp "$stage/package.msi" "$out"
