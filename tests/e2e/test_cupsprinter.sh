#!/usr/bin/env bash
# Prints PDFs to the "Velquin Fax" printer through a real cupsd and checks what reaches the
# printing user's Velquin: a running Velquin takes the job at once (its fax image appears in the
# data folder's temp folder as a G3 TIFF of the rendered pages); with none running the job waits
# in the user's print spool and is taken at the next start; a document Ghostscript cannot render
# fails the CUPS job with a reason and reaches nobody; a document reaches no file of the shared
# temporary folder.
#
# cupsd runs on a Unix socket in the test's folder with its own configuration, cache and spool,
# and the printing user is added to private copies of /etc/passwd and /etc/group that are bound
# over the real ones inside a mount namespace of this test alone.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${VELQUIN_CUPS_NS:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || skip "the CUPS printer test needs root (cupsd, a printing user)"
    for tool in cupsd lp lpadmin lpstat gs unshare setpriv tiffinfo; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps test)"
    done
    unshare -m true 2>/dev/null || skip "no mount namespace can be made here"
    VELQUIN_CUPS_NS=1 exec unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d "$build_dir/cupsprinter.XXXXXX")
chmod 755 "$work"
cupsd_pid=
velquin_pid=
cleanup() {
    [ -n "$velquin_pid" ] && kill "$velquin_pid" 2>/dev/null && wait "$velquin_pid" 2>/dev/null
    [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
    rm -rf "$work"
    rm -f "${shared_mark:-/nonexistent}"-*
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/cups/log/error_log" ] && tail -20 "$work/cups/log/error_log"; exit 1; }

# The printing user, the installation under test and a private cupsd with the printer.
tag=cupsprinter-$$
. "$(dirname "$0")/privatecups.sh"
private_cups_start "$work" "$build_dir" "$tag" || fail "the private cupsd with the printer did not start"
[ "$(stat -c %a "$cups/bin/backend/velquin")" = 700 ] || fail "the backend is not mode 0700"

# Small PDFs: two pages of text, and one that is damaged.
# "exec": a background start's pid is then the program's own, which the test stops.
as_user() { exec setpriv --reuid="$uid" --regid="$uid" --init-groups env -i HOME="$home" USER="$user" \
    PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen VELQUIN_INSTANCE_TAG="$tag" \
    VELQUIN_LOG_TARGET=127.0.0.1 CUPS_SERVER="$CUPS_SERVER" "$@"; }
printf '/Helvetica findfont 24 scalefont setfont 72 700 moveto (Page one) show showpage\n72 700 moveto (Page two) show showpage\n' >"$work/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/doc.pdf" "$work/doc.ps"
head -c 400 "$work/doc.pdf" >"$work/broken.pdf"
chmod 644 "$work"/*.pdf

temp=$home/Documents/Velquin/temp
spool=$home/.local/share/velquin/spool
images() { find "$temp" -maxdepth 1 -iname '*.tif' 2>/dev/null | sort; }
# A fax image of Velquin's: CCITT Group 3, two pages.
check_image() {
    tiffinfo "$1" 2>/dev/null | grep -q "Compression Scheme: CCITT Group 3" || fail "$1 is not G3"
    [ "$("$prefix/bin/velquin-faxconv" --count "$1")" = 2 ] || fail "$1 does not hold 2 pages"
}
wait_for() { for _ in $(seq 300); do eval "$1" && return 0; sleep 0.1; done; return 1; }
job_done() { ! lpstat -o Velquin_Fax 2>/dev/null | grep -q .; }

# 1. A running Velquin of the user takes the printed job.
(as_user "$prefix/bin/velquin") >"$work/velquin.log" 2>&1 &
velquin_pid=$!
wait_for '[ -d "$temp" ]' || fail "Velquin did not start: $(cat "$work/velquin.log")"
(as_user lp -d Velquin_Fax "$work/doc.pdf") >/dev/null || fail "lp refused the job"
wait_for '[ -n "$(images)" ]' || fail "the running Velquin did not receive the job"
check_image "$(images | head -1)"
wait_for job_done || fail "the CUPS job did not complete"
wait_for '[ -z "$(ls "$spool"/*.job 2>/dev/null)" ]' || fail "the taken job stayed in the spool"
echo "ok: a running Velquin received the printed job"

# 2. Without a running Velquin the job waits in the spool, and the next start takes it.
kill "$velquin_pid"; wait "$velquin_pid" 2>/dev/null || true; velquin_pid=
rm -f "$temp"/*
(as_user lp -d Velquin_Fax "$work/doc.pdf") >/dev/null || fail "lp refused the job"
wait_for job_done || fail "the CUPS job did not complete without Velquin"
[ "$(ls "$spool"/*.job 2>/dev/null | wc -l)" = 1 ] || fail "the job does not wait in the spool: $(ls -la "$spool"; cat "$work/velquin.log")"
[ "$(stat -c '%u %a' "$spool")" = "$uid 700" ] || fail "the spool is not the user's alone"
[ -z "$(images)" ] || fail "a job reached the data folder without Velquin"
(as_user "$prefix/bin/velquin") >"$work/velquin.log" 2>&1 &
velquin_pid=$!
wait_for '[ -n "$(images)" ]' || fail "the next start did not take the waiting job"
check_image "$(images | head -1)"
wait_for '[ -z "$(ls "$spool"/*.job 2>/dev/null)" ]' || fail "the taken job stayed in the spool"
echo "ok: a waiting job is taken at the next start"

# 3. A document Ghostscript cannot render fails the job with a reason and reaches nobody.
before=$(images | wc -l)
id=$( (as_user lp -d Velquin_Fax "$work/broken.pdf") | sed -n 's/^request id is \([^ ]*\).*/\1/p')
wait_for job_done || fail "the broken job did not end"
lpstat -W completed -o Velquin_Fax | grep -q "^$id " || fail "the broken job is not listed"
grep -q "Ghostscript cannot render" "$cups/log/error_log" || fail "no reason for the broken job"
grep -q "\[Job ${id##*-}\] .*aborted\|Job ${id##*-}.*stopped" "$cups/log/error_log" \
    || grep -q "\[Job ${id##*-}\].*Backend returned status 1" "$cups/log/error_log" \
    || fail "the broken job was not failed"
[ "$(images | wc -l)" = "$before" ] || fail "the broken job reached Velquin"
[ -z "$(ls "$spool" 2>/dev/null)" ] || fail "the broken job left files in the spool"
echo "ok: a broken document fails the CUPS job with a reason"

# 4. A printed document reaches no file of the shared temporary folder as the printing user: it
# can neither make nor delete one there (each attempt is caught, so both are tried), and the
# job fails on the last line, which only shows it ran.
shared_mark=/tmp/velquin-cupsprinter-$$
touch "$shared_mark-victim" && chown "$uid:$uid" "$shared_mark-victim"
printf '%%!PS\n{ (%s-made) (w) file closefile } stopped pop\n{ (%s-victim) deletefile } stopped pop\nvelquinnosuchoperator\n' \
    "$shared_mark" "$shared_mark" >"$work/hostile.ps"
chmod 644 "$work/hostile.ps"
(as_user lp -d Velquin_Fax "$work/hostile.ps") >/dev/null || fail "lp refused the job"
wait_for job_done || fail "the hostile job did not end"
grep -q "velquinnosuchoperator" "$cups/log/error_log" || fail "the hostile document was not rendered"
[ ! -e "$shared_mark-made" ] || fail "the printed document made a file in /tmp"
[ -e "$shared_mark-victim" ] || fail "the printed document deleted a file in /tmp"
[ -z "$(ls "$spool" 2>/dev/null)" ] || fail "the hostile job left files in the spool"
echo "ok: a printed document reaches no file of the shared temporary folder"
echo "4 passed, 0 failed"
