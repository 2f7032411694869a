/*
 * Checks the low-level open, read, write, seek and close calls against real files, pipes and
 * sockets. Tables drive the opens and seeks. An open that might wait forever, and opens with the
 * standard streams closed, run in a forked child that sends its results back through a pipe, so
 * the test process keeps its own streams and can outlive a hang. The large transfer tests pair one
 * call with a slow helper thread while AlarmStorm interrupts the calling thread.
 */
#include "host/lowio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/files.h"
#include "tests/host/test_files.h"

namespace quillo::host {
namespace {

constexpr int NoFile = -1;

// Expects an open handle: for any other, fcntl answers -1, which has every bit set and would read
// as true. Callers check the handle first.
bool IsCloseOnExec(int32_t handle) {
  return (fcntl(handle, F_GETFD) & FD_CLOEXEC) != 0;
}

// One open and what it must leave behind. The two low bits of `flags` choose reading (0), writing
// (1) or both (2); 0x100 creates and 0x200 truncates. In `permission` the bit 0x80 decides: with
// it a new file gets 0666 less the umask, so 027 gives 0640, and without it 0444. For an open with
// read access only, `contentAfter` is also what reading must return.
struct OpenCase {
  const char* name;
  int existingMode;  // NoFile, or the mode of an existing file holding "hello"
  int32_t flags;
  int32_t permission;
  mode_t mask;
  bool opens;
  std::string contentAfter;  // after "XY" was written through a handle with write access
  int modeAfter;             // NoFile when no file should be there
};

// The opens this system makes are 0x8000, 0x8020 (cabinets) and 0x8321 with 0x180 (targets).
const OpenCase kOpenCases[] = {
    {"create_gives_0666_less_umask_022", NoFile, 0x8321, 0x180, 022, true, "XY", 0644},
    {"create_honours_umask_027", NoFile, 0x8321, 0x180, 027, true, "XY", 0640},
    {"create_with_umask_0_gives_0666", NoFile, 0x8321, 0x180, 0, true, "XY", 0666},
    {"create_without_owner_write_is_read_only_yet_written", NoFile, 0x8321, 0x100, 022, true, "XY",
     0444},
    {"create_with_permission_0_is_read_only", NoFile, 0x8301, 0, 0, true, "XY", 0444},
    {"create_with_read_access_makes_an_empty_file", NoFile, 0x8100, 0x180, 022, true, "", 0644},
    {"truncate_empties_an_existing_file_and_keeps_its_mode", 0600, 0x8321, 0x180, 022, true, "XY",
     0600},
    {"write_without_truncate_overwrites_in_place", 0644, 0x8001, 0, 022, true, "XYllo", 0644},
    {"read_write_access_overwrites_in_place", 0644, 0x8002, 0, 022, true, "XYllo", 0644},
    {"write_to_a_missing_file_without_create_fails", NoFile, 0x8001, 0x180, 022, false, "", NoFile},
    {"read_of_a_missing_file_fails", NoFile, 0x8020, 0x180, 022, false, "", NoFile},
    {"read_only_file_refuses_a_truncating_open_untouched", 0444, 0x8321, 0x180, 022, false, "hello",
     0444},
    {"read_only_file_refuses_write_access", 0444, 0x8001, 0, 022, false, "hello", 0444},
    {"read_only_file_refuses_read_write_access", 0444, 0x8002, 0, 022, false, "hello", 0444},
    {"owner_write_bit_alone_decides_read_only", 0466, 0x8321, 0x180, 022, false, "hello", 0466},
    {"read_only_file_may_be_read", 0444, 0x8020, 0x180, 022, true, "hello", 0444},
    {"access_bits_3_are_refused", 0644, 0x8003, 0, 022, false, "hello", 0644},
    {"truncate_with_read_access_is_refused", 0644, 0x8200, 0, 022, false, "hello", 0644},
};

TEST(LowOpen, MapsFlagsAndPermissionAndKeepsReadOnlyFilesUntouched) {
  for (const OpenCase& row : kOpenCases) {
    SCOPED_TRACE(row.name);
    TempDirectory directory;
    const std::string path = directory.File("file");
    if (row.existingMode != NoFile) MakeFile(path, "hello", static_cast<mode_t>(row.existingMode));

    int32_t handle = -1;
    {
      // The mask holds only for the open itself, so the files and directories made by the test do
      // not depend on it.
      UmaskScope mask(row.mask);
      handle = LowOpen(path.c_str(), row.flags, row.permission);
    }
    ASSERT_EQ(handle >= 0, row.opens);
    if (row.opens) {
      EXPECT_GE(handle, 3);
      EXPECT_TRUE(IsCloseOnExec(handle));
      if ((row.flags & 3) != 0) {
        // Writing starts at offset 0, so over an untruncated "hello" it leaves "XYllo". This also
        // works on a file just created as 0444: access is settled when the file is opened, and its
        // mode no longer matters to the handle.
        EXPECT_EQ(LowWrite(handle, "XY", 2), 2);
      } else {
        char buffer[16] = {};
        EXPECT_EQ(LowRead(handle, buffer, sizeof buffer),
                  static_cast<int32_t>(row.contentAfter.size()));
        EXPECT_EQ(std::string(buffer), row.contentAfter);
      }
      EXPECT_EQ(LowClose(handle), 0);
    } else {
      EXPECT_EQ(handle, -1);
    }
    EXPECT_EQ(ModeOf(path), row.modeAfter);
    if (row.modeAfter != NoFile) {
      // Checked for refused opens too: a truncation that came before the refusal would leave the
      // file empty instead of "hello".
      EXPECT_EQ(ContentOf(path), row.contentAfter);
    }
  }
}

TEST(LowOpen, RefusesNullAndEmptyPaths) {
  EXPECT_EQ(LowOpen(nullptr, 0x8000, 0), -1);
  EXPECT_EQ(LowOpen("", 0x8321, 0x180), -1);
}

// Each open needs its own position: moving `data` to 6 leaves `header` at 0. Handles duplicated
// from one another would share a position, and the first read would give '6'.
TEST(LowOpen, GivesTwoIndependentHandlesOnOneFile) {
  TempDirectory directory;
  const std::string path = directory.File("cabinet");
  MakeFile(path, "0123456789");
  const int32_t header = LowOpen(path.c_str(), 0x8000, 0x180);
  const int32_t data = LowOpen(path.c_str(), 0x8020, 0x180);
  ASSERT_GE(header, 3);
  ASSERT_GE(data, 3);
  EXPECT_NE(header, data);
  EXPECT_EQ(LowSeek(data, 6, 0), 6);
  char byte = 0;
  EXPECT_EQ(LowRead(header, &byte, 1), 1);
  EXPECT_EQ(byte, '0');
  EXPECT_EQ(LowRead(data, &byte, 1), 1);
  EXPECT_EQ(byte, '6');
  EXPECT_EQ(LowClose(header), 0);
  EXPECT_EQ(LowClose(data), 0);
}

// What a kind of file is made as, for the opens that must neither wait nor take it.
enum class Special { Fifo, FifoWithReader, DevNull, Directory, Socket };

struct SpecialCase {
  const char* name;
  Special kind;
  int32_t flags;
  bool opens;
};

// Reading opens are for cabinets, which must be regular files; writing opens take a stream that
// is ready at once. 0x8000 and 0x8020 are the cabinet opens, 0x8321 the target's.
const SpecialCase kSpecialCases[] = {
    {"fifo_is_not_read_as_a_cabinet", Special::Fifo, 0x8000, false},
    {"fifo_with_a_writer_side_open_is_not_read_either", Special::FifoWithReader, 0x8020, false},
    {"device_is_not_read_as_a_cabinet", Special::DevNull, 0x8000, false},
    {"directory_is_not_read", Special::Directory, 0x8020, false},
    {"socket_is_not_read", Special::Socket, 0x8000, false},
    {"fifo_without_a_reader_is_refused_at_once", Special::Fifo, 0x8321, false},
    {"fifo_with_a_reader_is_written", Special::FifoWithReader, 0x8321, true},
    {"character_device_is_written", Special::DevNull, 0x8321, true},
    {"directory_is_not_written", Special::Directory, 0x8321, false},
    {"socket_is_not_written", Special::Socket, 0x8321, false},
};

// LowOpen in a child that an alarm ends should the open wait: the handle it got, -1, or
// "hung" as -2.
int32_t OpenWithoutHanging(const std::string& path, int32_t flags) {
  int report[2];
  if (pipe(report) != 0) return -3;
  const pid_t child = fork();
  if (child == 0) {
    alarm(5);
    const int32_t handle = LowOpen(path.c_str(), flags, 0x180);
    // An open can avoid waiting by using O_NONBLOCK, but later reads and writes are expected to
    // block, so the flag must be gone from the handle by now. A handle that still has it is
    // reported as -4.
    const bool blocking = handle < 0 || (fcntl(handle, F_GETFL) & O_NONBLOCK) == 0;
    const int32_t answer = blocking ? handle : -4;
    _exit(write(report[1], &answer, sizeof answer) == sizeof answer ? 0 : 1);
  }
  // The parent's copy of the write end must go first; while it is open, the read below would never
  // see the end of the pipe if the alarm killed the child before it answered.
  close(report[1]);
  int32_t answer = -2;
  if (read(report[0], &answer, sizeof answer) != sizeof answer) answer = -2;
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return answer;
}

TEST(LowOpen, NeverWaitsAndTakesOnlyWhatItMayReadOrWrite) {
  for (const SpecialCase& row : kSpecialCases) {
    SCOPED_TRACE(row.name);
    TempDirectory directory;
    std::string path = directory.File("special");
    int reader = -1;
    int socketEnd = -1;
    switch (row.kind) {
      case Special::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        break;
      case Special::FifoWithReader:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        break;
      case Special::DevNull:
        path = "/dev/null";
        break;
      case Special::Directory:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        break;
      case Special::Socket: {
        socketEnd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(bind(socketEnd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(socketEnd, 1), 0);
        break;
      }
    }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const int32_t answer = OpenWithoutHanging(path, row.flags);
    EXPECT_NE(answer, -2) << "the open waited";
    EXPECT_NE(answer, -4) << "the handle was left non-blocking";
    if (row.opens) {
      EXPECT_GE(answer, 3);
    } else {
      EXPECT_EQ(answer, -1);
    }
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "the file was changed";
    if (reader >= 0) close(reader);
    if (socketEnd >= 0) close(socketEnd);
  }
}

// In a child whose standard streams are closed, every open would get 0, 1 or 2 from the system.
TEST(Handles, StayClearOfClosedStandardStreams) {
  TempDirectory directory;
  const std::string existing = directory.File("existing");
  const std::string created = directory.File("created");
  MakeFile(existing, "hello");
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // The child closes 0, 1 and 2, so its way to report back must not be one of them.
  ASSERT_GE(report[1], 3);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(0);
    close(1);
    close(2);
    // Slots 0 to 3 hold the handles, slots 4 to 7 whether the matching handle is close-on-exec.
    int32_t results[8] = {};
    results[0] = LowOpen(existing.c_str(), 0x8000, 0x180);
    results[1] = LowOpen(created.c_str(), 0x8321, 0x180);
    results[2] = LowOpen(existing.c_str(), 0x8002, 0);
    results[3] = LowOpen(existing.c_str(), 0x8001, 0);
    for (int i = 0; i < 4; ++i)
      results[4 + i] = results[i] >= 0 && IsCloseOnExec(results[i]);
    // The low descriptor each open was first given must have been closed again.
    const int lowest = open("/dev/null", O_RDONLY);
    const bool ok = write(report[1], results, sizeof results) == sizeof results &&
                    write(report[1], &lowest, sizeof lowest) == sizeof lowest;
    _exit(ok ? 0 : 1);
  }
  close(report[1]);
  int32_t results[8] = {};
  int lowest = -1;
  ASSERT_EQ(read(report[0], results, sizeof results), static_cast<ssize_t>(sizeof results));
  ASSERT_EQ(read(report[0], &lowest, sizeof lowest), static_cast<ssize_t>(sizeof lowest));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(results[i], 3) << "open " << i;
    EXPECT_EQ(results[4 + i], 1) << "open " << i << " is close-on-exec";
  }
  // The system hands out the lowest free number, so 0 shows that none of the four opens kept it.
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(ContentOf(created), "");
}

TEST(LowReadWrite, MoveBytesAndAnswerMinusOneOnFailure) {
  TempDirectory directory;
  const std::string path = directory.File("data");
  const int32_t handle = LowOpen(path.c_str(), 0x8302, 0x180);
  ASSERT_GE(handle, 3);
  std::vector<unsigned char> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(i * 7);
  EXPECT_EQ(LowWrite(handle, bytes.data(), static_cast<uint32_t>(bytes.size())), 100000);
  EXPECT_EQ(LowWrite(handle, bytes.data(), 0), 0);
  EXPECT_EQ(LowSeek(handle, 0, 0), 0);
  std::vector<unsigned char> back(200000);
  EXPECT_EQ(LowRead(handle, back.data(), static_cast<uint32_t>(back.size())), 100000);
  back.resize(100000);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(LowRead(handle, back.data(), 10), 0) << "end of file";
  // A count the result cannot express is refused before anything is written.
  EXPECT_EQ(LowWrite(handle, bytes.data(), 0x80000000u), -1);
  // Still 100000 bytes after the refused write, whose count of 2147483648 is one more than the
  // largest int32_t.
  EXPECT_EQ(LowSeek(handle, 0, 2), 100000);
  EXPECT_EQ(LowClose(handle), 0);
  EXPECT_EQ(LowClose(handle), -1) << "already closed";

  const int32_t reader = LowOpen(path.c_str(), 0x8000, 0);
  ASSERT_GE(reader, 3);
  EXPECT_EQ(LowWrite(reader, "x", 1), -1) << "not open for writing";
  EXPECT_EQ(LowClose(reader), 0);
  char byte = 0;
  EXPECT_EQ(LowRead(reader, &byte, 1), -1) << "closed handle";
  EXPECT_EQ(LowRead(-1, &byte, 1), -1);
  EXPECT_EQ(LowWrite(-1, &byte, 1), -1);
  EXPECT_EQ(LowClose(-1), -1);
}

// One seek and its result, where `positionAfter` is read back separately because a failed seek
// must not move the handle. Origin 0 is the start, 1 the current position and 2 the end.
struct SeekStep {
  const char* name;
  int32_t offset;
  int32_t origin;
  int32_t answer;
  int32_t positionAfter;
};

TEST(LowSeek, AnswersTheNewPositionOrMinusOneAndThenStaysPut) {
  // The steps share one handle, so their order matters: 5, then 5 - 2 = 3, then the end at 10,
  // then 10 - 10 = 0. From there -11 from the end would be -1 and fails, leaving 0. A position
  // past the ten bytes is allowed up to 2147483647; one more does not fit the answer and is
  // refused.
  const SeekStep steps[] = {
      {"from_start", 5, 0, 5, 5},
      {"back_from_current", -2, 1, 3, 3},
      {"to_end", 0, 2, 10, 10},
      {"back_from_end", -10, 2, 0, 0},
      {"before_start_fails", -1, 0, -1, 0},
      {"before_start_from_end_fails", -11, 2, -1, 0},
      {"unknown_origin_fails", 4, 3, -1, 0},
      {"negative_origin_fails", 4, -1, -1, 0},
      {"largest_31_bit_position", INT32_MAX, 0, INT32_MAX, INT32_MAX},
      {"beyond_31_bits_fails", 1, 1, -1, INT32_MAX},
      {"beyond_31_bits_from_end_fails", INT32_MAX, 2, -1, INT32_MAX},
      {"back_to_a_byte", 4, 0, 4, 4},
  };
  TempDirectory directory;
  const std::string path = directory.File("digits");
  MakeFile(path, "0123456789");
  const int32_t handle = LowOpen(path.c_str(), 0x8000, 0);
  ASSERT_GE(handle, 3);
  for (const SeekStep& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(LowSeek(handle, step.offset, step.origin), step.answer);
    EXPECT_EQ(LowSeek(handle, 0, 1), step.positionAfter);
  }
  char byte = 0;
  EXPECT_EQ(LowRead(handle, &byte, 1), 1);
  EXPECT_EQ(byte, '4');
  EXPECT_EQ(LowClose(handle), 0);
  EXPECT_EQ(LowSeek(handle, 0, 0), -1) << "closed handle";

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(LowSeek(ends[0], 0, 0), -1) << "a pipe has no position";
  close(ends[0]);
  close(ends[1]);
}

volatile sig_atomic_t alarmsSeen = 0;
// A handler has to be installed for the interruptions to happen: an ignored signal does not break
// off a call, and the default action would end the process.
void CountAlarm(int) {
  alarmsSeen = alarmsSeen + 1;
}

// Delivers SIGALRM to this thread every 100 microseconds, without restarting interrupted calls,
// so that pipe transfers are cut short or interrupted. Threads started inside keep it blocked.
class AlarmStorm {
 public:
  // Must run before the helper threads are created, because a new thread inherits the signal mask
  // of its creator, here with SIGALRM blocked. Flags of 0, lacking SA_RESTART, let an interrupted
  // call fail with EINTR.
  AlarmStorm() {
    struct sigaction action {};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &saved_);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &savedMask_);
  }
  // Call after the helper threads are started: only this thread takes the alarms.
  void Start() {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    const itimerval every{{0, 100}, {0, 100}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  // Order matters: the timer stops first and the handler is restored last. With the old action
  // back in place, an alarm still arriving could end the process.
  ~AlarmStorm() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    sigaction(SIGALRM, &saved_, nullptr);
  }

 private:
  struct sigaction saved_ {};
  sigset_t savedMask_{};
};

