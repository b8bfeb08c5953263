/*
 * Exports one function from a DLL, and compiles only where _MSC_VER is defined.
 */
#ifndef _MSC_VER
#error "expected clang-cl, which defines _MSC_VER"
#endif

__declspec(dllexport) int add(int a, int b) { return a + b; }
