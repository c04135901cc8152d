#!/usr/bin/env bash
# Every program and library the build made, tests included:
#  - its search path (RUNPATH or RPATH) holds only absolute folders and $ORIGIN-relative ones:
#    the loader reads an empty or relative entry from the folder the user runs a command in;
#  - it is linked with BIND_NOW and has a GNU_RELRO segment (-z now, -z relro), so its
#    relocations are read-only once it runs;
#  - with FORTIFIED 1 (every build but Debug), it was built with _FORTIFY_SOURCE: no call of the
#    printf family goes to the unchecked form.
#
#   test_elfs.sh BUILD_DIR FORTIFIED
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: test_elfs.sh BUILD_DIR FORTIFIED" >&2; exit 2; }
build_dir=$1
fortified=$2
command -v readelf >/dev/null || { echo "readelf (binutils) is missing" >&2; exit 1; }

# The C library's functions that _FORTIFY_SOURCE=2 always turns into their checked form
# (__NAME_chk), whatever the compiler knows of the buffers: a call to one of them unchecked means
# the code around it was built without. (Of the calls that are checked only where a buffer's size
# is known, such as memcpy, an unchecked one tells nothing.)
always_checked='printf|fprintf|vprintf|vfprintf|dprintf|vdprintf|syslog|vsyslog'

failures=0
fail() {
    echo "$1: $2"
    failures=$((failures + 1))
}

checked=0
while IFS= read -r -d '' file; do
    header=$(readelf -h "$file" 2>/dev/null) || continue
    grep -Eq '^ +Type: +(EXEC|DYN) ' <<<"$header" || continue
    checked=$((checked + 1))
    dynamic=$(readelf -dW "$file")

    paths=$(sed -nE 's/.*\((RUNPATH|RPATH)\).*\[(.*)\]$/\2/p' <<<"$dynamic")
    if [ -n "$paths" ]; then
        # Every field between separators, so a trailing or doubled one shows as an empty entry.
        count=$(($(tr -cd : <<<"$paths" | wc -c) + 1))
        bad=()
        for ((i = 1; i <= count; i++)); do
            entry=$(cut -d: -f"$i" <<<"$paths")
            case "$entry" in
                '$ORIGIN' | '$ORIGIN/'* | /*) ;;
                *) bad+=("\"$entry\"") ;;
            esac
        done
        [ ${#bad[@]} -eq 0 ] ||
            fail "$file" "empty or relative entries ${bad[*]} in its search path \"$paths\""
    fi

    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" ||
        fail "$file" "not linked with -z now (no BIND_NOW)"
    readelf -lW "$file" | grep -q GNU_RELRO || fail "$file" "not linked with -z relro (no GNU_RELRO)"

    if [ "$fortified" = 1 ]; then
        unchecked=$(readelf --dyn-syms -W "$file" |
                        awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}' |
                        grep -Ex "($always_checked)" | sort -u | tr '\n' ' ')
        [ -z "$unchecked" ] ||
            fail "$file" "built without _FORTIFY_SOURCE: calls ${unchecked}unchecked"
    fi
done < <(find "$build_dir" -path "$build_dir/CMakeFiles" -prune -o -path '*/CMakeFiles/*' -prune \
              -o -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)

[ "$checked" -gt 0 ] || { echo "no ELF file under $build_dir"; exit 1; }
echo "$checked ELF files checked, $failures problems"
[ "$failures" -eq 0 ]
