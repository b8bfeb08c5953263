#ifndef TAVIK_TESTS_FUZZ_ARGUMENT_LIST_H_
#define TAVIK_TESTS_FUZZ_ARGUMENT_LIST_H_

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A fuzzer's input read as an argument list, arguments separated by NUL
// bytes, with each argument and the array itself in blocks of exactly their
// size, so that AddressSanitizer sees any read past them.
class FuzzArgumentList {
 public:
  FuzzArgumentList(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
      const size_t nul = input.find('\0');
      args.emplace_back(input.substr(0, nul));
      input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }
    argv_ = new char*[args.empty() ? 1 : args.size()];
    for (size_t i = 0; i < args.size(); ++i) {
      argv_[i] = new char[args[i].size() + 1];
      memcpy(argv_[i], args[i].c_str(), args[i].size() + 1);
    }
  }
  ~FuzzArgumentList() {
    for (size_t i = 0; i < args.size(); ++i) delete[] argv_[i];
    delete[] argv_;
  }
  FuzzArgumentList(const FuzzArgumentList&) = delete;
  FuzzArgumentList& operator=(const FuzzArgumentList&) = delete;

  std::span<char* const> span() const { return std::span<char* const>(argv_, args.size()); }

  std::vector<std::string> args;

 private:
  char** argv_;
};

#endif  // TAVIK_TESTS_FUZZ_ARGUMENT_LIST_H_
