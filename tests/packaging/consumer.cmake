# Configures a consumer project and builds (and runs) what the test asks for.
#   cmake -DCONSUMER=<its CMakeLists text> -DWORK=<scratch dir> -DGENERATOR=... -DCONFIGURE_ARGS=a;b
#         [-DRUN=ON] [-DOBJECT_ONLY=ON [-DBUILT_WITH=a,b]] -P consumer.cmake
# RUN builds the whole consumer and runs its program; OBJECT_ONLY compiles the example's
# object file and nothing else (Ninja only), and checks that plenix itself was not built.
file(REMOVE_RECURSE ${WORK})
configure_file(${CONSUMER} ${WORK}/source/CMakeLists.txt COPYONLY)
set(source ${WORK}/source)
set(WORK ${WORK}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${WORK} -G ${GENERATOR} ${CONFIGURE_ARGS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed")
endif()

if(OBJECT_ONLY)
  execute_process(COMMAND ${MAKE_PROGRAM} -C ${WORK} -t targets all OUTPUT_VARIABLE targets RESULT_VARIABLE status)
  string(REGEX MATCH "[^\n]*consumer_example\\.cpp\\.o" object "${targets}")
  if(NOT status EQUAL 0 OR NOT object)
    message(FATAL_ERROR "no object file of the example among the build targets")
  endif()
  execute_process(COMMAND ${MAKE_PROGRAM} -C ${WORK} ${object} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "compiling the example against plenix::plenix failed")
  endif()
  file(GLOB_RECURSE built ${WORK}/libplenix.so*)
  if(built)
    message(FATAL_ERROR "compiling one object file built the library too: ${built}")
  endif()
  # BUILT_WITH: comma-separated outputs (relative to the build tree) that building the
  # consumer's program would make.
  if(BUILT_WITH)
    execute_process(COMMAND ${MAKE_PROGRAM} -C ${WORK} -t commands consumer_example
      OUTPUT_VARIABLE commands RESULT_VARIABLE status)
    string(REPLACE "," ";" outputs "${BUILT_WITH}")
    foreach(output IN LISTS outputs)
      string(FIND "${commands}" "-o ${output}" at)
      if(NOT status EQUAL 0 OR at EQUAL -1)
        message(FATAL_ERROR "building the consumer's program would not make ${output}")
      endif()
    endforeach()
  endif()
endif()

if(RUN)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the consumer failed")
  endif()
  execute_process(COMMAND ${WORK}/consumer_example RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the consumer's example failed: ${status}")
  endif()
endif()
