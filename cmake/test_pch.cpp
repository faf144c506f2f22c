// The object that carries the precompiled GoogleTest headers of the test executables
// (orvane_test_pch in CMakeLists.txt); it holds no code of its own.
