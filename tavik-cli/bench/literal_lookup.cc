// The lookup as its rules read, with nothing saved: for every PATH entry the
// canonical form of the entry and of the own directory, each afresh, then
// one status of the candidate, then exec. No loop guard at all. The shim,
// which keeps every guard, is measured against it: a guard or a saving of
// the shim's shows here as the difference.
//
// Installed as `clang` (a file, not a link) in a directory of its own, which
// is first on its PATH.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The parent of an absolute path, in place; false when there is none.
bool cut_to_parent(char* path) {
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return false;
  if (slash == path) slash[1] = '\0';
  else *slash = '\0';
  return true;
}

// realpath's answer, or the path itself when it has none.
const char* canonical_or_raw(const char* path, char* out) {
  return realpath(path, out) != nullptr ? out : path;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  char own[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", own, sizeof own - 1);
  if (n <= 0) return 127;
  own[n] = '\0';
  if (!cut_to_parent(own)) return 127;
  const char* path = getenv("PATH");
  if (path == nullptr) path = "";
  for (;;) {
    const char* end = strchr(path, ':');
    const size_t length = end != nullptr ? static_cast<size_t>(end - path) : strlen(path);
    char entry[PATH_MAX];
    char candidate[PATH_MAX + 8];
    if (length < sizeof entry) {
      memcpy(entry, path, length);
      entry[length] = '\0';
      char entry_resolved[PATH_MAX];
      char own_resolved[PATH_MAX];
      const bool own_entry =
          strcmp(canonical_or_raw(entry, entry_resolved), canonical_or_raw(own, own_resolved)) == 0;
      if (!own_entry) {
        if (length == 0) strcpy(candidate, "clang");
        else {
          memcpy(candidate, entry, length);
          strcpy(candidate + length, entry[length - 1] == '/' ? "clang" : "/clang");
        }
        struct stat st;
        if (stat(candidate, &st) == 0 && S_ISREG(st.st_mode)) {
          argv[0] = candidate;
          execv(candidate, argv);
          return 126;
        }
      }
    }
    if (end == nullptr) return 127;
    path = end + 1;
  }
}
