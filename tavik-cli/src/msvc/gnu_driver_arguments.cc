#include "msvc/gnu_driver_arguments.h"

#include <string.h>

#include <optional>

#include "msvc/admitted_cl_flags.h"
#include "msvc/driver_options.h"
#include "msvc/msvc_target.h"

namespace tavik {
namespace {

template <typename T>
void grow(T*& items, size_t count, size_t& capacity) {
  if (count < capacity) return;
  capacity = capacity == 0 ? 64 : capacity * 2;
  T* const bigger = new T[capacity];
  if (count > 0) memcpy(bigger, items, count * sizeof(T));
  delete[] items;
  items = bigger;
}

class Writer final : public GnuArgumentSink {
 public:
  explicit Writer(GnuDriverArguments& to) : to_(to) {}
  void literal(std::string_view text, const char* why) override { to_.add(const_cast<char*>(text.data()), why, false); }
  void joined(std::string_view prefix, std::string_view value, const char* why) override {
    char* const text = new char[prefix.size() + value.size() + 1];
    // An empty part may have no storage at all: memcpy must not see it.
    if (!prefix.empty()) memcpy(text, prefix.data(), prefix.size());
    if (!value.empty()) memcpy(text + prefix.size(), value.data(), value.size());
    text[prefix.size() + value.size()] = '\0';
    to_.add(text, why, true);
  }

 private:
  GnuDriverArguments& to_;
};

// Where `arg` (a pointer of the command line's own) stands in `read`, from
// `from` on; nothing for a response file that was read in its place.
std::optional<size_t> index_in(std::span<char* const> read, size_t from, const char* arg) {
  for (size_t k = from; k < read.size(); ++k) {
    if (read[k] == arg) return k;
  }
  return std::nullopt;
}

// Whether each admitted cl flag and its values stand on the command line
// itself, one after another, and not in a response file.
bool admitted_flags_on_the_command_line(std::span<char* const> forwarded, const CompileReading& reading) {
  const std::span<char* const> read = reading.arguments();
  for (size_t i = 0; i < read.size(); i += 1 + reading.values_of(i)) {
    if (!reading.admitted_cl_flag(i)) continue;
    size_t at = 0;
    while (at < forwarded.size() && forwarded[at] != read[i]) ++at;
    for (size_t v = 0; v <= reading.values_of(i); ++v) {
      if (at + v >= forwarded.size() || forwarded[at + v] != read[i + v]) return false;
    }
  }
  return true;
}

}  // namespace

GnuDriverArguments::GnuDriverArguments(std::span<char* const> forwarded, const ExpandedArguments& expanded,
                                       const CompileReading& reading, bool cxx, bool with_reasons)
    : with_reasons_(with_reasons) {
  const std::span<char* const> read = expanded.arguments();
  response_files_read_ = read.data() != forwarded.data() && reading.has_admitted_cl_flags() &&
                         !admitted_flags_on_the_command_line(forwarded, reading);
  const std::span<char* const> given = response_files_read_ ? read : forwarded;
  // The MSVC triple to name again: the one the arguments named last (the
  // road is taken only when they name one).
  TargetAgain again{given.size(), {}};
  if (reading.has_foreign_target()) {
    again = msvc_target_again(given);
    if (again.msvc_triple.empty()) again.msvc_triple = msvc_target_again(read).msvc_triple;
  }

  Writer out(*this);
  add(nullptr, "", false);  // argv[0]'s
  out.literal(cxx ? kGnuCxxDriverMode : kGnuDriverMode,
              "clang-cl as the GNU driver, clang (--driver-mode=g++ when started as clang++)");
  size_t cursor = 0;  // in `read`
  for (size_t j = 0; j <= given.size(); ++j) {
    if (!again.msvc_triple.empty() && j == again.insert_at) {
      out.joined("--target=", again.msvc_triple, "the MSVC target again: the GNU driver builds for the last target named");
    }
    if (j == given.size()) break;
    // Where the argument stands in the reading: only an admitted flag needs
    // it, and the command line's own arguments stand there in order.
    std::optional<size_t> at = j;
    if (!reading.has_admitted_cl_flags()) {
      at = std::nullopt;
    } else if (given.data() != read.data()) {
      at = index_in(read, cursor, given[j]);
      if (at) cursor = *at + 1;
    }
    if (at && reading.admitted_cl_flag(*at)) {
      const size_t values = reading.values_of(*at);
      const std::optional<OptionMatch> cl = read_option(read.subspan(*at), DriverReader::kClangCl);
      append_gnu_equivalent(read.subspan(*at, 1 + values), cl->spelling, cl->kind, read.subspan(*at + 1 + values),
                            out);
      j += values;
      if (given.data() != read.data()) cursor += values;
      continue;
    }
    if (response_files_read_) {
      // A copy: the response files' text goes with the reading.
      out.joined({}, given[j], "as given or as read from a response file, for the GNU driver");
    } else {
      add(given[j], "as given, byte for byte, for the GNU driver", false);
    }
  }
  add(nullptr, "", false);
  --count_;
}

GnuDriverArguments::~GnuDriverArguments() {
  for (size_t i = 0; i < owned_count_; ++i) delete[] owned_[i];
  delete[] owned_;
  delete[] argv_;
  delete[] reasons_;
}

void GnuDriverArguments::add(char* arg, const char* why, bool owned) {
  if (with_reasons_) {
    grow(reasons_, count_, reasons_capacity_);
    reasons_[count_] = why;
  }
  grow(argv_, count_, capacity_);
  argv_[count_++] = arg;
  if (owned) {
    grow(owned_, owned_count_, owned_capacity_);
    owned_[owned_count_++] = arg;
  }
}

}  // namespace tavik
