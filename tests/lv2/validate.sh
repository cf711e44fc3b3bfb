#!/usr/bin/env bash
# lv2_validate (lv2-dev, with sord_validate from sordi) on every Turtle file of the bundle: the test
# fails on any error or warning it reports, and on a bundle without the files a host reads.
# Usage: validate.sh BUNDLE_DIR
set -euo pipefail
bundle=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

for file in manifest.ttl VARNELO.ttl; do
    [ -f "$bundle/$file" ] || fail "no $file in $bundle"
done
mapfile -t files < <(find "$bundle" -maxdepth 1 -name '*.ttl' | sort)

status=0
report=$(lv2_validate "${files[@]}" 2>&1) || status=$?
echo "$report"
[ "$status" -eq 0 ] || fail "lv2_validate exited with $status"
grep -q "Found 0 errors" <<<"$report" || fail "lv2_validate reports errors"
! grep -qi "^\(error\|warning\)" <<<"$report" || fail "lv2_validate reports problems"
echo "lv2_validate: ${#files[@]} files, no error"
