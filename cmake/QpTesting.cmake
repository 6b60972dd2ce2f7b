find_package(GTest REQUIRED)
include(GoogleTest)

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
  get_property(QP_PLATFORM_LIBS GLOBAL PROPERTY QP_PLATFORM_LIBS)
  # Tests of a component folder link that folder's library; base alone needs
  # nothing else, every other folder links the whole component as one group.
  get_property(QP_COMPONENT_LIBS GLOBAL PROPERTY QP_COMPONENT_LIBS)
  set(component)
  if(label STREQUAL "base" AND TARGET qp_base)
    set(component qp_base)
  elseif(NOT label STREQUAL "platform" AND QP_COMPONENT_LIBS)
    set(component -Wl,--start-group ${QP_COMPONENT_LIBS} -Wl,--end-group)
  endif()
  # Platform tests link only their own layer (and what it needs).
  set(platform ${QP_PLATFORM_LIBS})
  if(label STREQUAL "platform")
    string(REGEX REPLACE "^platform/?" "" layer ${dir})
    set(platform)
    if(TARGET qp_${layer})
      set(platform qp_${layer})
    endif()
  endif()
  set(libs ${component} qp_test_support comrt ${platform} GTest::gtest GTest::gmock)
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
      if(TARGET QuillpostObj)
        add_dependencies(${target} QuillpostObj)
      endif()
      gtest_discover_tests(${target} PROPERTIES TIMEOUT 300 DISCOVERY_TIMEOUT 60)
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
