#!/usr/bin/env bash
# Compiles the Windows installer with wixl from a cross build's binaries.
#
#   packaging/windows/build-msi.sh <directory with pellavoxserver.exe and kelbo.dll> <version> <output.msi>
#
# The build's `msi` target calls it with the project's version; a test may
# call it with a higher one to try an upgrade.
set -euo pipefail

bin=$(cd "${1:?usage: build-msi.sh <bin directory> <version> <output.msi>}" && pwd)
version=${2:?version}
out=${3:?output.msi}
out=$(realpath "$out")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# The width follows the program's: the 32-bit MSI installs into Program Files
# (x86) with 32-bit components, the 64-bit one into Program Files.
case $(x86_64-w64-mingw32-objdump -f "$bin/pellavoxserver.exe") in
  *pei-i386*) arch=x86 program_files=ProgramFilesFolder win64=no bitness=0 ;;
  *pei-x86-64*) arch=x64 program_files=ProgramFiles64Folder win64=yes bitness=256 ;;
  *) echo "build-msi.sh: $bin/pellavoxserver.exe is neither x86 nor x86-64" >&2; exit 1 ;;
esac

# wixl takes sources relative to its working directory only: a stage holds
# the binaries, stripped of their debug information, and a link to the tree.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/bin"
cp "$bin/pellavoxserver.exe" "$bin/kelbo.dll" "$stage/bin/"
# The x86-64 binutils strip both widths.
x86_64-w64-mingw32-strip --strip-debug "$stage/bin/pellavoxserver.exe" "$stage/bin/kelbo.dll"
ln -s "$source_dir" "$stage/tree"
(cd "$stage" && wixl --arch "$arch" -D Version="$version" -D BinDir=bin -D SourceDir=tree \
  -D ProgramFilesFolder="$program_files" -D Win64="$win64" \
  -o "$out" tree/packaging/windows/pellavox.wxs)

# Component attributes wixl cannot write: 256 is 64-bit (the x64 MSI only),
# 16 Permanent (kept by an uninstall), 128 NeverOverwrite (an existing file
# is not replaced, by an installation or by a repair). The administrator's
# settings and the reader library (the vendor's, once it replaces the
# simulated one) are both.
for component in Settings ReaderLibrary; do
  msibuild "$out" -q "UPDATE \`Component\` SET \`Attributes\` = $((bitness + 16 + 128)) WHERE \`Component\` = '$component'"
done
# An upgrade removes the older version completely (its service included)
# before it installs, instead of after (wixl's place): the new version then
# registers and starts the service on its own, whatever the installer's
# counting of shared components would make of the old one's service.
msibuild "$out" -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1501 WHERE \`Action\` = 'RemoveExistingProducts'"
