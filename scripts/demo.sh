#!/usr/bin/env bash
# Builds the library and runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target axo_demo
./build/out/axo_demo
