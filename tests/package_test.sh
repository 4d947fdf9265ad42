#!/bin/sh
# package_test.sh SOURCE BUILD: the man pages pass mandoc's lint; the .deb
# passes lintian without an error, installs, works from PATH and with real
# words, and leaves nothing behind when purged. Skips (77) what this machine
# cannot do.
set -eu
source=$1 build=$2
for page in "$source"/man/*; do mandoc -Tlint -Wwarning "$page"; done
deb=$(ls "$build"/quillmet_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no .deb: run cpack --preset deb"; exit 77; }
if lintian "$deb" 2>/dev/null | grep '^E:'; then echo "lintian reports errors"; exit 1; fi
[ "$(id -u)" -eq 0 ] || { echo "installing needs root"; exit 77; }
if dpkg -s quillmet >/dev/null 2>&1; then echo "quillmet is installed here already"; exit 77; fi
dpkg -i "$deb" >/dev/null
trap 'dpkg --purge quillmet >/dev/null 2>&1 || true' EXIT
# The installed configuration starts nothing and says why.
out=$(PATH=/usr/bin:/bin quillmet-check 3D 34 || true)
echo "$out" | grep -q "configuration: /usr/lib/quillmet/Quillmet.INI" || { echo "$out"; exit 1; }
echo "$out" | grep -q "ALARM_BAT       not configured" || { echo "$out"; exit 1; }
# A test configuration: the launcher starts its action with real words.
marker=$(mktemp -u /tmp/quillmet-package-XXXXXX)
printf '[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=-c "echo started > %s"\n' "$marker" > /etc/quillmet/Quillmet.INI
/usr/lib/quillmet/quillmet 20 0
for _ in 1 2 3 4 5 6 7 8 9 10; do [ -f "$marker" ] && break; sleep 0.2; done
[ "$(cat "$marker")" = started ] || { echo "the installed launcher started nothing"; exit 1; }
rm -f "$marker"
dpkg --purge quillmet >/dev/null
for path in /usr/lib/quillmet /usr/bin/quillmet-check /etc/quillmet /usr/share/doc/quillmet \
            /usr/share/man/man8/quillmet.8.gz /usr/share/man/man1/quillmet-check.1.gz /usr/share/man/man5/Quillmet.INI.5.gz; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "left after purge: $path"; exit 1; fi
done
echo "installed, used and purged"
