# Sourced by scripts/test and scripts/tsan: the compilers of the instrumented builds.
# They compile with clang where it is installed (install-deps installs it): at -O0
# with AddressSanitizer and UndefinedBehaviorSanitizer it takes about 40% less CPU
# time than GCC for the same file, and those builds are most of the test command's
# CPU. The ordinary build stays with GCC, whose warnings fail the build (clang's are
# only warnings, see CMakeLists.txt).
#   instrumented_compilers FOLDER: the CMake options that choose the compilers for a
#   new build folder; none for a folder configured already, which keeps its compiler.
instrumented_compilers() {
  [ -f "$1/CMakeCache.txt" ] && return 0
  if command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1; then
    echo "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
  fi
}
