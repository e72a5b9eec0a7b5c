#!/usr/bin/env bash
# Builds the library with the reference backends and runs both demonstration
# programs (C and Fortran) from the output directory.  Only what the
# demonstration needs is configured (no tests, no benchmarks), in a build
# directory of its own: build-demo/ (the build's output in build-demo/build.log).
set -euo pipefail
cd "$(dirname "$0")/.."

# The tools, and the reference BLAS, CBLAS, LAPACK, LAPACKE and FFTW3 the backends
# forward to.
need=()
for p in cmake ninja-build g++ gfortran python3 binutils libblas-dev liblapack-dev liblapacke-dev \
         libblas64-dev liblapack64-dev liblapacke64-dev libfftw3-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (apt-get install them, then run this again)" >&2
    exit 1
  fi
  echo "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The build's output goes to a log, shown only when the build fails.
mkdir -p build-demo
log=build-demo/build.log
echo "building libaxo_rt.so.2, the reference backends and the two programs in build-demo/"
echo "(up to a minute on a first build, seconds after; output in $log)"
if ! { cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DAXO_TESTS=OFF -DAXO_BENCHMARKS=OFF &&
       cmake --build build-demo -j "${JOBS:-$(nproc)}" --target axo_demo axo_demo_f reference_backends; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "the build failed (its output above, kept in $log)" >&2
  exit 1
fi
echo "== C program"
./build-demo/out/axo_demo
echo "== Fortran program"
./build-demo/out/axo_demo_f
