#!/usr/bin/env bash
# Installs what is missing, builds Orvane with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own and runs every test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/tools/setup.sh"

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BUILD_TESTS=ON
cmake --build "$build"

# Each test carries its platform and sanitizer settings as CTest properties.
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