std::vector<unsigned char> Pattern(size_t size) {
  std::vector<unsigned char> bytes(size);
  // The low byte of i * 31 repeats every 256 bytes, so i >> 11 is mixed in to make blocks differ:
  // byte 0 is 0 and byte 4096 is 0 ^ 2 = 2. A 4096-byte chunk lost or swapped with its neighbour
  // therefore shows up.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>((i * 31) ^ (i >> 11));
  return bytes;
}

TEST(LowReadWrite, CompleteAcrossShortAndInterruptedTransfers) {
  // 4 MiB is far more than a pipe holds at once by default, so the data has to cross in many
  // pieces.
  const std::vector<unsigned char> bytes = Pattern(4 << 20);
  {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<unsigned char> received;
    AlarmStorm storm;
    std::thread slowReader([&] {
      unsigned char chunk[4096];
      for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) != 0;) {
        if (got > 0) received.insert(received.end(), chunk, chunk + got);
        usleep(10);
      }
    });
    storm.Start();
    const int32_t written = LowWrite(ends[1], bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Closing the write end gives the reader its end of data; joining before that would wait
    // forever.
    close(ends[1]);
    slowReader.join();
    close(ends[0]);
    EXPECT_EQ(written, static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(received == bytes);
  }
  {
    // A socket pair, so that the writer is released (not killed) should the read stop early.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    AlarmStorm storm;
    std::thread slowWriter([&] {
      for (size_t done = 0; done < bytes.size(); done += 4096) {
        // 4194304 is exactly 1024 chunks of 4096, so no send runs past the buffer. MSG_NOSIGNAL
        // turns a closed peer into an error that ends the loop, where SIGPIPE would by default
        // kill the process.
        if (send(ends[1], bytes.data() + done, 4096, MSG_NOSIGNAL) != 4096) break;
        usleep(10);
      }
      shutdown(ends[1], SHUT_WR);
    });
    storm.Start();
    // Ten bytes more than will come, so LowRead cannot stop because its count is filled: it must
    // read on until the writer's shutdown.
    std::vector<unsigned char> received(bytes.size() + 10);
    const int32_t got = LowRead(ends[0], received.data(), static_cast<uint32_t>(received.size()));
    // Releases a writer still waiting on a full buffer if the read stopped short; without this the
    // join could hang.
    shutdown(ends[0], SHUT_RDWR);
    slowWriter.join();
    close(ends[0]);
    close(ends[1]);
    // A failed ASSERT returns at once, so it comes after the join: destroying a thread that is
    // still joinable ends the process.
    ASSERT_EQ(got, static_cast<int32_t>(bytes.size())) << "reads on until the end of the data";
    received.resize(bytes.size());
    EXPECT_TRUE(received == bytes);
  }
}

}  // namespace
}  // namespace quillo::host
