#!/usr/bin/env bash
# Checks that a Windows DLL exports exactly the functions named (demangled, one an argument)
# and nothing else.
#   check-dll-exports.sh DLL NAME...
set -euo pipefail
dll=$1
shift
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
cxxfilt=${CXXFILT:-x86_64-w64-mingw32-c++filt}

# The name table lists one export a line: "	[   0] _ZN6Kerfix10InitializeEv".
exported=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' |
  "$cxxfilt" | LC_ALL=C sort)
expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
if [ "$exported" != "$expected" ]; then
  printf '%s exports:\n%s\nexpected exactly:\n%s\n' "$dll" "${exported:-(nothing)}" "$expected" >&2
  exit 1
fi
echo "$(basename "$dll") exports exactly: $(echo "$exported" | paste -sd ';' | sed 's/;/, /g')"
