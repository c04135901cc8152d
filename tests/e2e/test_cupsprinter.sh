#!/usr/bin/env bash
# Prints PDFs to the "Velquin Fax" printer through a real cupsd and checks what reaches the
# printing user's Velquin: a running Velquin takes the job at once (its fax image appears in the
# data folder's temp folder as a G3 TIFF of the rendered pages); with none running the job waits
# in the user's print spool and is taken at the next start; a document Ghostscript cannot render
# fails the CUPS job with a reason and reaches nobody; a document reaches no file of the shared
# temporary folder; pages are fax pages of the job's paper, the system's by default; a job
# reaches only the user CUPS authenticated as its sender.
#
# cupsd runs on a Unix socket in the test's folder with its own configuration, cache and spool,
# and the printing user and a second user are added to private copies of /etc/passwd and
# /etc/group that are bound over the real ones inside a mount namespace of this test alone.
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
# The system's paper, as the printer's set-up finds it: Legal, unlike the PDFs' A4.
export PAPERSIZE=legal
private_cups_start "$work" "$build_dir" "$tag" || fail "the private cupsd with the printer did not start"
unset PAPERSIZE
[ "$(stat -c %a "$cups/bin/backend/velquin")" = 700 ] || fail "the backend is not mode 0700"

# Small PDFs: two pages of text, and one that is damaged.
# "exec": a background start's pid is then the program's own, which the test stops.
as_user() { exec setpriv --reuid="$uid" --regid="$uid" --init-groups env -i HOME="$home" USER="$user" \
    PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen VELQUIN_INSTANCE_TAG="$tag" \
    VELQUIN_LOG_TARGET=127.0.0.1 CUPS_SERVER="$CUPS_SERVER" "$@"; }
# The second user, in a session of its own: without a terminal, lp cannot ask for a password.
as_other() { exec setsid -w setpriv --reuid="$uid2" --regid="$uid2" --init-groups env -i \
    HOME="$home2" USER="$user2" PATH=/usr/bin:/bin CUPS_SERVER="$CUPS_SERVER" "$@" </dev/null; }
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

# 5. Pages are fax pages of the job's paper (1728 wide at 204 x 196 dpi, the paper's length at
# 196 rows per inch), the queue's default being the system's paper. Without a running Velquin
# the pages wait in the spool, where they are read.
kill "$velquin_pid"; wait "$velquin_pid" 2>/dev/null || true; velquin_pid=
grep -qx '\*DefaultPageSize: Legal' "$cups/etc/ppd/Velquin_Fax.ppd" \
    || fail "the queue's default paper is not the system's: $(grep DefaultPageSize "$cups/etc/ppd/Velquin_Fax.ppd")"
for paper in "- 2744" "media=Letter 2156" "PageSize=A4 2292" "media=na_legal_8.5x14in 2744"; do
    set -- $paper
    options=()
    [ "$1" = - ] || options=(-o "$1")
    (as_user lp -d Velquin_Fax "${options[@]}" "$work/doc.pdf") >/dev/null || fail "lp refused the job ($1)"
    wait_for job_done || fail "the job ($1) did not complete"
    pages=$(ls "$spool"/*.tif 2>/dev/null) || fail "the job ($1) did not reach the spool"
    info=$(tiffinfo "$pages" 2>/dev/null)
    [ "$(grep -c "Image Width: 1728 Image Length: $2\$" <<<"$info")" = 2 ] || fail "the pages of the job ($1) are not 1728 x $2: $info"
    [ "$(grep -c "Resolution: 204, 196 pixels/inch" <<<"$info")" = 2 ] || fail "the pages of the job ($1) are not at 204 x 196 dpi: $info"
    rm -f "$spool"/*
done
echo "ok: pages are fax pages of the job's paper, the system's by default"

# 6. A job reaches only the user CUPS authenticated. The second user names the printing user
# (lp -U): CUPS asks for proof of that name, so lp fails and no job is made.
spool2=$home2/.local/share/velquin/spool
quiet() { [ -z "$(find "$spool" "$spool2" -type f 2>/dev/null)" ]; }
before=$(images | wc -l)
if out=$( (as_other lp -U "$user" -d Velquin_Fax "$work/doc.pdf") 2>&1); then
    fail "CUPS took a job sent under another user's name: $out"
fi
quiet || fail "a job under another user's name reached a spool"
# Where CUPS does not authenticate (a queue set up by hand with the default policy), the job is
# made under the name it claims, and the backend refuses it with the reason in the job's state.
lpadmin -p Velquin_Fax -o printer-op-policy=default
id=$( (as_other lp -U "$user" -d Velquin_Fax "$work/doc.pdf") | sed -n 's/^request id is \([^ ]*\).*/\1/p')
[ -n "$id" ] || fail "the queue without authentication did not take the job"
wait_for job_done || fail "the job under another user's name did not end"
state=$(lpstat -W completed -l -o Velquin_Fax | sed -n "/^$id /,/^Velquin_Fax-/p")
grep -q "CUPS did not authenticate the sender of this job as \"$user\"" <<<"$state" \
    || fail "the job's state does not say why it was refused: $state"
quiet || fail "a job under another user's name reached a spool"
[ "$(images | wc -l)" = "$before" ] || fail "a job under another user's name reached Velquin"
# The second user's own job, with the queue as it is set up, reaches that user alone.
lpadmin -p Velquin_Fax -o printer-op-policy=authenticated
(as_other lp -d Velquin_Fax "$work/doc.pdf") >/dev/null || fail "lp refused the second user's own job"
wait_for job_done || fail "the second user's job did not complete"
[ "$(ls "$spool2"/*.job 2>/dev/null | wc -l)" = 1 ] || fail "the second user's job did not reach that user's spool"
[ "$(stat -c %u "$(ls "$spool2"/*.tif)")" = "$uid2" ] || fail "the second user's pages are not that user's"
[ -z "$(ls "$spool" 2>/dev/null)" ] || fail "the second user's job reached the printing user"
echo "ok: a job reaches only the user CUPS authenticated"
echo "6 passed, 0 failed"
