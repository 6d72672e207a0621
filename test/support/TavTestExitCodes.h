#pragma once

// What the test main ends a class with whose initTestCase skipped, so that
// none of its cases ran, and that failed nowhere. cmake/TavHelpers.cmake
// reads the number from here and has CTest count such a class as skipped.
constexpr int tavTestSkippedExitCode = 77;
