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

# qp_platform_library(NAME folder LIBS...): a static platform layer, made only
# when the folder has sources. Its target name is qp_<folder>.
function(qp_platform_library folder)
  qp_glob_sources(srcs platform/${folder})
  if(srcs)
    add_library(qp_${folder} STATIC ${srcs})
    target_link_libraries(qp_${folder} PUBLIC ${ARGN})
    set_property(GLOBAL APPEND PROPERTY QP_PLATFORM_LIBS qp_${folder})
  endif()
endfunction()
