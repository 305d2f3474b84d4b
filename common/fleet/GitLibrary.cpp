#include "fleet/GitLibrary.h"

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
