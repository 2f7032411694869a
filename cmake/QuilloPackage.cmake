# The installation and the package embedders find: the program with its manual page, every public
# library (quillo_library PUBLIC) with its headers, a CMake package usable from an install and
# from the build tree, and a pkg-config file per library.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

# The pkg-config file of one public library, quillo-<short name>.pc in the build's pkgconfig/,
# the same for both kinds of library so that both can be installed in one prefix: the public
# libraries it links are its Requires.private, and what a static library does not carry (the
# internal libraries, the C++ runtime for C programs, threads) its Libs.private, which
# `pkg-config --static` adds.
function(quillo_pkg_config_file library public_libraries)
  get_target_property(QUILLO_PC_NAME ${library} EXPORT_NAME)
  get_target_property(QUILLO_PC_DESCRIPTION ${library} QUILLO_DESCRIPTION)
  get_target_property(QUILLO_PC_LIBRARY ${library} OUTPUT_NAME)
  if(NOT QUILLO_PC_LIBRARY)
    set(QUILLO_PC_LIBRARY ${library})
  endif()
  get_target_property(linked ${library} LINK_LIBRARIES)
  set(QUILLO_PC_INTERNAL_LIBS "")
  set(QUILLO_PC_REQUIRES_PRIVATE "")
  foreach(dependency ${linked})
    if(dependency IN_LIST public_libraries)
      get_target_property(dependency_name ${dependency} EXPORT_NAME)
      list(APPEND QUILLO_PC_REQUIRES_PRIVATE quillo-${dependency_name})
    elseif(dependency STREQUAL "ZLIB::ZLIB")
      list(APPEND QUILLO_PC_REQUIRES_PRIVATE zlib)
    elseif(dependency STREQUAL "Threads::Threads")
      string(APPEND QUILLO_PC_INTERNAL_LIBS " -pthread")
    elseif(TARGET ${dependency})
      string(APPEND QUILLO_PC_INTERNAL_LIBS " -l${dependency}")
    endif()
  endforeach()
  # A static library is C++ inside: a C program linking it needs the C++ runtime too.
  string(APPEND QUILLO_PC_INTERNAL_LIBS " -lstdc++ -lm")
  list(JOIN QUILLO_PC_REQUIRES_PRIVATE " " QUILLO_PC_REQUIRES_PRIVATE)
  # The file finds its prefix from where it lies, so the installation can move (--prefix).
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH QUILLO_PC_PREFIX_FROM_PCDIR /root/${pc_dir} /root)
  string(REGEX REPLACE "/$" "" QUILLO_PC_PREFIX_FROM_PCDIR ${QUILLO_PC_PREFIX_FROM_PCDIR})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/quillo.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/quillo-${QUILLO_PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/quillo-${QUILLO_PC_NAME}.pc DESTINATION ${pc_dir})
endfunction()

function(quillo_package)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Quillo)
  get_property(public_libraries GLOBAL PROPERTY QUILLO_PUBLIC_LIBRARIES)

  # The installed libraries carry no run path: a program finds them as it finds any library
  # (its own run path, the system's), and the programs installed here have theirs.
  if(QUILLO_SHARED_LIBS)
    set(kind shared)
  else()
    set(kind static)
  endif()

  # Internal static libraries that a static public library links go into the package too,
  # because its users link them; shared libraries have them inside.
  set(exported ${public_libraries})
  foreach(library ${public_libraries})
    if(QUILLO_SHARED_LIBS)
      break()
    endif()
    get_target_property(linked ${library} LINK_LIBRARIES)
    foreach(dependency ${linked})
      if(TARGET ${dependency} AND NOT dependency IN_LIST public_libraries)
        # A library found on the system (zlib, threads) is the users' to find, not ours to ship.
        get_target_property(imported ${dependency} IMPORTED)
        if(NOT imported)
          list(APPEND exported ${dependency})
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES exported)
  install(TARGETS ${exported} EXPORT QuilloTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(FILES ${PROJECT_BINARY_DIR}/include/quillo/version.h
                ${PROJECT_BINARY_DIR}/include/quillo/export.h
                ${PROJECT_BINARY_DIR}/include/quillo/quillo.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillo)
  foreach(library ${public_libraries})
    get_target_property(name ${library} EXPORT_NAME)
    get_target_property(headers ${library} QUILLO_PUBLIC_HEADERS)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillo/${name})
    quillo_pkg_config_file(${library} "${public_libraries}")
  endforeach()

  # From an install: find_package(Quillo) with the prefix on CMAKE_PREFIX_PATH. The targets of
  # each kind are Quillo::<kind>::<name> in a file of their own, so that a static and a shared
  # build installed in one prefix make one package; QuilloConfig.cmake makes Quillo::<name>.
  install(EXPORT QuilloTargets NAMESPACE Quillo::${kind}:: FILE QuilloTargets-${kind}.cmake
          DESTINATION ${package_dir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuilloConfig.cmake.in
    ${PROJECT_BINARY_DIR}/install-package/QuilloConfig.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuilloConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/install-package/QuilloConfig.cmake
                ${PROJECT_BINARY_DIR}/QuilloConfigVersion.cmake
          DESTINATION ${package_dir})

  # From the build tree: find_package(Quillo) with Quillo_DIR set to the build directory.
  export(EXPORT QuilloTargets NAMESPACE Quillo::${kind}::
         FILE ${PROJECT_BINARY_DIR}/QuilloTargets-${kind}.cmake)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuilloConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuilloConfig.cmake INSTALL_DESTINATION ${PROJECT_BINARY_DIR}
    INSTALL_PREFIX ${PROJECT_BINARY_DIR})
endfunction()
