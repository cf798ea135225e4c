#!/usr/bin/env bash
# Fails when a C++ file in src/, tools/, tests/ or benchmarks/ is not as
# clang-format (.clang-format) writes it; `clang-format -i FILE` mends one.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

git ls-files -z 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' 'benchmarks/*.cpp' 'benchmarks/*.h' \
    | xargs -0 clang-format --dry-run -Werror
echo "Format: every C++ file as .clang-format writes it."
