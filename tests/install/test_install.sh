#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed program and tools from there:
# every shared library and the window part must be found relative to the installed files.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$prefix"' EXIT

mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
programdir=$prefix/lib/velquin

# Every program in bin/ but the link to the program (ldd would look for the libraries beside the
# link, where the program itself never does).
for f in "$programdir/velquin" "$programdir"/velquin_*.so $(find "$prefix/bin" -type f); do
    if ldd "$f" | grep -q 'not found'; then
        echo "FAIL: $f misses libraries:"; ldd "$f" | grep 'not found'; exit 1
    fi
done
for f in ini/params.ini ini/Status.ini path.ini cprefix.txt ini/General.ini ini/Urgent.ini \
         ini/Conf.ini dib/General.bmp dib/Urgent.bmp dib/Conf.bmp dib/donot.bmp; do
    [ -f "$programdir/$f" ] || { echo "FAIL: $f is not installed"; exit 1; }
done
# The desktop finds the program's entry and its icon in every usual size.
for f in share/applications/velquin.desktop share/icons/hicolor/24x24/apps/velquin.png \
         share/icons/hicolor/16x16/apps/velquin.png share/icons/hicolor/256x256/apps/velquin.png \
         share/metainfo/org.velquin.velquin.metainfo.xml; do
    [ -f "$prefix/$f" ] || { echo "FAIL: $f is not installed"; exit 1; }
done

# The autostart entry: an install to a home prefix has none (the settings dialog writes the
# user's own); a system install puts it in /etc/xdg/autostart, the folder logins read, starting
# the installed program. Installed with DESTDIR, so the real /etc is never touched.
[ -z "$(find "$prefix" -path '*autostart*')" ] || { echo "FAIL: a home prefix got an autostart entry"; exit 1; }
for system_prefix in /usr /usr/local/; do
    destdir=$prefix/destdir
    rm -rf "$destdir"
    DESTDIR=$destdir cmake --install "$build_dir" --prefix "$system_prefix" >/dev/null
    entry=$destdir/etc/xdg/autostart/velquin.desktop
    exec_line="Exec=${system_prefix%/}/bin/velquin"
    grep -qx "$exec_line" "$entry" 2>/dev/null \
        || { echo "FAIL: prefix $system_prefix: no autostart entry with $exec_line"; exit 1; }
    [ -L "$destdir${exec_line#Exec=}" ] \
        || { echo "FAIL: prefix $system_prefix: the entry starts no installed program"; exit 1; }
    [ "$(find "$destdir" -path '*autostart*' -type f | wc -l)" = 1 ] \
        || { echo "FAIL: prefix $system_prefix: autostart entries elsewhere too"; exit 1; }
done
rm -rf "$prefix/destdir"

# The installed tools work: a printed sample becomes a fax image of the same page count.
job=$("$prefix/bin/velquin-print-sample" "$prefix/spool" 2)
image=$(sed -n 's/^File0=//p' "$job" | tr -d '\r')
"$prefix/bin/velquin-faxconv" "$image" "$prefix/fax.tif"
[ "$("$prefix/bin/velquin-faxconv" --count "$prefix/fax.tif")" = 2 ] \
    || { echo "FAIL: the installed converter made a wrong fax image"; exit 1; }
# Images other than TIFF are read by a part of their own, found in the program folder.
python3 -c 'import struct, sys
width, height = 1728, 64
row = (width + 31) // 32 * 4
data = b"\xff" * row * height
header = struct.pack("<2sIHHI", b"BM", 62 + len(data), 0, 0, 62)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(data), 7874, 7717, 2, 0)
sys.stdout.buffer.write(header + info + b"\xff\xff\xff\x00\x00\x00\x00\x00" + data)' >"$prefix/cover.bmp"
"$prefix/bin/velquin-faxconv" "$prefix/cover.bmp" "$prefix/cover.tif"
[ "$("$prefix/bin/velquin-faxconv" --count "$prefix/cover.tif")" = 1 ] \
    || { echo "FAIL: the installed converter cannot read a BMP"; exit 1; }
# The installed report tool runs and refuses a fax its user's register does not hold.
status=0
"$prefix/bin/velquin-report" --key 0123456789ABCDEF0123456789ABCDEF --output "$prefix/r.pdf" \
    2>"$prefix/report.log" || status=$?
[ "$status" = 1 ] && grep -q 'No fax with the key' "$prefix/report.log" \
    || { echo "FAIL: the installed velquin-report ended with $status:"; cat "$prefix/report.log"; exit 1; }

# The program started through the link in bin/ finds its folder and loads its window part: it
# becomes the server instance and keeps running until it is stopped. It is ready once it has
# loaded the window part and waits in its event loop (asleep at two looks in a row).
export VELQUIN_INSTANCE_TAG=install-test-$$
"$prefix/bin/velquin" >"$prefix/velquin.log" 2>&1 &
server=$!
ended_at_start() { echo "FAIL: the installed velquin ended at start:"; cat "$prefix/velquin.log"; exit 1; }
idle=0
for _ in $(seq 300); do
    kill -0 "$server" 2>/dev/null || ended_at_start
    if grep -q '/velquin_window\.so$' "/proc/$server/maps" 2>/dev/null &&
        [ "$(sed 's/^.*) //' "/proc/$server/stat" 2>/dev/null | cut -d' ' -f1)" = S ]; then
        idle=$((idle + 1))
        [ "$idle" -ge 2 ] && break
    else
        idle=0
    fi
    sleep 0.1
done
[ "$idle" -ge 2 ] || { echo "FAIL: the installed velquin did not load its window part and wait in 30 s:"; cat "$prefix/velquin.log"; exit 1; }
kill -0 "$server" 2>/dev/null || ended_at_start
echo "2 passed, 0 failed"
