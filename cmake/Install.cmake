# What `cmake --install` puts under the prefix, for hosts built elsewhere:
#   include/QuillpostObj/   QuillpostObj.h and the runtime headers it and a
#                           host include, under their source-tree names
#   lib/libcomrt.so.N       the COM runtime (versioned SONAME)
#   lib/QuillpostObj/       the component and the platform XML module
#   bin/                    qp-regsvr, qp-reg, qp-certstore
#   lib/cmake/QuillpostObj/ find_package(QuillpostObj) and lib/pkgconfig/
# Every installed binary finds libcomrt through an $ORIGIN-relative RUNPATH,
# so the tree can be moved as a whole.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QP_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/QuillpostObj)
set(QP_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/QuillpostObj)
set(QP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuillpostObj)

set_target_properties(comrt PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# qp_install_runpath(TARGET DIR): TARGET, installed in DIR, finds the
# installed library folder relative to itself.
function(qp_install_runpath target dir)
  file(RELATIVE_PATH up /${dir} /${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" up "${up}")
  if(up STREQUAL "")
    set(up ".")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${up}")
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
endfunction()

install(TARGETS comrt LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(module QuillpostObj QuillpostXml)
  if(TARGET ${module})
    qp_install_runpath(${module} ${QP_INSTALL_MODULEDIR})
    install(TARGETS ${module} LIBRARY DESTINATION ${QP_INSTALL_MODULEDIR})
  endif()
endforeach()
foreach(tool qp-regsvr qp-reg qp-certstore)
  if(TARGET ${tool})
    qp_install_runpath(${tool} ${CMAKE_INSTALL_BINDIR})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The headers a host includes, with what they include in turn.
set(QP_HOST_HEADERS
  platform/core/win_types.h
  platform/core/win_errors.h
  platform/com/types.h
  platform/com/unknown.h
  platform/com/oleauto.h
  platform/com/activation.h
  platform/com/typelib.h)
foreach(header ${QP_HOST_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${QP_INSTALL_INCLUDEDIR}/${folder})
endforeach()
install(FILES ${QP_GENERATED_DIR}/QuillpostObj.h DESTINATION ${QP_INSTALL_INCLUDEDIR})
file(GLOB QP_HOST_KIT_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/host/*.h)
if(QP_HOST_KIT_HEADERS)
  install(FILES ${QP_HOST_KIT_HEADERS} DESTINATION ${QP_INSTALL_INCLUDEDIR})
endif()

# The package files find their prefix from where they were installed.
file(RELATIVE_PATH QP_CMAKEDIR_TO_PREFIX /${QP_INSTALL_CMAKEDIR} /)
file(RELATIVE_PATH QP_PCDIR_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QP_PCDIR_TO_PREFIX "${QP_PCDIR_TO_PREFIX}")
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuillpostObjConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/QuillpostObjConfig.cmake
  INSTALL_DESTINATION ${QP_INSTALL_CMAKEDIR} NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QuillpostObjConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/QuillpostObjConfig.cmake
              ${CMAKE_BINARY_DIR}/package/QuillpostObjConfigVersion.cmake
        DESTINATION ${QP_INSTALL_CMAKEDIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/QuillpostObj.pc.in ${CMAKE_BINARY_DIR}/package/QuillpostObj.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/QuillpostObj.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
