# The component: each folder above the platform is a static library of its
# layer (made by qp_add_layers, so tests reach the internals and link only
# the layers they test), and QuillpostObj.so holds them all and exports only
# the entry points.
set(QP_COMPONENT_LIBS)
foreach(entry ${QP_LAYERS})
  qp_layer_entry(${entry} target folders)
  if(NOT folders MATCHES "^platform/" AND TARGET ${target})
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    list(PREPEND QP_COMPONENT_LIBS ${target})  # highest first, as they link
  endif()
endforeach()
if(TARGET qp_generated AND TARGET qp_frame)
  target_link_libraries(qp_frame PUBLIC qp_generated)
  list(APPEND QP_COMPONENT_LIBS qp_generated)
endif()

file(GLOB QP_EXPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/module/exports/*.cpp)
if(QP_EXPORT_SOURCES AND TARGET qp_module)
  add_library(QuillpostObj SHARED ${QP_EXPORT_SOURCES})
  set_target_properties(QuillpostObj PROPERTIES PREFIX "" OUTPUT_NAME QuillpostObj)
  target_compile_options(QuillpostObj PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  # Every object of the component goes in, whether or not the exports reach
  # it; the archives stand highest first, so each resolves against the ones
  # below it, and qp_module brings the platform layers after them.
  set(archives)
  foreach(lib ${QP_COMPONENT_LIBS})
    list(APPEND archives $<TARGET_FILE:${lib}>)
  endforeach()
  target_link_libraries(QuillpostObj PRIVATE
    -Wl,--whole-archive ${archives} -Wl,--no-whole-archive qp_module)
  target_link_options(QuillpostObj PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/module/exports/QuillpostObj.map
    -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endif()
