#!/usr/bin/env bash
# Rewrites the golden listings (tests/golden/cases) from the current build and
# shows what changed. Review the diff before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh normal >/dev/null
MORVIA_UPDATE_GOLDEN=1 build/tests/morvia_tests --gtest_filter='Cases/GoldenTest.*:Golden.*' >/dev/null
git add -N tests/golden/cases
git diff --stat -- tests/golden/cases
