# Install layout, and the build tree's mirror of it: the library finds its shared files
# (robot data, viewer page) and its helper programs (mesh reader) at the same path relative
# to itself in both, so neither the installed nor the built library holds an absolute path
# to them.
include(GNUInstallDirs)

set(PLENIX_INSTALL_SHAREDIR ${CMAKE_INSTALL_DATADIR}/plenix)
set(PLENIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/plenix)
set(PLENIX_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/plenix)

# A directory of the build tree for an install directory: the same relative path, or the
# conventional one when the install directory is absolute.
function(plenix_build_dir out install_dir fallback)
  if(IS_ABSOLUTE "${install_dir}")
    set(${out} ${PROJECT_BINARY_DIR}/${fallback} PARENT_SCOPE)
  else()
    set(${out} ${PROJECT_BINARY_DIR}/${install_dir} PARENT_SCOPE)
  endif()
endfunction()

plenix_build_dir(PLENIX_BUILD_LIBDIR "${CMAKE_INSTALL_LIBDIR}" lib)
plenix_build_dir(PLENIX_BUILD_BINDIR "${CMAKE_INSTALL_BINDIR}" bin)
plenix_build_dir(PLENIX_BUILD_DATADIR "${CMAKE_INSTALL_DATADIR}" share)
set(PLENIX_BUILD_SHAREDIR ${PLENIX_BUILD_DATADIR}/plenix)
plenix_build_dir(PLENIX_BUILD_LIBEXECDIR "${CMAKE_INSTALL_LIBEXECDIR}" libexec)
set(PLENIX_BUILD_HELPERDIR ${PLENIX_BUILD_LIBEXECDIR}/plenix)

file(RELATIVE_PATH PLENIX_SHARE_FROM_LIBRARY ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_DATADIR}/plenix)
file(RELATIVE_PATH PLENIX_SHARE_FROM_BUILT_LIBRARY ${PLENIX_BUILD_LIBDIR} ${PLENIX_BUILD_SHAREDIR})
file(RELATIVE_PATH PLENIX_LIBRARY_FROM_PROGRAMS ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
# Helper programs from the library and from the programs (some programs hold the engines).
file(RELATIVE_PATH PLENIX_HELPERS_FROM_LIBRARY ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/plenix)
file(RELATIVE_PATH PLENIX_HELPERS_FROM_BUILT_LIBRARY ${PLENIX_BUILD_LIBDIR} ${PLENIX_BUILD_HELPERDIR})
file(RELATIVE_PATH PLENIX_HELPERS_FROM_PROGRAMS ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/plenix)
file(RELATIVE_PATH PLENIX_HELPERS_FROM_BUILT_PROGRAMS ${PLENIX_BUILD_BINDIR} ${PLENIX_BUILD_HELPERDIR})

# A program of the project: built into the build tree's bin/, installed into <prefix>/bin,
# and finding the installed library relative to itself.
function(plenix_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PLENIX_BUILD_BINDIR}
    INSTALL_RPATH "$ORIGIN/${PLENIX_LIBRARY_FROM_PROGRAMS}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# A helper program the library starts: built into the build tree's libexec/plenix/,
# installed into <prefix>/libexec/plenix.
function(plenix_helper_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PLENIX_BUILD_HELPERDIR})
  install(TARGETS ${target} RUNTIME DESTINATION ${PLENIX_INSTALL_HELPERDIR})
endfunction()
