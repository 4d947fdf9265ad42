#!/bin/sh
# package_test.sh SOURCE PACKAGES WINEPREFIX: the man pages pass mandoc's
# lint and render as Quillmet's own pages with groff; the MSI holds the ZIP's
# files, its tables say what it installs, and under Wine (in a prefix made
# beside the test run's) it installs,
# keeps an edited Quillmet.INI across an upgrade to a higher version and
# after its removal, and removes the programs and the Event Log source; the
# .deb passes lintian without an error, installs, works from PATH and with
# real words, and leaves nothing behind when purged; the tarball, installed
# as its note says over an edited configuration, keeps it. Skips (77) what
# this machine cannot do.
set -eu
source=$1 packages=$2 prefix=${3:-$1/build/wineprefix}
# The words that set every event, a start reason's wording and the
# adapters, as the sources declare them.
all_words=$(bash "$source/scripts/event-words")
reason() { sed -n "s/^inline constexpr char $1\[\] = \"\(.*\)\";\$/\1/p" "$source/src/launcher_types.h"; }
adapters=$(sed -n 's/^inline constexpr NotifyAdapter k[A-Za-z]* = {"\([a-z-]*\)",$/\1/p' "$source/src/adapter_table.h")
[ -n "$all_words" ] && [ -n "$(reason kReasonEmptyProcess)" ] && [ -n "$adapters" ] || { echo "the sources' tables were not found"; exit 1; }
for page in "$source"/man/*; do
  mandoc -Tlint -Wwarning "$page"
  if command -v groff >/dev/null; then
    rendered=$(groff -t -mandoc -Tutf8 "$page" 2>&1)
    echo "$rendered" | grep -q "BSD" && { echo "$page renders as a BSD page:"; echo "$rendered" | head -3; exit 1; }
    echo "$rendered" | tail -n 1 | grep -q "Quillmet 1.0.0" || { echo "$page: no Quillmet footer"; echo "$rendered" | tail -n 2; exit 1; }
    # A quoted text of several words keeps its blanks (.BR joins unquoted ones).
    case "$page" in *quillmet.8)
      echo "$rendered" | sed 's/.\x08//g' | tr -s ' \n' ' ' | grep -q "\"$(reason kReasonEmptyProcess)\"" || { echo "$page: the reasons lost their blanks"; exit 1; } ;;
    esac
  fi
done
deb=$(ls "$packages"/quillmet_*.deb 2>/dev/null | head -n 1)
tarball=$(ls "$packages"/quillmet-*-linux-*.tar.gz 2>/dev/null | head -n 1)
[ -n "$deb" ] && [ -n "$tarball" ] || { echo "no packages in $packages: run scripts/package"; exit 77; }

# The tarball's note, followed in a scratch root: an edited configuration stays.
root=$(mktemp -d /tmp/quillmet-root-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/etc/quillmet" "$root/unpack"
echo "; edited by hand" > "$root/etc/quillmet/Quillmet.INI"
tar -C "$root/unpack" -xzf "$tarball"
(cd "$root/unpack"/quillmet-* && cp -a usr "$root/" && mkdir -p "$root/etc/quillmet" &&
 cp -n Quillmet.INI.example "$root/etc/quillmet/Quillmet.INI")
[ "$(cat "$root/etc/quillmet/Quillmet.INI")" = "; edited by hand" ] || { echo "the tarball replaced an edited configuration"; exit 1; }
[ "$(readlink "$root/usr/lib/quillmet/Quillmet.INI")" = /etc/quillmet/Quillmet.INI ] || { echo "no link beside the launcher"; exit 1; }
grep -q "cp -n Quillmet.INI.example /etc/quillmet/Quillmet.INI" "$root/unpack"/quillmet-*/INSTALL || { echo "INSTALL says otherwise"; exit 1; }

