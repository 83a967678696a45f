# cmake -DBUILD_DIR=<dir> -DTARGETS=<target=header;...> -P check-layer.cmake
# The first target must build; every other must fail because its header is not found.
list(POP_FRONT TARGETS allowed)
string(REPLACE "=" ";" allowed "${allowed}")
list(GET allowed 0 allowed_target)
list(GET allowed 1 allowed_header)

function(build target result output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

build(${allowed_target} code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${allowed_header} should build here and does not:\n${out}")
endif()
message(STATUS "builds: ${allowed_header}")

foreach(entry ${TARGETS})
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 header)
  build(${target} code out)
  string(REPLACE "." "\\." header_pattern "${header}")
  if(code EQUAL 0)
    message(FATAL_ERROR "${header} is reachable from this layer: it built")
  elseif(NOT out MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
    message(FATAL_ERROR "${header} failed for another reason than being out of reach:\n${out}")
  endif()
  message(STATUS "out of reach: ${header}")
endforeach()
