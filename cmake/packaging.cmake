# Debian packages of the install components (CPack, `make package`):
#   libvelmora-sdk<major>  runtime  the shared library
#   libvelmora-sdk-dev     dev      header, unversioned link, pkg-config file, CMake package
#   velmora-tools          tools    velmora-gateway-emulator, and velmora where it is built
# Every package's version is the project's; dependencies on Debian's libraries
# are read from the binaries by dpkg-shlibdeps.
# The Python wheel (target python_wheel) holds the generated binding and the
# library, built offline by Debian's python3-build; the npm package
# (npm_package) likewise, by npm pack.
set(VELMORA_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where make package writes the packages")
set(VELMORA_PACKAGE_MAINTAINER "Velmora SDK developers <sdk@velmora.dev>" CACHE STRING
    "Maintainer named by the Debian packages")

set(velmora_runtime_package libvelmora-sdk${PROJECT_VERSION_MAJOR})
set(velmora_packages runtime ${velmora_runtime_package} dev libvelmora-sdk-dev tools velmora-tools)

# The changelog's newest entry must be this version: the one number is CMake's.
set(velmora_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velmora_changelog})
file(STRINGS ${velmora_changelog} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^velmora-sdk \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with '${changelog_head}': "
                      "add an entry for version ${PROJECT_VERSION} first")
endif()
# Debian names a native package's changelog changelog.gz, compressed reproducibly.
set(velmora_changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc ${velmora_changelog} OUTPUT_FILE ${velmora_changelog_gz} COMMAND_ERROR_IS_FATAL ANY)

while(velmora_packages)
  list(POP_FRONT velmora_packages component package)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  install(FILES ${velmora_changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-sdk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELMORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/cpack)
set(CPACK_OUTPUT_FILE_PREFIX ${VELMORA_DIST_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The tools link the library of this build, which dpkg-shlibdeps finds here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# dpkg runs ldconfig once after all packages are in place.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "client library for sandbox virtual machines of a Velmora gateway
libvelmora_sdk lets applications lease and use sandbox virtual machines
served by a Velmora gateway: namespaces, templates, warm pools, claims,
services and signed URLs, over HTTP with TLS. Foreign callers see only a
C ABI of byte buffers, handles and polled futures.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${velmora_runtime_package} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "client library for Velmora gateways - development files
The C header of libvelmora_sdk, its pkg-config file (velmora_sdk) and its
CMake package (find_package(velmora_sdk), target velmora::sdk).")
set(velmora_tools "velmora-gateway-emulator, a local gateway on 127.0.0.1 for\ndevelopment and tests")
if(TARGET velmora)
  string(PREPEND velmora_tools "velmora, the command-line tool over the SDK, and\n")
endif()
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "tools of the Velmora SDK
${velmora_tools}.")

include(CPack)

if(VELMORA_BUILD_PYTHON)
  # Debian's interpreter: the one that has python3-build, -setuptools and -wheel.
  add_custom_target(python_wheel
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/packaging/python/build_wheel.py $<TARGET_FILE:velmora_sdk>
            $<TARGET_SONAME_FILE_NAME:velmora_sdk> ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/python-wheel
            ${VELMORA_DIST_DIR}
    DEPENDS velmora_sdk
    COMMENT "Building the Python wheel into ${VELMORA_DIST_DIR}"
    VERBATIM)
endif()

# The npm package (target npm_package): the Node binding generated with the
# library inside, its version set from the project's.
if(TARGET velmora_node)
  file(READ ${PROJECT_SOURCE_DIR}/bindings/node/package.json node_manifest)
  string(JSON node_version GET "${node_manifest}" version)
  if(NOT node_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "bindings/node/package.json says version ${node_version}, the project is ${PROJECT_VERSION}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/bindings/node/package.json)
  add_custom_target(npm_package
    COMMAND ${VELMORA_PYTHON} ${PROJECT_SOURCE_DIR}/packaging/node/build_npm.py $<TARGET_FILE:velmora_sdk>
            $<TARGET_SONAME_FILE_NAME:velmora_sdk> ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/npm-package
            ${VELMORA_DIST_DIR}
    DEPENDS velmora_sdk
    COMMENT "Packing the npm package into ${VELMORA_DIST_DIR}"
    VERBATIM)
endif()

# What make package builds beside the Debian packages (CMake's own target
# package, which cannot be a dependency).
add_custom_target(binding_packages)
foreach(target python_wheel npm_package)
  if(TARGET ${target})
    add_dependencies(binding_packages ${target})
  endif()
endforeach()

if(VELMORA_BUILD_TESTS AND VELMORA_BUILD_EMULATOR)
  add_subdirectory(tests/package)
endif()
