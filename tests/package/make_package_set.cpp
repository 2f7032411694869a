// Writes the set of two cabinets the package tests extract from: first.cab and second.cab in
// DIRECTORY, one MSZIP folder whose one file, spanning.txt, runs from the first cabinet into the
// second, and the file's bytes as DIRECTORY/spanning.txt to compare with.
//
//   make_package_set DIRECTORY
#include <string>

#include "tests/support/cabinet_builder.h"

int main(int argc, char** argv) {
  using namespace quillo::test;
  if (argc != 2) return 2;
  const std::string directory = argv[1];
  SetFolder folder;
  folder.compressionType = TypeMszip;
  SetFile file;
  file.name = "spanning.txt";
  file.data = TextBytes(5 * MaxBlockSize);
  folder.files.push_back(file);
  SetOptions options;
  options.cabinetNames = {"first.cab", "second.cab"};
  options.blocksPerCabinet = 3;
  const std::vector<BuiltCabinet> cabinets = BuildSet({folder}, options);
  if (cabinets.size() != 2) return 1;
  return WriteToDirectory(cabinets, directory) && WriteFile(directory + "/spanning.txt", file.data)
             ? 0
             : 1;
}
