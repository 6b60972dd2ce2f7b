# qp_glob_sources(VAR dir...): the .cpp files directly in each folder. Globs
# keep parallel work from colliding on build files; CONFIGURE_DEPENDS picks up
# new files on the next build.
function(qp_glob_sources var)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()
