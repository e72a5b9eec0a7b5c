#!/usr/bin/env bash
# Builds everything and runs every test (JOBS: parallel jobs, default all
# processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

# The longest test, by the last run's times when there is one.
longest="library_shape (it disassembles the whole library): about 10 s"
costs=build/Testing/Temporary/CTestCostData.txt
if [ -f "$costs" ]; then
  longest=$(awk 'NF == 3 && $3 > max { max = $3; name = $1 } END { if (name != "") printf "%s: %.0f s last time", name, max }' "$costs")
fi
echo "running the tests; the longest, which the run may end waiting for, is $longest"
status=0
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" 2>&1 | tee build/ctest-output.txt || status=$?

# Why each skipped test was skipped: its "skipped: ..." line, or the message
# of a GoogleTest skip.
awk '
  FNR == NR {
    if ($0 ~ /^\t *[0-9]+ - .* \(Skipped\)$/) { n = $0; sub(/^\t *[0-9]+ - /, "", n); sub(/ \(Skipped\)$/, "", n); skip[n] = 1 }
    next
  }
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); grab = 0; next }
  !(name in skip) || (name in done) { next }
  grab { print "skipped " name ": " $0; done[name] = 1; grab = 0; next }
  /: Skipped$/ { grab = 1; next }
  /^skipped: / { print "skipped " name ": " substr($0, 10); done[name] = 1 }
' build/ctest-output.txt build/Testing/Temporary/LastTest.log
exit "$status"
