// The OS calls that the fault plan of quillo_cab_faulty stands between, one
// QUILLO_WRAPPED_CALL(name, mangled symbol, return type, parameters) per call: those the archive
// and the tool make that can fail. The shim (fault_os_shim.cpp, through fault_shim_points.h)
// makes its points, names and wrappers from it, the end-to-end test its points, and
// tests/reliability/CMakeLists.txt reads the symbols from it for --wrap. Includers see the types
// of os/ through the names EntryKind and FileIdentity.
// No include guard: each includer defines QUILLO_WRAPPED_CALL anew.

// clang-format off
QUILLO_WRAPPED_CALL(HeapAllocate, "_ZN6quillo2os12HeapAllocateEj", void*, (uint32_t size))
QUILLO_WRAPPED_CALL(OpenStreamForReading, "_ZN6quillo2os20OpenStreamForReadingEPKc", int,
               (const char* path))
QUILLO_WRAPPED_CALL(ReadStream, "_ZN6quillo2os10ReadStreamEiPvm", int64_t,
               (int descriptor, void* buffer, size_t count))
QUILLO_WRAPPED_CALL(SeekStream, "_ZN6quillo2os10SeekStreamEim", bool,
               (int descriptor, uint64_t offset))
QUILLO_WRAPPED_CALL(CloseStream, "_ZN6quillo2os11CloseStreamEi", bool, (int descriptor))
QUILLO_WRAPPED_CALL(IdentifyFileAtPath, "_ZN6quillo2os18IdentifyFileAtPathEPKcPNS0_12FileIdentityE",
               bool, (const char* path, FileIdentity* identity))
QUILLO_WRAPPED_CALL(OpenTopDirectory, "_ZN6quillo2os16OpenTopDirectoryEPKc", int, (const char* path))
QUILLO_WRAPPED_CALL(OpenSubdirectory, "_ZN6quillo2os16OpenSubdirectoryEiPKcb", int,
               (int parent, const char* name, bool create))
QUILLO_WRAPPED_CALL(KindAt, "_ZN6quillo2os6KindAtEiPKc", EntryKind, (int directory, const char* name))
QUILLO_WRAPPED_CALL(IdentifyAt, "_ZN6quillo2os10IdentifyAtEiPKcPNS0_12FileIdentityE", bool,
               (int directory, const char* name, FileIdentity* identity))
QUILLO_WRAPPED_CALL(CreateTemporaryAt,
               "_ZN6quillo2os17CreateTemporaryAtEiPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
               int, (int directory, std::string* name))
QUILLO_WRAPPED_CALL(RenameAt, "_ZN6quillo2os8RenameAtEiPKcS2_b", bool,
               (int directory, const char* from, const char* to, bool replace))
QUILLO_WRAPPED_CALL(RemoveAt, "_ZN6quillo2os8RemoveAtEiPKc", bool, (int directory, const char* name))
QUILLO_WRAPPED_CALL(SetModeOf, "_ZN6quillo2os9SetModeOfEij", bool, (int descriptor, mode_t mode))
QUILLO_WRAPPED_CALL(SetLastWriteOf, "_ZN6quillo2os14SetLastWriteOfEil", bool,
               (int descriptor, int64_t seconds))
QUILLO_WRAPPED_CALL(WriteAll, "_ZN6quillo2os8WriteAllEiPKhm", bool,
               (int descriptor, const uint8_t* data, size_t size))
QUILLO_WRAPPED_CALL(CloseDescriptor, "_ZN6quillo2os15CloseDescriptorEi", bool, (int descriptor))
// clang-format on