msi=$(ls "$packages"/quillmet-*-win32.msi 2>/dev/null | head -n 1)
[ -n "$msi" ] || { echo "no MSI in $packages: run scripts/package"; exit 1; }
. "$source/tests/msi_checks.sh"
msi_tables "$msi"
# The MSI and the ZIP carry the same programs and texts.
zip=$(ls "$packages"/quillmet-*-win32.zip | head -n 1)
mkdir "$root/msi" "$root/zip"
msiextract -C "$root/msi" "$msi" >/dev/null
unzip -q "$zip" -d "$root/zip"
for file in $(cd "$root/zip/Quillmet" && find . -type f); do
  cmp -s "$root/zip/Quillmet/$file" "$root/msi/Program Files/Quillmet/$file" || { echo "the MSI's $file is not the ZIP's"; exit 1; }
done
# In a subshell of its own: its clean-up is its own.
if [ -x /usr/lib/wine/wine64 ]; then (msi_under_wine "$msi" "$prefix") || exit 1; else echo "Wine is missing: the MSI is not installed"; fi

if lintian "$deb" 2>/dev/null | grep '^E:'; then echo "lintian reports errors"; exit 1; fi
[ "$(id -u)" -eq 0 ] || { echo "installing needs root"; exit 77; }
if dpkg -s quillmet >/dev/null 2>&1; then echo "quillmet is installed here already"; exit 77; fi
dpkg -i "$deb" >/dev/null
trap 'dpkg --purge quillmet >/dev/null 2>&1 || true; rm -rf "$root"' EXIT
# The installed configuration starts nothing and says why.
out=$(PATH=/usr/bin:/bin quillmet-check $all_words || true)
echo "$out" | grep -q "configuration: /usr/lib/quillmet/Quillmet.INI" || { echo "$out"; exit 1; }
echo "$out" | grep -q "ALARM_BAT       $(reason kReasonNotConfigured)" || { echo "$out"; exit 1; }
# A test configuration: the launcher starts its action with real words.
marker=$(mktemp -u /tmp/quillmet-package-XXXXXX)
printf '[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=-c "echo started > %s"\n' "$marker" > /etc/quillmet/Quillmet.INI
/usr/lib/quillmet/quillmet 20 0
for _ in $(seq 150); do [ -s "$marker" ] && break; sleep 0.2; done
[ "$(cat "$marker")" = started ] || { echo "the installed launcher started nothing"; exit 1; }
rm -f "$marker"
# The adapters start the launcher beside them; their monitors' lines are shipped.
printf '[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=-c "echo $QUILLMET_EVENT > %s"\n' "$marker" > /etc/quillmet/Quillmet.INI
env -i NOTIFYTYPE=LOWBATT /usr/lib/quillmet/nut-notify "UPS x battery is low"
for _ in $(seq 150); do [ -s "$marker" ] && break; sleep 0.2; done
[ "$(cat "$marker")" = ALARM_BAT ] || { echo "nut-notify did not start ALARM_BAT's action"; exit 1; }
rm -f "$marker"
for example in upsmon.conf upssched.conf smartd.conf monitrc Quillmet.INI.monit Quillmet.INI.machine; do
  [ -f "/usr/share/doc/quillmet/examples/$example" ] || { echo "no example $example"; exit 1; }
done
# Every adapter is installed, and the page its --help names with it.
for adapter in $adapters; do
  help=$(/usr/lib/quillmet/"$adapter" --help) || { echo "no working /usr/lib/quillmet/$adapter"; exit 1; }
  page=$(echo "$help" | sed -n 's/^See \([a-z-]*\)(\([0-9]\))\.$/\1.\2/p')
  [ -f "/usr/share/man/man${page##*.}/$page.gz" ] || { echo "$adapter: no page $page installed"; exit 1; }
done
dpkg --purge quillmet >/dev/null
for path in /usr/lib/quillmet /usr/bin/quillmet-check /etc/quillmet /usr/share/doc/quillmet \
            /usr/share/man/man8/quillmet.8.gz /usr/share/man/man1/quillmet-check.1.gz /usr/share/man/man5/Quillmet.INI.5.gz; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "left after purge: $path"; exit 1; fi
done
echo "installed, used and purged; the tarball kept an edited configuration"
