/*
 * Puts a cabinet or a set on disk so that its files get their final names only through Finish.
 * CreatePathOutput opens the target directory and fills a table of callbacks whose context is the
 * PathOutput. Open adds a temporary file to the member list, and Write, Seek and Close work on its
 * descriptor. Finish renames or discards the listed members, and ReleasePathOutput discards
 * whatever is still listed.
 */
#include "writer/path_output.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "os/stream_files.h"
#include "os/tree.h"

namespace quillo::writer {
namespace {

struct Member {
  std::string temporaryName;
  std::string name;
  int descriptor = -1;
  bool renamed = false;
};

struct PathOutput {
  int directory = -1;
  bool replace = false;
  std::vector<Member> members;
};

// The stream handed out by Open is the descriptor's number itself, stored in the pointer, so it
// must not be dereferenced or freed.
int DescriptorOf(void* stream) {
  return static_cast<int>(reinterpret_cast<intptr_t>(stream));
}

void* Open(void* context, uint32_t, const char* name) {
  auto* output = static_cast<PathOutput*>(context);
  Member member;
  member.name = name;
  member.descriptor = os::CreateTemporaryNamedAt(output->directory, member.name.substr(0, 200),
                                                 &member.temporaryName);
  if (member.descriptor < 0) return nullptr;
  output->members.push_back(member);
  return reinterpret_cast<void*>(static_cast<intptr_t>(member.descriptor));
}

int32_t Write(void*, void* stream, const void* data, size_t size) {
  return os::WriteAll(DescriptorOf(stream), static_cast<const uint8_t*>(data), size) ? 0 : -1;
}

int32_t Seek(void*, void* stream, uint64_t offset) {
  return os::SeekStream(DescriptorOf(stream), offset) ? 0 : -1;
}

// The member gets the permissions of a new file (the temporary one is its owner's alone).
int32_t Close(void* context, void* stream) {
  auto* output = static_cast<PathOutput*>(context);
  const int descriptor = DescriptorOf(stream);
  bool ok = os::SetModeOf(descriptor, os::NewFilePermissions());
  // The close stands first in the condition so that it runs even when setting the mode failed.
  ok = os::CloseDescriptor(descriptor) && ok;
  for (Member& member : output->members) {
    // Marked as closed, so that Discard does not close a number that may by then belong to another
    // file.
    if (member.descriptor == descriptor) member.descriptor = -1;
  }
  return ok ? 0 : -1;
}

// Removes every temporary file, and every member renamed already: a set is whole or absent.
void Discard(PathOutput* output) {
  for (Member& member : output->members) {
    if (member.descriptor >= 0) os::CloseDescriptor(member.descriptor);
    member.descriptor = -1;
    os::RemoveAt(output->directory,
                 member.renamed ? member.name.c_str() : member.temporaryName.c_str());
  }
  output->members.clear();
}

int32_t Finish(void* context, int32_t keep) {
  auto* output = static_cast<PathOutput*>(context);
  if (keep) {
    for (Member& member : output->members) {
      if (!os::RenameAt(output->directory, member.temporaryName.c_str(), member.name.c_str(),
                        output->replace)) {
        // If the third of three renames fails, the first two are removed under their final names
        // and the third under its temporary one.
        Discard(output);
        return -1;
      }
      member.renamed = true;
    }
    // With the list empty, the Discard in ReleasePathOutput finds nothing and the finished files
    // stay.
    output->members.clear();
    return 0;
  }
  Discard(output);
  return 0;
}

}  // namespace

void* CreatePathOutput(const std::string& path, bool replace, WriterOutput* output) {
  const size_t slash = path.find_last_of('/');
  // The slash is kept, so /disk.cab gives the directory / and not an empty string.
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  auto* pathOutput = new (std::nothrow) PathOutput;
  if (pathOutput == nullptr) return nullptr;
  pathOutput->directory = os::OpenExistingDirectory(directory.c_str());
  if (pathOutput->directory < 0) {
    delete pathOutput;
    return nullptr;
  }
  pathOutput->replace = replace;
  *output = {pathOutput, Open, Write, Seek, Close, Finish};
  return pathOutput;
}

void ReleasePathOutput(void* context) {
  auto* output = static_cast<PathOutput*>(context);
  if (output == nullptr) return;
  Discard(output);
  os::CloseDescriptor(output->directory);
  delete output;
}

}  // namespace quillo::writer
