// The version quillo-cab reports: the library's.
#pragma once

namespace quillo::cabtool {

const char* LibraryVersion();

}  // namespace quillo::cabtool
