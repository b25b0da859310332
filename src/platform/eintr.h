// A system call that a signal interrupted is made again: EINTR is never a failure.
#pragma once

#include <cerrno>

template <class Call>
auto again_on_eintr(Call call) {
  auto rc = call();
  while (rc == -1 && errno == EINTR) rc = call();
  return rc;
}
