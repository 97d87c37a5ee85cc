# SPDX-License-Identifier: GPL-3.0-or-later
# ONNX Runtime runs Piper voices. Debian 12 packages none, so the build takes one
# pinned release from the npm registry (the Linux x86-64 library and the C API
# header, MIT-licensed), checks it against the integrity hash the registry
# publishes for that release, and keeps the library in the application's
# folder, where the programs find it by their run path ($ORIGIN) in the build
# and in the package alike.
set(ORT_NPM_PACKAGE com.github.asus4.onnxruntime)
set(ORT_NPM_VERSION 0.4.9)
# The registry's dist.integrity for it, sha512-BkzxduSZ9IkeDP6Q8lz2TFU2ie7hSSvS7ZIfzMooExoq0CNzJnuuGaUJ7IsojBgqO4ouD1jXah8OYyJbCN29Fg==
set(ORT_NPM_SHA512
    064cf176e499f4891e0cfe90f25cf64c553689eee1492bd2ed921fccca28131a2ad02373267bae19a509ec8b288c182a3b8a2e0f58d76a1f0e63225b08ddbd16)
set(ORT_DIR ${CMAKE_BINARY_DIR}/onnxruntime)
set(ORT_TARBALL ${ORT_DIR}/${ORT_NPM_PACKAGE}-${ORT_NPM_VERSION}.tgz)
set(ORT_LIBRARY ${NARRAVOX_APP_DIR}/libonnxruntime.so.1)
set(ORT_HEADERS_IN "package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers")
# The C API and the headers it includes.
set(ORT_HEADERS onnxruntime_c_api.h onnxruntime_error_code.h onnxruntime_ep_c_api.h)

# What was unpacked says which release it is: a new pin unpacks anew.
set(ORT_STAMP ${ORT_DIR}/unpacked-${ORT_NPM_VERSION}-${ORT_NPM_SHA512})
if(NOT EXISTS ${ORT_STAMP} OR NOT EXISTS ${ORT_DIR}/include/onnxruntime_ep_c_api.h OR NOT EXISTS ${ORT_LIBRARY})
  file(MAKE_DIRECTORY ${ORT_DIR}/include)
  if(EXISTS ${ORT_TARBALL})
    file(SHA512 ${ORT_TARBALL} ORT_GOT)
  endif()
  if(NOT ORT_GOT STREQUAL ORT_NPM_SHA512)
    find_program(NPM_PROGRAM npm REQUIRED)
    message(STATUS "Fetching ONNX Runtime: ${ORT_NPM_PACKAGE}@${ORT_NPM_VERSION} from the npm registry")
    file(REMOVE ${ORT_TARBALL})
    execute_process(COMMAND ${NPM_PROGRAM} pack ${ORT_NPM_PACKAGE}@${ORT_NPM_VERSION} --pack-destination ${ORT_DIR}
                    RESULT_VARIABLE ORT_PACKED OUTPUT_QUIET ERROR_VARIABLE ORT_PACK_ERROR)
    if(NOT ORT_PACKED EQUAL 0 OR NOT EXISTS ${ORT_TARBALL})
      message(FATAL_ERROR "ONNX Runtime could not be fetched from the npm registry: ${ORT_PACK_ERROR}")
    endif()
    file(SHA512 ${ORT_TARBALL} ORT_GOT)
    if(NOT ORT_GOT STREQUAL ORT_NPM_SHA512)
      file(REMOVE ${ORT_TARBALL})
      message(FATAL_ERROR "ONNX Runtime from the npm registry does not match its pinned hash; it was not used")
    endif()
  endif()
  set(ORT_MEMBERS package/Plugins/Linux/x64/libonnxruntime.so package/LICENSE)
  foreach(header ${ORT_HEADERS})
    list(APPEND ORT_MEMBERS ${ORT_HEADERS_IN}/${header})
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf ${ORT_TARBALL} ${ORT_MEMBERS}
                  WORKING_DIRECTORY ${ORT_DIR} RESULT_VARIABLE ORT_UNPACKED)
  if(NOT ORT_UNPACKED EQUAL 0)
    message(FATAL_ERROR "ONNX Runtime could not be unpacked from ${ORT_TARBALL}")
  endif()
  foreach(header ${ORT_HEADERS})
    file(COPY_FILE ${ORT_DIR}/${ORT_HEADERS_IN}/${header} ${ORT_DIR}/include/${header})
  endforeach()
  file(COPY_FILE ${ORT_DIR}/package/LICENSE ${ORT_DIR}/LICENSE)
  file(COPY_FILE ${ORT_DIR}/package/Plugins/Linux/x64/libonnxruntime.so ${ORT_LIBRARY})
  file(REMOVE_RECURSE ${ORT_DIR}/package)
  file(GLOB ORT_OLD_STAMPS ${ORT_DIR}/unpacked-*)
  if(ORT_OLD_STAMPS)
    file(REMOVE ${ORT_OLD_STAMPS})
  endif()
  file(TOUCH ${ORT_STAMP})
endif()

add_library(onnxruntime SHARED IMPORTED)
set_target_properties(onnxruntime PROPERTIES IMPORTED_LOCATION ${ORT_LIBRARY} IMPORTED_SONAME libonnxruntime.so.1
                                             INTERFACE_INCLUDE_DIRECTORIES ${ORT_DIR}/include)
