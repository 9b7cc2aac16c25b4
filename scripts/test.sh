#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and program tests, then the
# fuzz targets (clang 19, the first here whose C++23 reaches
# libstdc++'s std::expected; ASan, UBSan) for a bounded time each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
jobs=$(nproc)
ctest --test-dir build --output-on-failure -j "$jobs"

CC=clang-19 CXX=clang++-19 cmake -S . -B build-fuzz -G Ninja -DJORV_FUZZ=ON
cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
scripts/test-e2e.sh
scripts/test-page.sh
