# Install rules of the five deliverables and what finds them: the libraries
# with their sonames and links, vdserver in bin/, the headers, one pkg-config
# file per library and the CMake package `Tintwerk` (components TintwerkC,
# Tintwerk, bandpack, vkiolib, vdserver).
#
# Nothing installed points into the build tree: the libraries carry no run
# path, and the build run path of vdserver (the stand-in conversion library's
# folder) is removed on installation; an installed vdserver finds the outside
# libvkepcm.so.1 where the system keeps it. The stand-ins are test
# infrastructure and are never installed.
if(TW_FUZZ)
  return()
endif()
include(CMakePackageConfigHelpers)

set(TW_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tintwerk)

install(TARGETS TintwerkC Tintwerk bandpack vkiolib vdserver EXPORT TintwerkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Each engine library has its own copy of the engine headers: the copies
# differ in zyl_config.h, which tells a client which library's records it
# compiles against. A client includes one of the two folders, never both.
file(GLOB TW_ENGINE_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/zyl_*.h)
foreach(lib TintwerkC Tintwerk)
  install(FILES ${TW_ENGINE_HEADERS} ${CMAKE_BINARY_DIR}/include-${lib}/zyl_config.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${lib})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/bandpack.h ${PROJECT_SOURCE_DIR}/include/vkiolib.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# pkg-config files locate the prefix from their own folder, so that one file
# serves every --prefix and DESTDIR the tree is installed to.
set(TW_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${TW_PC_DIR}")
  set(TW_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH rel "/prefix/${TW_PC_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" rel "${rel}")
  set(TW_PC_PREFIX "\${pcfiledir}/${rel}")
endif()
function(tw_pkg_config lib description include_subdir)
  set(TW_PC_LIB ${lib})
  set(TW_PC_DESCRIPTION "${description}")
  set(TW_PC_INCLUDE_SUBDIR "${include_subdir}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tintwerk.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc DESTINATION ${TW_PC_DIR})
endfunction()
tw_pkg_config(TintwerkC "Tintwerk colour engine (ICC profiles, colour transforms)" /TintwerkC)
tw_pkg_config(Tintwerk "Tintwerk colour engine, legacy configuration" /Tintwerk)
tw_pkg_config(bandpack "VASP compressed band stream codec" "")
tw_pkg_config(vkiolib "Device I/O with busy retries" "")

install(EXPORT TintwerkTargets NAMESPACE Tintwerk:: DESTINATION ${TW_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TintwerkConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/TintwerkConfig.cmake INSTALL_DESTINATION ${TW_CMAKE_PACKAGE_DIR})
# 0.x releases promise nothing across minor versions.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/TintwerkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/TintwerkConfig.cmake
        ${CMAKE_BINARY_DIR}/cmake/TintwerkConfigVersion.cmake DESTINATION ${TW_CMAKE_PACKAGE_DIR})
