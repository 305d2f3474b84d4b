#pragma once
// The lifetime of libgit2 inside the program. libgit2 must be started before
// its first call and shut down after its last; every object that calls it
// holds one of these, and the library counts them itself, so any number may
// exist at once, on any thread, and the last one to go shuts it down.

#include <string>

class KTX_GitLibrary {
public:
  KTX_GitLibrary();
  ~KTX_GitLibrary();
  KTX_GitLibrary(const KTX_GitLibrary &) = delete;
  KTX_GitLibrary &operator=(const KTX_GitLibrary &) = delete;

  // The text of the last libgit2 error on this thread, prefixed by what was
  // being done ("cannot write the tree: <text>"); the prefix alone when
  // libgit2 left no text.
  static std::string ErrorText(const char *p_szDoing);
};
