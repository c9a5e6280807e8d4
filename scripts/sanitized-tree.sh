# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: both use one clang
# build in ./build-clang, with AddressSanitizer and UndefinedBehaviorSanitizer
# everywhere and libFuzzer's coverage in the libraries, so the sanitized tests
# and the fuzz targets share a single compile of the sources.
# `sanitized_tree_configure PHASE` installs clang when it is missing and
# configures the folder as phase PHASE; "$sanitized_tree" names it.
sanitized_tree="$root/build-clang"

# clang 16 is the first that compiles the project's use of std::expected.
# Installing it needs root: a script that may run without it sources
# scripts/rerun-as-root.sh first when this says clang is missing.
sanitized_tree_lacks_clang() {
    ! command -v clang++-16 >/dev/null || [ ! -d /usr/lib/llvm-16/lib/clang/16/lib/linux ]
}

sanitized_tree_configure() {
    if sanitized_tree_lacks_clang; then
        export DEBIAN_FRONTEND=noninteractive
        phase packages apt-get update -qq
        phase packages apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev >/dev/null
    fi
    # -O1 is libFuzzer's usual level and runs the sanitized tests faster than
    # -O0; assertions stay on. Line tables are all a report needs.
    phase "$1" cmake -S "$root" -B "$sanitized_tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
        -DZENDRIX_SANITIZE=ON -DZENDRIX_FUZZ=ON -DZENDRIX_TESTS=ON -DZENDRIX_BENCH=OFF \
        -DZENDRIX_TEST_PER_SUITE=ON >/dev/null
}
