// The one source of the target that makes the tests' precompiled GoogleTest header
// (tests/CMakeLists.txt); it has nothing of its own.
