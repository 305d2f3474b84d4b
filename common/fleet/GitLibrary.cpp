#include "fleet/GitLibrary.h"

#include "runtime/Sanitizer.h"

#include <git2.h>

KTX_GitLibrary::KTX_GitLibrary() { git_libgit2_init(); }

KTX_GitLibrary::~KTX_GitLibrary() { git_libgit2_shutdown(); }

std::string KTX_GitLibrary::ErrorText(const char *p_szDoing) {
  std::string text = p_szDoing;
  const git_error *error = git_error_last();
  if (error != nullptr && error->message != nullptr && error->message[0] != '\0') {
    text += ": ";
    text += error->message;
  }
  return text;
}

#if defined(KTX_HAVE_ASAN)
// libgit2 1.5 built with PCRE2 never frees the match data of a regular
// expression that did not match; it matches one against every configuration
// entry when it looks up or lists remotes. A hundred bytes or so per entry and
// lookup, in the library, not ours: the leak checker of every program that
// uses libgit2 through this library leaves out what PCRE2 allocated (it is
// named by its module: the leak checker's fast stacks end inside it).
extern "C" const char *__lsan_default_suppressions() { return "leak:libpcre2-8.so\n"; }
// Without the table of what was left out at every exit of every such program.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
#endif
