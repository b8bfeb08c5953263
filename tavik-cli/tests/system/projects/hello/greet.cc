/*
 * Returns text held in a function-local static, so the pointer outlives the call.
 */
#include <string>

extern "C" const char* greeting() {
  static const std::string text = std::string("hello from ") + "C and C++";
  return text.c_str();
}
