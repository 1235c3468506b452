#pragma once

// Marks the classes and functions that the Deruravad shared library exports.
#if defined(_WIN32)
#define DP_API __declspec(dllexport)
#else
#define DP_API __attribute__((visibility("default")))
#endif
