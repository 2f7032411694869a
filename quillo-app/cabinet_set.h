// Which files a run could open as cabinets: the one given and those its recorded next-cabinet
// names lead to. The target must never be one of them, since opening it for writing would
// truncate a cabinet the run reads.
#pragma once

#include "quillo-app/client.h"

namespace quillo {

// True when client.targetPath names (following symbolic links) one of the cabinets the run over
// cabinetDirectory + cabinetName could open: the given one and, one after the other, each
// cabinet its predecessor records as the next, in the same directory, until the chain ends,
// stops matching (another set, an index that is not the next one, a name the run would not
// follow) or cannot be read. Only the headers are read, up to the next cabinet's name, through
// the client's file callbacks; every handle is closed again. False when the target does not
// exist, and when the question cannot be answered for lack of a readable cabinet (the run
// cannot read that cabinet either). Writes nothing into the client.
bool TargetIsCabinetOfTheSet(const CabClient& client);

}  // namespace quillo
