find_package(GTest REQUIRED)
include(GoogleTest)

# Test folders that are not named for their layer: the frame's tests walk
# the object map, which the top keeps; the wait tests drive the client; the
# generator's tests read its output.
set(QP_TEST_LAYER_frame qp_module)
set(QP_TEST_LAYER_wait qp_client)
set(QP_TEST_LAYER_typelib qp_generated)

# qp_test_layer(dir VAR): what a test binary of tests/<dir> links: the
# library of its folder's layer, which brings the layers below it, and
# nothing above. The object map reaches the frame only from a static
# initialiser, so qp_module goes in whole.
function(qp_test_layer dir var)
  string(REGEX MATCH "^[^/]+" top ${dir})
  if(top STREQUAL "platform")
    qp_layer_for_folder(${dir} layer)
  elseif(DEFINED QP_TEST_LAYER_${top})
    set(layer ${QP_TEST_LAYER_${top}})
  else()
    qp_layer_for_folder(${top} layer)
  endif()
  if(layer STREQUAL "qp_module")
    set(layer -Wl,--whole-archive $<TARGET_FILE:qp_module> -Wl,--no-whole-archive qp_module)
  endif()
  set(${var} ${layer} PARENT_SCOPE)
endfunction()

# qp_add_test_dir(dir): every *_test.cpp in tests/<dir> becomes one binary
# labelled by the top folder; *_peer_test.cpp files (tests that start a real
# server) go into a second binary labelled "peer" as well. Each test case runs
# as its own process, so each gets its own platform home (see test_main.cpp).
function(qp_add_test_dir dir)
  string(REPLACE "/" "_" stem ${dir})
  string(REGEX MATCH "^[^/]+" label ${dir})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  file(GLOB peer CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_peer_test.cpp)
  set(unit ${all})
  if(peer)
    list(REMOVE_ITEM unit ${peer})
  endif()
  qp_test_layer(${dir} layer)
  set(libs ${layer} qp_test_support comrt GTest::gtest GTest::gmock)
  foreach(kind unit peer)
    if(${kind})
      set(target test_${stem})
      set(labels ${label})
      if(kind STREQUAL "peer")
        set(target test_${stem}_peer)
        list(APPEND labels peer)
      endif()
      add_executable(${target} ${${kind}})
      target_link_libraries(${target} PRIVATE ${libs})
      target_compile_definitions(${target} PRIVATE
        QP_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QP_BINARY_DIR="${CMAKE_BINARY_DIR}")
      # The tests register the component and the platform module with
      # qp-regsvr (and some read and change it with qp-reg), so a build of the
      # test binaries alone has them too.
      foreach(module QuillpostObj QuillpostXml qp-regsvr qp-reg)
        if(TARGET ${module})
          add_dependencies(${target} ${module})
        endif()
      endforeach()
      # Parameterised tests are named by their generators, never by a dump of
      # the parameter (which may hold pointers that change from run to run).
      gtest_discover_tests(${target} NO_PRETTY_VALUES PROPERTIES TIMEOUT 300 DISCOVERY_TIMEOUT 60)
      # gtest_discover_tests writes its PROPERTIES without list escaping, so a
      # second label would read as a property name; the labels are set by a
      # file of our own that ctest includes after the discovered tests.
      set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
      file(WRITE ${labels_file}
        "if(DEFINED ${target}_TESTS)\n"
        "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    endif()
  endforeach()
endfunction()
