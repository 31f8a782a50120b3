# Installs the built tree into a fresh prefix, then moves the prefix elsewhere: the installed
# library must find its data and page relative to itself. Its binary must hold no path into
# the source or build tree (installed stripped: debug information names them in a
# RelWithDebInfo build).
# A sanitized library keeps the source file names of its checks (they are data, not debug
# information), so SANITIZED=ON leaves the source tree out of that test.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSTAGE=... -DPREFIX=... [-DSANITIZED=ON] -P install_tree.cmake
file(REMOVE_RECURSE ${STAGE} ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} --strip
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(RENAME ${STAGE} ${PREFIX})

file(GLOB libraries ${PREFIX}/lib*/libplenix.so.*.*.* ${PREFIX}/lib*/*/libplenix.so.*.*.*)
list(LENGTH libraries count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one versioned libplenix in ${PREFIX}, found: ${libraries}")
endif()
set(trees ${BUILD_DIR} ${STAGE})
if(NOT SANITIZED)
  list(APPEND trees ${SOURCE_DIR})
endif()
foreach(tree IN LISTS trees)
  file(STRINGS ${libraries} hits REGEX "${tree}")
  if(hits)
    message(FATAL_ERROR "the installed library holds the path ${tree}: ${hits}")
  endif()
endforeach()
foreach(file IN ITEMS
    share/plenix/data/robots/humanoid/orun_1/orun_1/orun_1.srdf
    share/plenix/web/index.html
    share/plenix/web/vendor/three/three.module.js
    share/plenix/web/vendor/lil-gui/lil-gui.esm.js
    include/plenix/motion_manager.hpp
    include/plenix/platform/rigid/se3.hpp
    bin/plenix-viewer
    libexec/plenix/plenix-mesh-reader)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE config ${PREFIX}/*/plenixConfig.cmake)
if(NOT config)
  message(FATAL_ERROR "no plenixConfig.cmake installed")
endif()
