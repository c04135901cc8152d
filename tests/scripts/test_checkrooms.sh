#!/usr/bin/env bash
# scripts/check-rooms on a small tree of its own: a room table in every form the column takes,
# rooms and tools that keep to it and includes that run against it. Every offending include is
# named with its file and line, and nothing else is.
set -euo pipefail
check_rooms=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work"/docs "$work"/src/{base,middle,side,top,shell,unlisted} "$work"/tools/{good,bad,unlisted}
cat >"$work/docs/DEVELOPING.md" <<'MD'
# Developing

## Where code goes

| room | what lives there | may include | target |
| --- | --- | --- | --- |
| src/base | the bottom | nothing of ours | `base` |
| src/middle | above it | base | `middle` |
| src/side | beside it | `base` | `side` |
| src/top | on both | middle, side | `top` |
| src/shell | the program | top and below | `shell` |
| tools/ | programs | good: middle and below; bad: side | |
| tests/ | tests | | |

## Later

| room | may include |
| --- | --- |
| src/unlisted | base |
MD
w() { mkdir -p "$(dirname "$work/$1")"; printf '%s\n' "${@:2}" >"$work/$1"; }
w src/base/a.h '#pragma once' '#include <QString>' '#include "base/b.h"'
w src/middle/m.cpp '#include "base/a.h"' '#include "middle/m.h"' '#include "ui_m.h"'
w src/side/s.cpp '#include "base/a.h"' '#include "middle/m.h"'
w src/top/t.cpp '#include "middle/m.h"' '#include "side/s.h"' '// a comment' '#  include "base/a.h"'
w src/top/deep/u.h '#include <shell/x.h>'
w src/shell/main.cpp '#include "top/t.h"' '#include "middle/m.h"' '#include "base/a.h"' '#include "side/s.h"'
w src/base/c.cpp '#include "top/t.h"'
w src/unlisted/x.cpp '#include "base/a.h"'
w tools/good/main.cpp '#include "middle/m.h"' '#include "base/a.h"' '#include "good.h"'
w tools/bad/main.cpp '#include "side/s.h"' '#include "base/a.h"'
w tools/unlisted/main.cpp '#include "base/a.h"'
w src/middle/notes.txt '#include "top/t.h"'

status=0
out=$("$check_rooms" "$work" 2>"$work/err") || status=$?
[ "$status" = 1 ] || fail "exit status $status, not 1: $out $(cat "$work/err")"
expected='src/base/c.cpp:1:
src/side/s.cpp:2:
src/top/deep/u.h:1:
src/top/t.cpp:4:
src/unlisted/x.cpp:1:
tools/bad/main.cpp:2:
tools/unlisted/main.cpp:1:'
places=$(sed -E 's/^([^:]+:[0-9]+:).*/\1/' <<<"$out")
[ "$places" = "$expected" ] || fail "the offending includes are not the ones listed: got
$out"
grep -q '^src/side/s.cpp:2: #include "middle/m.h": src/side may include base$' <<<"$out" \
    || fail "the line does not say what the room may include: $out"
grep -q '^src/base/c.cpp:1: .*src/base may include no room$' <<<"$out" || fail "$out"
grep -q '^src/unlisted/x.cpp:1: .*has no row in the room table' <<<"$out" || fail "$out"
grep -q '^tools/unlisted/main.cpp:1: .*has no entry in the tools row' <<<"$out" || fail "$out"
grep -q '7 include' "$work/err" || fail "no count on stderr: $(cat "$work/err")"
echo "ok: each include against the table is listed, and no other"

# The same tree with the offending includes gone passes.
rm -r "$work/src/unlisted" "$work/tools/unlisted" "$work/src/base/c.cpp" "$work/src/top/deep"
w src/side/s.cpp '#include "base/a.h"'
w src/top/t.cpp '#include "middle/m.h"' '#include "side/s.h"'
w tools/bad/main.cpp '#include "side/s.h"'
out=$("$check_rooms" "$work" 2>&1) || fail "a tree that keeps to the table fails: $out"
[ -z "$out" ] || fail "a passing check printed: $out"
echo "ok: a tree that keeps to the table passes"

# A table it cannot read stops the check instead of passing it.
sed -i 's/| top and below |/| top, nowhere |/' "$work/docs/DEVELOPING.md"
status=0
"$check_rooms" "$work" >"$work/out" 2>&1 || status=$?
[ "$status" = 2 ] && grep -q '"nowhere" is no room' "$work/out" \
    || fail "a room the table does not have: status $status, $(cat "$work/out")"
echo "ok: a list naming no room of the table is an error"
