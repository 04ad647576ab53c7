# What a release holds: version resources of the console programs, install rules by component, and CPack's
# archives (a ZIP from the Windows build, a Debian package from the Linux build). scripts/release.sh drives it.

# Every Windows program carries the project version in its version resource.
function(halvane_add_version_resource target description)
  set(HALVANE_RC_FILE ${target}.exe)
  set(HALVANE_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_link_libraries(${target} PRIVATE halvane_version)
endfunction()

if(WIN32)
  # The release compiles each library as a few unity sources (scripts/release.sh), which halves its time; the
  # dialog framework's files each keep a window-enumeration callback of the same name, so they stay apart.
  set_target_properties(halvane_winkit PROPERTIES UNITY_BUILD OFF)
  halvane_add_version_resource(halvanectl "halvanectl: the configuration tool's operations from the command line")
  halvane_add_version_resource(halvane-sim "halvane-sim: simulated Halvane terminals on loopback")
  target_link_libraries(HalvaneConfig PRIVATE halvane_version)
endif()

set(HALVANE_RELEASE_FILES ${PROJECT_SOURCE_DIR}/docs/release)
if(WIN32)
  # The ZIP: one folder with the three programs, the guide with its pictures, an example list and what each is.
  install(TARGETS HalvaneConfig halvanectl halvane-sim RUNTIME DESTINATION . COMPONENT programs)
  file(GLOB halvane_guide_pictures ${PROJECT_SOURCE_DIR}/docs/guide/*.png)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/guide/使用指南.md ${halvane_guide_pictures} DESTINATION . COMPONENT guide)
  install(FILES ${HALVANE_RELEASE_FILES}/说明.txt ${HALVANE_RELEASE_FILES}/楼栋列表示例.csv DESTINATION . COMPONENT guide)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win64")
  set(CPACK_COMPONENTS_ALL programs guide)
else()
  # The Debian package: halvanectl and halvane-sim with their manual pages.
  install(TARGETS halvanectl halvane-sim RUNTIME DESTINATION bin COMPONENT programs)
  # The manual pages, written from the programs' own help (scripts/man_pages.sh) and compressed; built by the
  # release (its target list names halvane_package_docs), so that other builds need no help2man.
  set(halvane_man ${CMAKE_BINARY_DIR}/man)
  set(halvane_man_pages ${halvane_man}/halvanectl.1.gz ${halvane_man}/halvane-sim.1.gz)
  add_custom_command(OUTPUT ${halvane_man_pages}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/man_pages.sh $<TARGET_FILE:halvanectl> $<TARGET_FILE:halvane-sim> ${halvane_man}
    DEPENDS halvanectl halvane-sim ${PROJECT_SOURCE_DIR}/scripts/man_pages.sh
            ${PROJECT_SOURCE_DIR}/docs/man/halvanectl.h2m ${PROJECT_SOURCE_DIR}/docs/man/halvane-sim.h2m
    COMMENT "Writing the manual pages from the programs' help" VERBATIM)
  install(FILES ${halvane_man_pages} DESTINATION share/man/man1 COMPONENT manpages)
  # What Debian wants of every package: its copyright and a changelog, compressed, whose entry names this
  # version and the commit's date (SOURCE_DATE_EPOCH in a release).
  string(TIMESTAMP halvane_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/docs/release/debian/changelog.in ${halvane_man}/changelog @ONLY)
  add_custom_command(OUTPUT ${halvane_man}/changelog.gz
    COMMAND gzip -9 -n -f -k ${halvane_man}/changelog
    DEPENDS ${halvane_man}/changelog VERBATIM)
  add_custom_target(halvane_package_docs DEPENDS ${halvane_man_pages} ${halvane_man}/changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/release/debian/copyright ${halvane_man}/changelog.gz
          DESTINATION share/doc/halvane-tools COMPONENT manpages)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME halvane-tools)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Halvane Technology <support@halvane.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
  set(CPACK_COMPONENTS_ALL programs manpages)
endif()

set(CPACK_PACKAGE_VENDOR "Halvane Technology Co., Ltd.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configure and upgrade Halvane building-intercom terminals over the LAN")
set(CPACK_PACKAGE_DESCRIPTION
    "halvanectl performs every operation of the Halvane configuration tool on one\nterminal or a whole building; halvane-sim simulates terminals on loopback.")
# Every component in the one archive; the programs stripped.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_MONOLITHIC_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
