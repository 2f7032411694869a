// Files written below the extraction directory, each complete or not at all.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/identity.h"

namespace quillo::cabtool {

// The cause given for a file that would take the place of a cabinet being read.
inline constexpr const char* CabinetInTheWayText = "would replace a cabinet of the set";
// The cause given for a file not extracted because one of its name exists (-k).
inline constexpr const char* KeptText = "exists, kept";

// The extraction directory, opened once. Every file is written through descriptors of its
// directories opened component by component without following symbolic links, so nothing
// outside the directory is reached, whether a link was there before or was planted by an
// earlier file; missing directories are created. The bytes go to a new temporary file in the
// file's own directory, which takes the file's name only once it is complete, so a failed file
// leaves nothing behind and an existing file stays as it was. A file that is one of the
// cabinets being read (the same file, by identity, whatever name or link reaches it) is never
// replaced.
//
// Errors are answered as false with `error` set to a text for the user.
class ExtractionTarget {
 public:
  ExtractionTarget() = default;
  ~ExtractionTarget();
  ExtractionTarget(const ExtractionTarget&) = delete;
  ExtractionTarget& operator=(const ExtractionTarget&) = delete;

  // Opens (creating when missing) the directory; links on the way to it are followed, since
  // the user named it.
  bool Open(const std::string& directory, std::string* error);

  // The identities of the cabinets being read, which no file may replace; given before the
  // first Begin.
  void ProtectCabinets(std::vector<os::FileIdentity> cabinets);

  // One file being written. Begin, then the bytes through Write, then Commit; a file neither
  // committed nor successfully committed is removed when it is destroyed.
  class File {
   public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Write(const uint8_t* data, size_t size);
    // Applies the stored time (when `hasTime`) and the permissions (read-only takes away the
    // write bits), then gives the file its name. With `keep`, an existing file (or anything
    // else) of that name stays and the commit fails; a cabinet being read always stays.
    bool Commit(bool hasTime, int64_t time, bool readOnly, bool keep, std::string* error);

   private:
    friend class ExtractionTarget;
    void Release();

    int directory_ = -1;   // owned
    int descriptor_ = -1;  // owned, -1 once closed
    std::string temporaryName_;
    std::string finalName_;
    mode_t permissions_ = 0;
    const std::vector<os::FileIdentity>* cabinets_ = nullptr;  // the target's
    bool committed_ = false;
  };

  // Whether something (of any kind) is at the path already; the path's directories are not
  // created for it.
  bool Exists(const std::vector<std::string>& components);

  // Whether what is at the path is one of the protected cabinets; asked before decoding, so no
  // work is spent on a file that could not be given its name.
  bool IsCabinet(const std::vector<std::string>& components);

  // Starts a file at `components` (from MapToSafePath, never empty) in `file`, which must be
  // fresh. False, with `error`, when its directory cannot be reached or the file cannot be
  // created.
  bool Begin(const std::vector<std::string>& components, File* file, std::string* error);

 private:
  int OpenParent(const std::vector<std::string>& components, bool create, std::string* error);

  int top_ = -1;
  mode_t permissions_ = 0644;
  std::vector<os::FileIdentity> cabinets_;
};

}  // namespace quillo::cabtool
