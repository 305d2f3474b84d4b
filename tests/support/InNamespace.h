#pragma once
// Moves the calling thread into a named network namespace (threads it creates
// afterwards start there too, and sockets it opens belong to it) and back out
// when the object goes.

#include <string>

class InNamespace {
public:
  explicit InNamespace(const std::string &p_strName);
  ~InNamespace();
  InNamespace(const InNamespace &) = delete;
  InNamespace &operator=(const InNamespace &) = delete;

  bool Entered() const { return c_bEntered; }

private:
  int c_iOriginal = -1;
  bool c_bEntered = false;
};
