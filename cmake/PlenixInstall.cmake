# cmake --install: the library with its headers and CMake package, the programs (each
# plenix_program installs itself), the robot data and the viewer page (their directories
# install their own files).
include(CMakePackageConfigHelpers)

install(TARGETS plenix EXPORT plenixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every header a consumer can include with the package's own dependencies and link against
# the library. Left out: the OMPL motion validator (the sampling planner's inside, needs
# OMPL's headers) and the mesh reader program's folder (its code is in that program only).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/plenix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp"
  PATTERN "fine_motion_validator.hpp" EXCLUDE
  PATTERN "mesh_reader" EXCLUDE)

install(EXPORT plenixTargets NAMESPACE plenix:: DESTINATION ${PLENIX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/plenixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/plenixConfig.cmake
  INSTALL_DESTINATION ${PLENIX_INSTALL_CMAKEDIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/plenixConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/plenixConfig.cmake ${PROJECT_BINARY_DIR}/plenixConfigVersion.cmake
  DESTINATION ${PLENIX_INSTALL_CMAKEDIR})
