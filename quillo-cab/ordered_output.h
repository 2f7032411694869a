// What the files of a run say, printed in the order the cabinets list them while the files are
// decoded folder by folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quillo-cab/report.h"

namespace quillo::cabtool {

// Holds the lines of each file (a slot: its place in record order among the files of the run)
// until every file before it is done, then passes them to the Report in the order they were
// said. When record order and decoding order agree, as they do in most cabinets, each file's
// lines go out as soon as it is done. What a slot holds may be replaced until it is printed,
// which is never before every earlier slot is done.
class OrderedOutput {
 public:
  OrderedOutput(Report* report, size_t slots);
  ~OrderedOutput();  // prints what is left, in order
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  // The lines of slot `slot`, as Report::Problem, Output and Note print them.
  void Problem(size_t slot, const std::string& cabinet, const std::string& file,
               const std::string& cause);
  void Output(size_t slot, const std::string& line);
  void Note(size_t slot, const std::string& line);
  // Forgets what the slot has said so far.
  void Forget(size_t slot);
  // The slot is complete: printed with every complete slot after it once those before are.
  void Done(size_t slot);

 private:
  enum class Kind { Problem, Output, Note };
  struct Line {
    Kind kind;
    std::string cabinet;
    std::string file;
    std::string text;
  };
  struct Slot {
    std::vector<Line> lines;
    bool done = false;
  };
  void PrintReady();
  void Print(Slot* slot);

  Report* report_;
  std::vector<Slot> slots_;
  size_t next_ = 0;  // the first slot not printed
};

}  // namespace quillo::cabtool
