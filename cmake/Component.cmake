# The component: its code as a static library (so tests reach the internals)
# and QuillpostObj.so, which exports only the entry points.
qp_glob_sources(QP_CORE_SOURCES frame base message client exchange signin outlook)
get_property(QP_GENERATED_SOURCES GLOBAL PROPERTY QP_GENERATED_SOURCES)
get_property(QP_PLATFORM_LIBS GLOBAL PROPERTY QP_PLATFORM_LIBS)

if(QP_CORE_SOURCES)
  add_library(qpcore STATIC ${QP_CORE_SOURCES} ${QP_GENERATED_SOURCES})
  target_link_libraries(qpcore PUBLIC comrt ${QP_PLATFORM_LIBS})
  if(TARGET qp_typelib_generated)
    add_dependencies(qpcore qp_typelib_generated)
  endif()
  target_compile_options(qpcore PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)

  file(GLOB QP_EXPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/frame/exports/*.cpp)
  add_library(QuillpostObj SHARED ${QP_EXPORT_SOURCES})
  set_target_properties(QuillpostObj PROPERTIES PREFIX "" OUTPUT_NAME QuillpostObj)
  target_compile_options(QuillpostObj PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_link_libraries(QuillpostObj PRIVATE -Wl,--whole-archive qpcore -Wl,--no-whole-archive
                        comrt ${QP_PLATFORM_LIBS})
  target_link_options(QuillpostObj PRIVATE
                      -Wl,--version-script=${CMAKE_SOURCE_DIR}/frame/exports/QuillpostObj.map
                      -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endif()
