#include "quillo-cab/ordered_output.h"

namespace quillo::cabtool {

OrderedOutput::OrderedOutput(Report* report, size_t slots) : report_(report), slots_(slots) {}

OrderedOutput::~OrderedOutput() {
  for (; next_ < slots_.size(); ++next_)
    Print(&slots_[next_]);
}

void OrderedOutput::Problem(size_t slot, const std::string& cabinet, const std::string& file,
                            const std::string& cause) {
  slots_[slot].lines.push_back({Kind::Problem, cabinet, file, cause});
}

void OrderedOutput::Output(size_t slot, const std::string& line) {
  slots_[slot].lines.push_back({Kind::Output, "", "", line});
}

void OrderedOutput::Note(size_t slot, const std::string& line) {
  slots_[slot].lines.push_back({Kind::Note, "", "", line});
}

void OrderedOutput::Forget(size_t slot) {
  slots_[slot].lines.clear();
}

void OrderedOutput::Done(size_t slot) {
  slots_[slot].done = true;
  PrintReady();
}

void OrderedOutput::PrintReady() {
  for (; next_ < slots_.size() && slots_[next_].done; ++next_)
    Print(&slots_[next_]);
}

void OrderedOutput::Print(Slot* slot) {
  for (const Line& line : slot->lines) {
    switch (line.kind) {
      case Kind::Problem:
        report_->Problem(line.cabinet, line.file, line.text);
        break;
      case Kind::Output:
        report_->Output(line.text);
        break;
      case Kind::Note:
        report_->Note(line.text);
        break;
    }
  }
  slot->lines = {};
}

}  // namespace quillo::cabtool
