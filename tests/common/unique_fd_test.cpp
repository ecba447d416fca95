#include "common/unique_fd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace corvload {
namespace {

// The reading end of a pipe tells whether its writing end is still open: a closed one reads
// as the end, however the descriptor numbers are reused meanwhile.
struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    reader.Reset(ends[0]);
    writer = ends[1];
  }
  // The bytes left to read, or -1 while the writing end is open and nothing waits.
  int BytesUntilEnd() {
    char bytes[8];
    const ssize_t n = ::read(reader.Get(), bytes, sizeof bytes);
    return n < 0 ? -1 : static_cast<int>(n);
  }
  UniqueFd reader;
  int writer = -1;
};

TEST(UniqueFd, TheLastOwnerClosesOnce) {
  Pipe pipe;
  {
    UniqueFd first(pipe.writer);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.IsValid());
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.Get(), pipe.writer);
    EXPECT_EQ(::write(third.Get(), "x", 1), 1);
  }
  EXPECT_EQ(pipe.BytesUntilEnd(), 1);
  EXPECT_EQ(pipe.BytesUntilEnd(), 0);
}

TEST(UniqueFd, ReleaseHandsItOverAndResetClosesTheOldOne) {
  Pipe pipe;
  UniqueFd owner(pipe.writer);
  const int released = owner.Release();
  EXPECT_FALSE(owner.IsValid());
  EXPECT_EQ(::write(released, "ab", 2), 2);  // still open
  owner.Reset(released);
  owner.Reset(released);  // the same one again: kept, not closed
  EXPECT_EQ(::write(owner.Get(), "c", 1), 1);
  owner.Reset();
  EXPECT_EQ(pipe.BytesUntilEnd(), 3);
  EXPECT_EQ(pipe.BytesUntilEnd(), 0);
}

}  // namespace
}  // namespace corvload
