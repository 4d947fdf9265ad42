# The MSI's checks, sourced by package_test.sh: msi_tables reads its tables
# with msiinfo; msi_under_wine installs, upgrades and removes it under Wine.

# One table of the MSI, without its three heading lines (names, types, the
# table's name) and CRs.
msi_table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
# The value of a property.
msi_property() { msi_table "$1" Property | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
fail() { echo "$*"; exit 1; }

msi_tables() {
  msi=$1
  # A 32-bit package: Windows puts it in the 32-bit Program Files folder.
  msiinfo suminfo "$msi" | grep -qx "Template: Intel;1033" || fail "the MSI is no 32-bit package"
  msi_table "$msi" Directory | grep -qx "INSTALLDIR	ProgramFilesFolder	Quillmet" || fail "INSTALLDIR is not ProgramFilesFolder\\Quillmet"
  files=$(msi_table "$msi" File | cut -f1-3)
  for program in quillmet.exe once-per.exe quillmet-check.exe Quillmet.INI; do
    echo "$files" | cut -f3 | grep -qx "$program" || fail "no $program in the File table"
  done
  # Quillmet.INI's component is Permanent (16) and NeverOverwrite (128).
  ini=$(echo "$files" | awk -F '\t' '$3 == "Quillmet.INI" { print $2 }')
  attributes=$(msi_table "$msi" Component | awk -F '\t' -v c="$ini" '$1 == c { print $4 }')
  [ $((attributes & 144)) -eq 144 ] || fail "Quillmet.INI's component has attributes $attributes, not Permanent and NeverOverwrite"
  key='SYSTEM\CurrentControlSet\Services\EventLog\Application\Quillmet'
  # (wixl ends the key with a backslash, which Windows Installer drops.)
  registry=$(msi_table "$msi" Registry | cut -f2-5 | sed 's/\\\t/\t/')
  echo "$registry" | grep -qxF "2	$key	EventMessageFile	[#quillmet.exe]" || fail "no EventMessageFile naming the installed launcher: $registry"
  echo "$registry" | grep -qxF "2	$key	TypesSupported	#7" || fail "no TypesSupported 7: $registry"
  # A major upgrade: older versions of the UpgradeCode are found (a row
  # up to this version, not OnlyDetect, 2) and removed.
  upgrade=$(msi_property "$msi" UpgradeCode)
  msi_table "$msi" Upgrade | awk -F '\t' -v code="$upgrade" -v ver="$(msi_property "$msi" ProductVersion)" \
    '$1 == code && $2 == "" && $3 == ver && $5 % 4 < 2' | grep -q . || fail "no Upgrade row that finds an older version of $upgrade"
  msi_table "$msi" InstallExecuteSequence | cut -f1 | grep -qx RemoveExistingProducts || fail "older versions are never removed"
}

wine_in() { WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 "$@"; }
# What reg prints of a key; nothing when there is no such key (reg says so
# on standard output).
registered() { wine_in reg query "$1" ${2:-} 2>/dev/null | tr -d "\r" | grep -v "^reg: "; }

msi_under_wine() {
  msi=$1
  # A prefix of this run's own beside the test run's: Windows Installer
  # keeps a Permanent component installed for good, so in a prefix that
  # ever installed this MSI, a Quillmet.INI kept would prove nothing.
  mkdir -p "$(dirname "$2")"
  prefix=$(mktemp -d "$2-msi-XXXXXX")
  work=$(mktemp -d /tmp/quillmet-msi-test-XXXXXX)
  trap 'WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1; rm -rf "$work" "$prefix"' EXIT
  wine_in wineboot -i >/dev/null 2>&1 || fail "Wine could not make $prefix"
  folder="$prefix/drive_c/Program Files (x86)/Quillmet"
  key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Quillmet'

  wine_in msiexec /i "$msi" /qn || fail "msiexec /i failed"
  for program in quillmet.exe once-per.exe quillmet-check.exe; do
    [ -f "$folder/$program" ] || fail "msiexec /i placed no $program in C:\\Program Files (x86)\\Quillmet"
  done
  grep -q "^LOG=eventlog" "$folder/Quillmet.INI" || fail "the installed Quillmet.INI does not record to the Event Log"
  grep -q "^PROCESS=" "$folder/Quillmet.INI" && fail "the installed Quillmet.INI starts an action"
  source_key=$(registered "$key")
  echo "$source_key" | grep -qE "EventMessageFile +REG_SZ +C:\\\\Program Files \\(x86\\)\\\\Quillmet\\\\quillmet.exe$" ||
    fail "no Event Log source naming the installed launcher: $source_key"
  echo "$source_key" | grep -qE "TypesSupported +REG_DWORD +0x7$" || fail "TypesSupported is not 7: $source_key"

  # A higher version of the same files replaces it and keeps the edit.
  printf '; edited by hand\r\n[Quillmet]\r\nLOG=C:\\ProgramData\\Quillmet\\quillmet.log\r\n' >"$folder/Quillmet.INI"
  edited=$(cat "$folder/Quillmet.INI")
  version=$(msi_property "$msi" ProductVersion)
  next=${version%.*}.$((${version##*.} + 1))
  mkdir "$work/files"
  msiextract -C "$work/files" "$msi" >/dev/null
  SOURCE_DATE_EPOCH=0 sh "$source/packaging/windows/make-msi.sh" "$next" "$work/files/Program Files/Quillmet" "$work/next.msi" ||
    fail "could not make version $next"
  wine_in msiexec /i "$work/next.msi" /qn || fail "msiexec /i of version $next failed"
  [ "$(cat "$folder/Quillmet.INI")" = "$edited" ] || fail "the upgrade replaced the edited Quillmet.INI"
  [ -f "$folder/quillmet.exe" ] || fail "the upgrade left no quillmet.exe"
  uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
  registered "$uninstall\\$(msi_property "$work/next.msi" ProductCode)" /reg:32 | grep -q "DisplayVersion.*$next" ||
    fail "version $next is not installed"
  registered "$uninstall\\$(msi_property "$msi" ProductCode)" /reg:32 | grep -q . && fail "version $version stayed installed beside $next"

  wine_in msiexec /x "$work/next.msi" /qn || fail "msiexec /x failed"
  for program in quillmet.exe once-per.exe quillmet-check.exe; do
    [ ! -e "$folder/$program" ] || fail "msiexec /x left $program"
  done
  [ "$(cat "$folder/Quillmet.INI" 2>/dev/null)" = "$edited" ] || fail "msiexec /x removed or changed the edited Quillmet.INI"
  registered "$key" | grep -q . && fail "msiexec /x left the Event Log source"
  echo "the MSI installed, kept Quillmet.INI across an upgrade to $next and its removal, and removed the programs"
}
