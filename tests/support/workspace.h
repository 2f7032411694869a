// Helpers of the application tests: a temporary directory, the state of a file as the program
// leaves it, and running the built program with its output caught.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillo::test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-app-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// What the program can change about a file.
struct FileState {
  bool exists = false;
  std::vector<uint8_t> bytes;
  int64_t lastWrite = 0;   // seconds since 1970 UTC
  int64_t lastAccess = 0;  // taken before the bytes are read
  mode_t mode = 0;         // permission bits
  mode_t type = 0;         // the kind of file (S_IFREG, S_IFIFO, ...); only a regular one is read

  bool ownerWritable() const { return (mode & S_IWUSR) != 0; }
  bool anyWritable() const { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }
};

inline FileState InspectFile(const std::string& path) {
  FileState state;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return state;
  state.exists = true;
  state.lastWrite = status.st_mtim.tv_sec;
  state.lastAccess = status.st_atim.tv_sec;
  state.mode = status.st_mode & 07777;
  state.type = status.st_mode & S_IFMT;
  // Reading a FIFO would wait for a writer.
  if (S_ISREG(status.st_mode)) state.bytes = ReadWholeFile(path).value_or(std::vector<uint8_t>{});
  return state;
}

// Gives a file a last-write time (and the same access time).
inline bool SetFileLastWrite(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Seconds since 1970 of a UTC calendar time, computed independently of the program.
inline int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<int64_t>(timegm(&fields));
}

// The names in the directory `directory` (hidden ones too), sorted.
inline std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every regular file below `root` with its bytes, keyed by the path relative to `root`.
inline std::map<std::string, std::vector<uint8_t>> TreeContents(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> contents;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = std::filesystem::relative(it->path(), root).string();
    contents[relative] = it->is_regular_file()
                             ? ReadWholeFile(it->path().string()).value_or(std::vector<uint8_t>{})
                             : std::vector<uint8_t>{};
  }
  return contents;
}

// The number of descriptors this process has open (plus the listing's own).
inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr)
      ++count;
    closedir(fds);
  }
  return count;
}

struct ProgramResult {
  int exitCode = -1;      // -1 when the program did not end normally
  bool timedOut = false;  // it was still running at the time limit, and was killed
  std::string standardOutput;
  std::string standardError;
};

struct RunOptions {
  // All three standard streams closed (and nothing is caught).
  bool closedStreams = false;
  // Standard input a pipe that stays open and empty while the program runs, so that reading it
  // would wait; else it is empty (/dev/null).
  bool waitingInput = false;
  // Killed after this many seconds; 0: no limit.
  int timeLimitSeconds = 0;
};

// Runs `program` with `arguments` (argv[1..]) in `workingDirectory`, stdin empty, and catches
// its two output streams.
inline ProgramResult RunProgram(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& workingDirectory, const RunOptions& options) {
  ProgramResult result;
  const bool closedStreams = options.closedStreams;
  int input[2] = {-1, -1};
  if (options.waitingInput && pipe(input) != 0) return result;
  TempDir outputs;
  const std::string outPath = outputs / "stdout";
  const std::string errPath = outputs / "stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // The parent holds the pipe's writing end, so that a read of standard input would wait.
    if (options.waitingInput) close(input[1]);
    const int in = options.waitingInput ? input[0] : open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    if (closedStreams) {
      close(0);
      close(1);
      close(2);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (options.waitingInput) close(input[0]);
  if (child < 0) return result;
  int status = 0;
  pid_t ended = 0;
  if (options.timeLimitSeconds == 0) {
    ended = waitpid(child, &status, 0);
  } else {
    const time_t deadline = time(nullptr) + options.timeLimitSeconds;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && time(nullptr) <= deadline)
      usleep(10000);
    if (ended == 0) {
      result.timedOut = true;
      kill(child, SIGKILL);
      ended = waitpid(child, &status, 0);
    }
  }
  if (options.waitingInput) close(input[1]);
  if (ended == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  auto text = [](const std::string& path) {
    const auto bytes = ReadWholeFile(path).value_or(std::vector<uint8_t>{});
    return std::string(bytes.begin(), bytes.end());
  };
  result.standardOutput = text(outPath);
  result.standardError = text(errPath);
  return result;
}

// With `closedStreams` the program starts with all three standard streams closed.
inline ProgramResult RunProgram(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& workingDirectory, bool closedStreams = false) {
  RunOptions options;
  options.closedStreams = closedStreams;
  return RunProgram(program, arguments, workingDirectory, options);
}

}  // namespace quillo::test
