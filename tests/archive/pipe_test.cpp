// Extracting into a pipe whose reader is gone answers ArchiveWriteFailed: SIGPIPE does not end
// the process, is not left pending, and the thread's signal mask is as it was.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>

#include "tests/archive/memory_io.h"

namespace quillo::test {
namespace {

class ReaderlessPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    CabinetBuilder cab;
    cab.AddFolder(TypeMszip).Mszip(TextBytes(20000, 4));
    FileEntry file;
    file.name = "out.txt";
    file.fileSize = 20000;
    cab.AddFile(file);
    memory.Put("pipe.cab", cab.Build());
    archive = OpenFromMemory(memory, "pipe.cab");
    ASSERT_NE(archive, nullptr);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    writeEnd = ends[1];
    // Whatever the test runner does, SIGPIPE is delivered as by default here.
    signal(SIGPIPE, SIG_DFL);
  }
  void TearDown() override { close(writeEnd); }

  static bool SigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  static bool SigpipeBlocked() {
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
  }

  MemoryIo memory;
  ArchivePtr archive;
  int writeEnd = -1;
};

TEST_F(ReaderlessPipe, TheWriteFailsAndTheProcessLivesOn) {
  const bool blockedBefore = SigpipeBlocked();
  EXPECT_EQ(ArchiveExtractToFd(archive.get(), 0, writeEnd), ArchiveWriteFailed);
  EXPECT_EQ(ArchiveLastError(archive.get())->entry, 0);
  EXPECT_FALSE(SigpipePending());
  EXPECT_EQ(SigpipeBlocked(), blockedBefore);
}

TEST_F(ReaderlessPipe, ASigpipePendingBeforeStaysPending) {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t previous;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous), 0);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
  ASSERT_TRUE(SigpipePending());
  EXPECT_EQ(ArchiveExtractToFd(archive.get(), 0, writeEnd), ArchiveWriteFailed);
  EXPECT_TRUE(SigpipePending());
  EXPECT_TRUE(SigpipeBlocked());
  // Taken here, so that unblocking does not end the test.
  const timespec none{0, 0};
  EXPECT_EQ(sigtimedwait(&pipeOnly, nullptr, &none), SIGPIPE);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace
}  // namespace quillo::test
