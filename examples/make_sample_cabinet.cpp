// Writes examples/sample.cab from the files in examples/files/, with the project's own cabinet
// builder: one MSZIP folder holding hello.txt, poem.txt and table.txt, stored with the time
// 2026-12-18 12:00:00 and the archive attribute.
//
//   make_sample_cabinet examples/files examples/sample.cab
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/cabinet_builder.h"

namespace {

bool ReadSource(const std::string& path, quillo::test::Bytes* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillo::test;
  if (argc != 3) return 2;
  const std::string sources = argv[1];
  SetFolder folder;
  folder.compressionType = TypeMszip;
  folder.mszip.level = 9;
  for (const char* name : {"hello.txt", "poem.txt", "table.txt"}) {
    SetFile file;
    file.name = name;
    if (!ReadSource(sources + "/" + name, &file.data)) return 1;
    file.date = DosDate(2026, 12, 18);
    file.time = DosTime(12, 0, 0);
    file.attributes = 0x20;
    folder.files.push_back(file);
  }
  SetOptions options;
  options.setId = 0x0A11;
  options.cabinetNames = {"sample.cab"};
  return WriteFile(argv[2], BuildSet({folder}, options).front().bytes) ? 0 : 1;
}
