// The extraction run over the file records (ExtractFiles is declared in cabinet/cabinet.h).
#pragma once

#include "cabinet/context.h"

namespace quillo {

// Writes the file of the current file record to targetHandle and sends CloseFileInfo.
bool ExtractOneFile(DecoderContext* context);

}  // namespace quillo
