// The host and os/ calls of quillo that the fault plan of quillo_faulty stands between, one
// QUILLO_WRAPPED_CALL(name, mangled symbol, return type, parameters) per call: the one list of
// them. The shim (fault_host_shim.cpp, through fault_shim_points.h) makes its points, their names
// and its wrappers from it; tests/reliability/CMakeLists.txt reads the mangled symbols out of
// this file for the linker's --wrap. Includers see the types of host/files.h, host/window.h and
// os/identity.h through the names FileHandle, FileIdentity, FileTime, Message, WindowClass and
// WindowHandle.
// No include guard: each includer defines QUILLO_WRAPPED_CALL anew.

// clang-format off
QUILLO_WRAPPED_CALL(HeapAllocate, "_ZN6quillo2os12HeapAllocateEj", void*, (uint32_t size))
QUILLO_WRAPPED_CALL(LowOpen, "_ZN6quillo4host7LowOpenEPKcii", int32_t,
                 (const char* path, int32_t flags, int32_t permission))
QUILLO_WRAPPED_CALL(LowRead, "_ZN6quillo4host7LowReadEiPvj", int32_t,
                 (int32_t handle, void* buffer, uint32_t count))
QUILLO_WRAPPED_CALL(LowWrite, "_ZN6quillo4host8LowWriteEiPKvj", int32_t,
                 (int32_t handle, const void* buffer, uint32_t count))
QUILLO_WRAPPED_CALL(LowClose, "_ZN6quillo4host8LowCloseEi", int32_t, (int32_t handle))
QUILLO_WRAPPED_CALL(LowSeek, "_ZN6quillo4host7LowSeekEiii", int32_t,
                 (int32_t handle, int32_t offset, int32_t origin))
QUILLO_WRAPPED_CALL(SetFileTime, "_ZN6quillo4host11SetFileTimeEiPKNS_2os8FileTimeES4_S4_", bool,
                 (FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                  const FileTime* lastWrite))
QUILLO_WRAPPED_CALL(SetFileAttributesByHandle, "_ZN6quillo4host25SetFileAttributesByHandleEij", bool,
                 (FileHandle file, uint32_t attributes))
QUILLO_WRAPPED_CALL(IdentifyOpenFile, "_ZN6quillo2os16IdentifyOpenFileEiPNS0_12FileIdentityE",
                 bool, (FileHandle file, FileIdentity* identity))
QUILLO_WRAPPED_CALL(IdentifyFileAtPath,
                 "_ZN6quillo2os18IdentifyFileAtPathEPKcPNS0_12FileIdentityE", bool,
                 (const char* path, FileIdentity* identity))
QUILLO_WRAPPED_CALL(DeleteFileA, "_ZN6quillo4host11DeleteFileAEPKc", bool, (const char* path))
QUILLO_WRAPPED_CALL(WatchPartialTarget, "_ZN6quillo4host18WatchPartialTargetEPKci", bool,
                 (const char* path, FileHandle file))
QUILLO_WRAPPED_CALL(RegisterClassA, "_ZN6quillo4host14RegisterClassAEPKNS0_11WindowClassE",
                 uint16_t, (const WindowClass* windowClass))
QUILLO_WRAPPED_CALL(CreateWindowExA,
                 "_ZN6quillo4host15CreateWindowExAEjPKcS2_jiiiiPNS0_6WindowEPvS5_S5_",
                 WindowHandle,
                 (uint32_t extendedStyle, const char* className, const char* title,
                  uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                  WindowHandle parent, void* menu, void* instance, void* createData))
QUILLO_WRAPPED_CALL(GetMessageA, "_ZN6quillo4host11GetMessageAEPNS0_7MessageEPNS0_6WindowEjj",
                 int32_t,
                 (Message* message, WindowHandle window, uint32_t filterMin, uint32_t filterMax))
// clang-format on
