# Installation of the documentation and examples, and the Debian package made from the whole
# installation by CPack ("cpack -G DEB" in the build folder).
include(GNUInstallDirs)

# The manual page, gzip-compressed as Debian installs manual pages; man reads it either way.
find_program(ORV_GZIP gzip)
if(ORV_GZIP)
  set(ORV_MAN_PAGE ${PROJECT_BINARY_DIR}/orv.1.gz)
  add_custom_command(OUTPUT ${ORV_MAN_PAGE}
    # -n leaves the name and time out of the header, so the same page gives the same bytes.
    COMMAND ${ORV_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/orv.1 > ${ORV_MAN_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/orv.1
    COMMENT "Compressing the manual page")
  add_custom_target(orv_man_page ALL DEPENDS ${ORV_MAN_PAGE})
else()
  set(ORV_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/orv.1)
endif()
install(FILES ${ORV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The scene-language guide keeps its own example scenes beside it, and its links to them and
# to the example scenes ("../examples/") work in the installed tree as in the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/docs/scene-language.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/guide)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/guide/examples
  FILES_MATCHING PATTERN "*.ray")
# The example scenes and the model they convert; make_model_scene.sh stays in the source tree,
# since it rewrites model.ray where it lies.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  FILES_MATCHING PATTERN "*.ray" PATTERN "*.obj")

set(ORV_PACKAGE_MAINTAINER "orv maintainers <maintainers@orv.invalid>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recursive ray tracer for a small scene language")
# One entry per line of the long description, each kept under 80 columns as dpkg shows it.
set(ORV_PACKAGE_DESCRIPTION
  "orv renders scenes of spheres, boxes, squares, cylinders, cones and triangle"
  "meshes, written in a small declarative scene language, into 24-bit BMP"
  "pictures. It shades with a Phong-style model with coloured shadows through"
  "transparent objects and follows mirror reflection and refraction recursively."
  "Batch mode renders one scene file from the command line on every core, and"
  "interactive mode opens a control window with every render setting and shows"
  "the picture as it is traced."
  "The package also holds obj2ray, which converts Wavefront OBJ models into"
  "meshes of the scene language, the guide to the scene language and example"
  "scenes.")
list(JOIN ORV_PACKAGE_DESCRIPTION "\n" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) works out the libraries' packages from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
