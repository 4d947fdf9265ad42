#!/bin/sh
# sign_test.sh SOURCE WIN32_DIR PACKAGES: scripts/sign signs a Windows
# program (and the MSI, when scripts/package made one) with a throwaway
# self-signed certificate that openssl makes here; osslsigncode verifies
# each against that certificate, and refuses the unsigned file and a signed
# one changed after signing. Skips (77) what this machine cannot do.
set -eu
source=$1 win32=$2 packages=$3
for tool in openssl osslsigncode; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps"; exit 77; }
done
[ -f "$win32/quillmet.exe" ] || { echo "no 32-bit build in $win32: cmake --preset win32 && cmake --build --preset win32"; exit 77; }
work=$(mktemp -d /tmp/quillmet-sign-XXXXXX)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Quillmet test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
files="$work/quillmet.exe"
cp "$win32/quillmet.exe" "$work/"
msi=$(ls "$packages"/quillmet-*.msi 2>/dev/null | head -n 1 || true)
if [ -n "$msi" ]; then cp "$msi" "$work/quillmet.msi"; files="$files $work/quillmet.msi"; fi
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
for file in $files; do
  cp "$file" "$file.unsigned"
  verify "$file.unsigned" && { echo "an unsigned $file verified"; exit 1; }
  bash "$source/scripts/sign" "$work/cert.pem" "$work/key.pem" "$file" >/dev/null
  verify "$file" || { cat "$work/verify.log"; echo "$file: the signature does not verify"; exit 1; }
  grep -q "Quillmet test signer" "$work/verify.log" || { cat "$work/verify.log"; echo "$file: another signer"; exit 1; }
  # One byte changed after signing, far from the signature: refused.
  cp "$file" "$file.changed"
  printf 'X' | dd of="$file.changed" bs=1 seek=1024 conv=notrunc 2>/dev/null
  verify "$file.changed" && { echo "$file: a changed file verified"; exit 1; }
done
# A file of another kind, or a missing key, signs nothing.
echo text >"$work/README.txt"
bash "$source/scripts/sign" "$work/cert.pem" "$work/key.pem" "$work/README.txt" 2>/dev/null && { echo "signed a text file"; exit 1; }
bash "$source/scripts/sign" "$work/cert.pem" "$work/missing.pem" "$work/quillmet.exe" 2>/dev/null && { echo "signed without a key"; exit 1; }
echo "signed and verified: $files"
