// The program's outward face: the command line's first three words in three argument slots, one
// window whose creation runs the whole request, and the message loop that ends at the quit
// request the run posts. Nothing is ever shown or reported; the outcome is only in the file
// system, and the exit code is 0.
#pragma once

#include <cstdint>

#include "host/window.h"

namespace quillo {

inline constexpr uint32_t ArgumentSlotSize = 256;  // 255 characters and the NUL

// The three words of the command line.
struct ArgumentSlots {
  char cabinetPath[ArgumentSlotSize];  // the first word
  char wantedName[ArgumentSlotSize];   // the second word: the stored name to extract
  char targetPath[ArgumentSlotSize];   // the third word: written, and deleted after a failure
  // One of the three words was longer than 255 characters: the run opens, extracts and deletes
  // nothing.
  bool abandoned;
};

// The process's slots, all zero before the entry function runs.
ArgumentSlots& TheArgumentSlots();

// Fills `slots` afresh from `tail`: words are separated by runs of the space character alone
// (spaces before the first and after the last are skipped); tabs, quotation marks and every
// other byte belong to a word, so there is no quoting. The first three words go to the three
// slots in order, a slot without a word stays empty, and later words are ignored whatever their
// length. A null tail is an empty one. False, with every slot empty and `abandoned` set, when
// one of the first three words has more than 255 characters; nothing is written past a slot.
bool SplitCommandTail(const char* tail, ArgumentSlots* slots);

// The run, from the process's slots and client: PrepareCabinet with the cabinet path; when that
// succeeds, ExtractNamedFile with the wanted name and the target path, and, when that fails,
// the target path is deleted (a deletion that fails is ignored), unless it is one of the run's
// cabinets. Nothing of this happens when the slots were abandoned. Then the target is no longer
// watched for interruptions, and the quit request with code 0 is posted whatever happened.
void RunRequest();

// WM_CREATE runs RunRequest and answers 0, so that the creation goes on; WM_DESTROY posts the
// quit request with code 0 and answers 0; every other message goes to the default procedure
// unchanged.
intptr_t MainWndProc(host::WindowHandle window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam);

// The entry function. Registers the window class "Quillo" (when `previousInstance` is null, as it
// always is), splits `commandTail` into the process's slots, creates the window, whose creation
// runs the request, shows and updates it, and runs the message loop until the quit request.
// Answers the quit request's code, always 0; also 0 when the window cannot be created.
int32_t QuilloMain(void* instance, void* previousInstance, const char* commandTail,
                   int32_t showCommand);

}  // namespace quillo
