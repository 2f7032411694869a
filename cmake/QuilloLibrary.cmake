# How the project's libraries and programs are made.
include_guard(GLOBAL)

# quillo_library(NAME [PUBLIC EXPORT_NAME <short name> DESCRIPTION <text> HEADERS <header>...])
#
# A library of every .cpp file in the calling folder but main.cpp, which is a program's entry. Its code is position-independent and keeps
# every symbol hidden unless its header marks it, so any of the libraries, static ones too, can
# end up inside a shared library without exporting its insides. A PUBLIC library is static or
# shared as QUILLO_SHARED_LIBS says, carries a soname from the major version, is known to its
# users as Quillo::<short name> (an alias here; in the installed package an interface target over
# Quillo::<kind>::<short name>, the kind chosen by QuilloConfig.cmake), and its HEADERS are
# installed under include/quillo/<short name>/; the DESCRIPTION goes into its pkg-config file.
# Every other library is static and internal. In a static build every library defines
# QUILLO_STATIC for its code and its users (quillo/export.h).
function(quillo_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PUBLIC" "EXPORT_NAME;DESCRIPTION" "HEADERS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(arg_PUBLIC)
    if(QUILLO_SHARED_LIBS)
      add_library(${name} SHARED ${sources})
    else()
      add_library(${name} STATIC ${sources})
    endif()
    add_library(Quillo::${arg_EXPORT_NAME} ALIAS ${name})
    set_target_properties(${name} PROPERTIES EXPORT_NAME ${arg_EXPORT_NAME}
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    # The export macro of quillo/export.h exports while the library itself is compiled.
    string(TOUPPER ${arg_EXPORT_NAME} upper_name)
    target_compile_definitions(${name} PRIVATE QUILLO_BUILDING_${upper_name})
    # What the public headers need (inline variables), not what the sources are written in.
    target_compile_features(${name} PUBLIC cxx_std_17)
    list(TRANSFORM arg_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_target_properties(${name} PROPERTIES QUILLO_PUBLIC_HEADERS "${arg_HEADERS}"
                                             QUILLO_DESCRIPTION "${arg_DESCRIPTION}")
    set_property(GLOBAL APPEND PROPERTY QUILLO_PUBLIC_LIBRARIES ${name})
    # Its users include its headers as <quillo/<short name>/...> in the build tree too, as they
    # do from an install: a root of its own, reached only by what links it.
    set(package_root ${PROJECT_BINARY_DIR}/package-include/${name})
    file(MAKE_DIRECTORY ${package_root}/quillo)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${package_root}/quillo/${arg_EXPORT_NAME} SYMBOLIC)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${package_root}>)
  else()
    add_library(${name} STATIC ${sources})
  endif()
  # In a build of static libraries, every one of them (the export marks of a shared build's
  # internal libraries stay those of the shared ones they go into).
  if(NOT QUILLO_SHARED_LIBS)
    target_compile_definitions(${name} PUBLIC QUILLO_STATIC)
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  quillo_layer_include_root(${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quillo>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()

# quillo_layer_include_root(TARGET)
#
# Headers are included as "cabinet/cabinet.h" and "quillo/version.h". The root they are found
# from holds the calling folder alone (a link to it), so a layer's code reaches its own headers
# and those of the libraries it links, and including an upper layer's header from a lower one
# fails to compile.
function(quillo_layer_include_root target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

# The compiler warnings of the project, errors too when QUILLO_WERROR is on.
function(quillo_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                           $<$<BOOL:${QUILLO_WERROR}>:-Werror>)
endfunction()

# Gives quillo_target_warnings to every target that compiles code in `directory` and below, so a
# target added anywhere in the project gets them without a call of its own.
function(quillo_warnings_below directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      quillo_target_warnings(${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    quillo_warnings_below(${subdirectory})
  endforeach()
endfunction()

# Installs the manual page `page` (a path relative to the calling folder) with @PROJECT_VERSION@
# in it replaced by the project's version.
function(quillo_install_man_page page)
  get_filename_component(name ${page} NAME)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# Installs the program `target` into bin/; with shared libraries it finds them in its own prefix,
# wherever the prefix is. The libraries carry no run path, so the program's is an old-style one
# (DT_RPATH), which also serves the libraries its libraries need.
function(quillo_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(QUILLO_SHARED_LIBS)
    file(RELATIVE_PATH lib_from_bin /root/${CMAKE_INSTALL_BINDIR} /root/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
    target_link_options(${target} PRIVATE LINKER:--disable-new-dtags)
  endif()
endfunction()
