# The layers of the build, lowest first: one line each, the library and the
# folders it is built from. A layer includes from, and links against, only
# itself and the layers before it; each library links the nearest layer
# below it that has one, which brings in the rest. A layer without sources
# has no library yet. The include check (qp_layer_check) reads this table.
set(QP_LAYERS
  "qp_core=platform/core"                 # header-only: the names every layer shares
  "comrt=platform/com,platform/registry"  # libcomrt.so, one copy shared with the hosts
  "qp_sys=platform/sys"
  "qp_net=platform/net"
  "qp_crypt=platform/crypt"
  "qp_tls=platform/tls"
  "qp_ntlm=platform/ntlm"
  "qp_pipe=platform/pipe"
  "qp_http=platform/http"
  "qp_xml=platform/xml"
  "qp_xmlmodule=platform/xmlmodule"  # QuillpostXml.so, the platform module
  "qp_storage=platform/storage"
  "qp_shell=platform/shell"
  "qp_frame=frame"
  "qp_base=base"
  "qp_outlook=outlook"      # COM-free Outlook formats, called from message/
  "qp_message=message"
  "qp_client=client"
  "qp_exchange=exchange"    # back ends of the client
  "qp_signin=signin"
  "qp_module=module")       # the object map; links everything into QuillpostObj.so

# Layers of the platform module QuillpostXml.so: they link the layers below
# them, but the layers above link past them, so neither libcurl nor pugixml
# reaches the component, which calls these classes only through COM.
set(QP_MODULE_ONLY_LAYERS qp_http qp_xml qp_xmlmodule)

# Which folders may include a library's headers; everything else may not.
set(QP_EXTERNAL_INCLUDES
  "openssl/=platform/crypt,platform/tls"
  "curl/=platform/http"
  "pugixml=platform/xml"
  "unicode/=platform")

# qp_layer_entry(ENTRY TARGET_VAR FOLDERS_VAR): the parts of one table line.
function(qp_layer_entry entry target_var folders_var)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 target)
  list(GET parts 1 folders)
  string(REPLACE "," ";" folders "${folders}")
  set(${target_var} ${target} PARENT_SCOPE)
  set(${folders_var} ${folders} PARENT_SCOPE)
endfunction()

# qp_layer_for_folder(FOLDER VAR): the library of the layer a folder belongs
# to, when it has one (else empty).
function(qp_layer_for_folder folder var)
  set(result)
  foreach(entry ${QP_LAYERS})
    qp_layer_entry(${entry} target folders)
    if(folder IN_LIST folders AND TARGET ${target})
      set(result ${target})
    endif()
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# qp_add_layers(): one library per layer, in table order. Headers alone make
# an interface library; libcomrt is the one shared library.
function(qp_add_layers)
  set(below)
  foreach(entry ${QP_LAYERS})
    qp_layer_entry(${entry} target folders)
    qp_glob_sources(srcs ${folders})
    if(target STREQUAL "qp_core")
      add_library(${target} INTERFACE)
    elseif(NOT srcs)
      continue()
    elseif(target STREQUAL "comrt")
      add_library(${target} SHARED ${srcs})
    else()
      add_library(${target} STATIC ${srcs})
    endif()
    if(below)
      target_link_libraries(${target} PUBLIC ${below})
    endif()
    if(NOT target IN_LIST QP_MODULE_ONLY_LAYERS)
      set(below ${target})
    endif()
    set_property(GLOBAL APPEND PROPERTY QP_LAYER_TARGETS ${target})
  endforeach()
endfunction()

# qp_layer_check(): every layer library waits for scripts/check_layers.py,
# which reads each #include of the layer folders against this table and
# fails the build, naming file, line and the two layers, on one that runs
# upward (or brings an outside library where its rule does not allow it).
function(qp_layer_check)
  set(patterns)
  foreach(entry ${QP_LAYERS})
    qp_layer_entry(${entry} target folders)
    foreach(folder ${folders})
      foreach(ending h hpp cpp cc inl)
        list(APPEND patterns ${CMAKE_SOURCE_DIR}/${folder}/*.${ending})
      endforeach()
    endforeach()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(stamp ${CMAKE_BINARY_DIR}/layer_check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/check_layers.py
            --root ${CMAKE_SOURCE_DIR} --stamp ${stamp}
            --layers ${QP_LAYERS} --external ${QP_EXTERNAL_INCLUDES}
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py
            ${CMAKE_SOURCE_DIR}/cmake/QpLayers.cmake
    COMMENT "Checking the includes against the layer order"
    VERBATIM)
  add_custom_target(qp_layer_check ALL DEPENDS ${stamp})
  get_property(layers GLOBAL PROPERTY QP_LAYER_TARGETS)
  foreach(target ${layers})
    add_dependencies(${target} qp_layer_check)
  endforeach()
endfunction()
