# The fuzz build (preset "fuzz"): every library is compiled with libFuzzer's
# coverage and the address and undefined-behaviour sanitizers, so that the
# fuzz targets link the same libraries as the programs and libFuzzer sees
# inside them. Optimised although the preset builds for debugging:
# unoptimised code runs several times fewer inputs a second, and the stack
# traces stay readable.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang and libFuzzer; configure with --preset fuzz "
                      "(or -DCMAKE_CXX_COMPILER=clang++).")
endif()
set(QEL_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(-fsanitize=fuzzer-no-link ${QEL_FUZZ_SANITIZERS} -O2)
add_link_options(${QEL_FUZZ_SANITIZERS})
