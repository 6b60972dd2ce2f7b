# The component: each folder is a static library (so tests reach the
# internals and link only the layers they test), and QuillpostObj.so, which
# holds them all and exports only the entry points.
set(QP_COMPONENT_FOLDERS base frame message client exchange signin outlook)
get_property(QP_PLATFORM_LIBS GLOBAL PROPERTY QP_PLATFORM_LIBS)

set(QP_COMPONENT_LIBS)
foreach(folder ${QP_COMPONENT_FOLDERS})
  qp_glob_sources(srcs ${folder})
  if(srcs)
    add_library(qp_${folder} STATIC ${srcs})
    target_link_libraries(qp_${folder} PUBLIC comrt ${QP_PLATFORM_LIBS})
    target_compile_options(qp_${folder} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    if(TARGET qp_generated)
      target_link_libraries(qp_${folder} PUBLIC qp_generated)
    endif()
    list(APPEND QP_COMPONENT_LIBS qp_${folder})
  endif()
endforeach()
if(TARGET qp_generated)
  list(APPEND QP_COMPONENT_LIBS qp_generated)
endif()
set_property(GLOBAL PROPERTY QP_COMPONENT_LIBS ${QP_COMPONENT_LIBS})

file(GLOB QP_EXPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/frame/exports/*.cpp)
if(QP_EXPORT_SOURCES)
  add_library(QuillpostObj SHARED ${QP_EXPORT_SOURCES})
  set_target_properties(QuillpostObj PROPERTIES PREFIX "" OUTPUT_NAME QuillpostObj)
  target_compile_options(QuillpostObj PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  # The folders refer to each other (frame creates classes that live in the
  # subsystems, which use frame), so they link as one group.
  target_link_libraries(QuillpostObj PRIVATE
    -Wl,--whole-archive -Wl,--start-group ${QP_COMPONENT_LIBS} -Wl,--end-group -Wl,--no-whole-archive
    comrt ${QP_PLATFORM_LIBS})
  add_dependencies(QuillpostObj ${QP_COMPONENT_LIBS})
  target_link_options(QuillpostObj PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/frame/exports/QuillpostObj.map
    -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endif()
