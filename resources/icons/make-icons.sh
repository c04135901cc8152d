#!/usr/bin/env bash
# Draws the tray, toolbar and status pictures (24x24 PNG) with ImageMagick. The PNGs are
# committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
draw() { # name, draw commands...
    local name=$1; shift
    convert -size 24x24 xc:none -strokewidth 1.5 "$@" "$name.png"
}
paper=(-fill white -stroke '#44546a' -draw 'polygon 6,2 15,2 19,6 19,22 6,22 6,2')
# Application and tray icon: a fax machine with a sheet coming out.
app=(-fill '#2f6db5' -stroke '#1d3f66' -draw 'roundrectangle 2,10 22,21 2,2'
    -fill white -stroke '#44546a' -draw 'rectangle 6,3 18,12'
    -stroke '#9aa7b8' -draw 'line 8,6 16,6' -draw 'line 8,9 14,9'
    -fill '#a8d08d' -stroke none -draw 'rectangle 5,15 8,17' -fill white -draw 'rectangle 11,15 19,16')
draw velquin "${app[@]}"
# The same drawing scaled for the desktop's icon theme sizes.
mkdir -p app
for n in 16 22 32 48 64 128 256; do
    convert -size "${n}x$n" xc:none -affine "$(awk "BEGIN { print $n / 24 }"),0,0,$(awk "BEGIN { print $n / 24 }"),0,0" \
        -strokewidth 1.5 "${app[@]}" "app/velquin-$n.png"
done
# Toolbar, in picture-index order.
draw tb0-resend "${paper[@]}" -fill none -stroke '#2f6db5' -strokewidth 2 \
    -draw 'arc 8,8 18,18 200,520' -fill '#2f6db5' -stroke none -draw 'polygon 6,9 11,9 8,14'
draw tb1-deleteall -fill white -stroke '#44546a' -draw 'rectangle 3,2 13,16' -draw 'rectangle 7,6 17,20' \
    -stroke '#c0392b' -strokewidth 2.5 -draw 'line 12,12 21,21' -draw 'line 21,12 12,21'
draw tb2-delete "${paper[@]}" -stroke '#c0392b' -strokewidth 2.5 -draw 'line 8,9 17,18' -draw 'line 17,9 8,18'
draw tb3-save -fill '#2f6db5' -stroke '#1d3f66' -draw 'roundrectangle 3,3 21,21 2,2' \
    -fill white -stroke none -draw 'rectangle 7,4 17,10' -fill '#dfe6ee' -draw 'rectangle 7,14 17,21'
draw tb4-refresh -fill none -stroke '#2e8b57' -strokewidth 2.5 -draw 'arc 4,4 20,20 30,300' \
    -fill '#2e8b57' -stroke none -draw 'polygon 16,2 22,8 15,10'
draw tb5-viewfax "${paper[@]}" -fill none -stroke '#2f6db5' -strokewidth 2 -draw 'circle 12,13 12,17' \
    -draw 'line 15,16 19,20'
draw tb6-settings -fill '#7f8c8d' -stroke '#4d5656' -draw 'circle 12,12 12,3' \
    -fill white -draw 'circle 12,12 12,8'
draw tb7-covernote "${paper[@]}" -stroke '#9aa7b8' -draw 'line 8,8 16,8' -draw 'line 8,11 16,11' \
    -draw 'line 8,14 13,14' -fill '#f1c40f' -stroke '#b7950b' -draw 'polygon 12,18 20,10 22,12 14,20'
draw tb8-report "${paper[@]}" -stroke '#9aa7b8' -draw 'line 8,7 14,7' -draw 'line 8,10 16,10' \
    -fill '#58d68d' -stroke '#1e8449' -draw 'circle 15,17 15,12' \
    -stroke white -strokewidth 1.8 -fill none -draw 'polyline 12.5,17 14.5,19 17.5,15'
# Status pictures, in image-index order: in progress, sent, failed, no server, not authorised,
# broadcast, finished (an outcome this client has no caption for: neither good nor bad).
draw st0-progress -fill '#f7dc6f' -stroke '#b7950b' -draw 'circle 12,12 12,3' \
    -stroke '#7d6608' -strokewidth 2 -draw 'line 12,12 12,6' -draw 'line 12,12 16,14'
draw st1-sent -fill '#58d68d' -stroke '#1e8449' -draw 'circle 12,12 12,3' \
    -stroke white -strokewidth 2.5 -fill none -draw 'polyline 7,12 11,16 17,8'
draw st2-failed -fill '#ec7063' -stroke '#922b21' -draw 'circle 12,12 12,3' \
    -stroke white -strokewidth 2.5 -draw 'line 8,8 16,16' -draw 'line 16,8 8,16'
draw st3-noserver -fill '#aab7b8' -stroke '#566573' -draw 'circle 12,12 12,3' \
    -stroke white -strokewidth 2.5 -draw 'line 7,12 17,12'
draw st4-unauthorised -fill '#f5b041' -stroke '#9c640c' -draw 'circle 12,12 12,3' \
    -fill white -stroke none -draw 'rectangle 11,6 13,14' -draw 'rectangle 11,16 13,18'
draw st5-broadcast -fill '#85c1e9' -stroke '#21618c' -draw 'circle 12,12 12,3' \
    -stroke white -strokewidth 2 -draw 'line 12,12 12,7' -draw 'line 12,12 7,16' -draw 'line 12,12 17,16'
draw st6-finished -fill white -stroke '#566573' -draw 'circle 12,12 12,3' \
    -fill '#566573' -stroke none -draw 'circle 12,12 12,8.5'
