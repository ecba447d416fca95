/*
 * Closes the held descriptor before taking another; resetting to the same one leaves it open.
 */
#include "common/unique_fd.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace corvload {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
#ifdef _WIN32
    ::_close(fd_);
#else
    ::close(fd_);
#endif
  }
  fd_ = fd;
}

}  // namespace corvload
