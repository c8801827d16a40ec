# Read by cpack for each generator: which components its package carries. Both carry the
# program and its man page; the licence goes where each kind of system keeps it.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL program debian_docs)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_COMPONENTS_ALL program rpm_docs)
endif()

# Depends computed where tovik was built (see TOVIK_DEPENDS_FILE).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TOVIK_DEPENDS_FILE)
  file(READ "${CPACK_TOVIK_DEPENDS_FILE}" CPACK_DEBIAN_PACKAGE_DEPENDS)
  string(STRIP "${CPACK_DEBIAN_PACKAGE_DEPENDS}" CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
