#!/usr/bin/env bash
# Runs every test layer: native unit tests, the Windows unit tests of both
# architectures under Wine, then the scenario tests. Every layer runs even when an
# earlier one failed; the last line adds them up. Wine servers started for the
# tests are shut down on the way out.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CORVANE_BUILD:-$root/build}
jobs=${JOBS:-$(nproc)}
export WINEPREFIX=$build/wine/ctest
trap 'WINEPREFIX=$build/wine/ctest wineserver -k >/dev/null 2>&1 || true' EXIT

passed=0 failed=0 status=0
log=$(mktemp)

count_ctest() {
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z "$line" ]]; then failed=$((failed + 1)); status=1; return; fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad)); failed=$((failed + bad))
}

for arch in native i686 x86_64; do
  echo "== unit tests: $arch"
  (cd "$build/$arch" && ctest --output-on-failure -j "$jobs") 2>&1 | tee "$log"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
  count_ctest
done

echo "== scenario tests"
(cd "$root" && /usr/bin/python3 -m pytest -q -p no:cacheprovider -n "${PYTEST_JOBS:-auto}" tests/scenario) 2>&1 | tee "$log"
[[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
summary=$(grep -E '^=* ?[0-9]+ (passed|failed)' "$log" | tail -n 1)
p=$(grep -oE '[0-9]+ passed' <<<"$summary" | grep -oE '[0-9]+' || echo 0)
f=$(grep -oE '[0-9]+ failed' <<<"$summary" | grep -oE '[0-9]+' || echo 0)
e=$(grep -oE '[0-9]+ errors?' <<<"$summary" | grep -oE '[0-9]+' || echo 0)
if [[ -z "$summary" ]]; then f=1; status=1; fi
passed=$((passed + p)); failed=$((failed + f + e))
rm -f "$log"

echo "total: $passed passed, $failed failed"
[[ $failed -eq 0 ]] || status=1
exit $status
