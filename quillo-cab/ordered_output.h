// What the files of a run say, printed in the order the cabinets list them while the files are
// decoded folder by folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "quillo-cab/report.h"

namespace quillo::cabtool {

// Holds what each file says (a slot: its place in record order among the files of the run)
// until every file before it is done, then says it, in the order it was given. When record
// order and decoding order agree, as they do in most cabinets, each file's lines go out as soon
// as it is done, and nothing is held. What a slot holds may be replaced until it is said, which
// is never before every earlier slot is done. Not shared between threads.
class OrderedOutput {
 public:
  OrderedOutput(Report* report, size_t slots);
  ~OrderedOutput();  // says what is left, in order
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  // Something the slot says, as a call made when its turn comes (a JSON element, say).
  void Later(size_t slot, std::function<void()> say);
  // The lines of slot `slot`, as Report::Problem and Output print them.
  void Problem(size_t slot, const std::string& cabinet, const std::string& file,
               const std::string& cause);
  void Output(size_t slot, const std::string& line);
  // How many things the slot has said so far.
  size_t Said(size_t slot) const { return slots_[slot].sayings.size(); }
  // Forgets what the slot has said after its first `kept` things.
  void Forget(size_t slot, size_t kept);
  // The slot is complete: said with every complete slot after it once those before are.
  void Done(size_t slot);

 private:
  struct Slot {
    std::vector<std::function<void()>> sayings;
    bool done = false;
  };
  void Say(Slot* slot);

  Report* report_;
  std::vector<Slot> slots_;
  size_t next_ = 0;  // the first slot not said
};

}  // namespace quillo::cabtool
