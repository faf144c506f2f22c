# Compiler flags of the fuzz build (-DORVANE_FUZZ=ON): every library is instrumented for
# libFuzzer's coverage and checked by AddressSanitizer and UndefinedBehaviorSanitizer;
# only the fuzz targets link libFuzzer's driver.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "ORVANE_FUZZ needs clang 16 or later with libFuzzer "
                      "(-DCMAKE_CXX_COMPILER=clang++-16, packages clang-16 and libclang-rt-16-dev).")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
# libstdc++ 12 offers std::expected only when the compiler announces the concepts of
# C++20 in full (conditionally trivial special members). Clang 16 implements them but
# still announces the older value, so the announcement is raised by hand.
add_compile_options(-Wno-macro-redefined -Wno-builtin-macro-redefined -D__cpp_concepts=202002L)
