/*
 * Queues callbacks per slot and runs them from one cursor, which passes only slots marked done
 * until the destructor runs the rest regardless.
 */
#include "quillo-cab/ordered_output.h"

#include <utility>

namespace quillo::cabtool {

OrderedOutput::OrderedOutput(Report* report, size_t slots) : report_(report), slots_(slots) {}

OrderedOutput::~OrderedOutput() {
  for (; next_ < slots_.size(); ++next_)
    Say(&slots_[next_]);
}

void OrderedOutput::Later(size_t slot, std::function<void()> say) {
  slots_[slot].sayings.push_back(std::move(say));
}

void OrderedOutput::Problem(size_t slot, const std::string& cabinet, const std::string& file,
                            const std::string& cause) {
  // The strings are copied because the call may run after the arguments are gone; the report must
  // outlive this object.
  Later(slot, [report = report_, cabinet, file, cause] { report->Problem(cabinet, file, cause); });
}

void OrderedOutput::Output(size_t slot, const std::string& line) {
  Later(slot, [report = report_, line] { report->Output(line); });
}

void OrderedOutput::Forget(size_t slot, size_t kept) {
  std::vector<std::function<void()>>& sayings = slots_[slot].sayings;
  // Without the check, a larger `kept` would append empty functions, which throw when called.
  if (kept < sayings.size()) sayings.resize(kept);
}

void OrderedOutput::Done(size_t slot) {
  slots_[slot].done = true;
  // Finishing slot 2, then 0, says only 0; finishing 1 then says 1 and 2.
  for (; next_ < slots_.size() && slots_[next_].done; ++next_)
    Say(&slots_[next_]);
}

void OrderedOutput::Say(Slot* slot) {
  for (const std::function<void()>& say : slot->sayings)
    say();
  slot->sayings = {};
}

}  // namespace quillo::cabtool
